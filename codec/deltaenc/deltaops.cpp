// Approximate matching of the target against the base.
//
// The scan walks the target. At each position it finds the longest exact
// match in the base (binary search of the suffix array), and compares it
// with how many bytes the current alignment (the offset of the last region)
// already gets right over the same span: a match that does clearly better
// (by more than MATCH_GAIN bytes, or all of them) starts a new region.
// Between two such matches, the old region is extended forward and the new
// one backward as long as more than half of the bytes agree; where the two
// extensions overlap, the split that agrees best wins; what lies between
// them is extra.
#include "deltaops.h"

#include <algorithm>

namespace delta {
namespace {

constexpr std::int64_t MATCH_GAIN = 8;

std::size_t CommonLength(const unsigned char* a, std::size_t aSize, const unsigned char* b, std::size_t bSize,
                         std::size_t start)
{
    const std::size_t limit = std::min(aSize, bSize);
    std::size_t i = start;
    while (i < limit && a[i] == b[i])
        ++i;
    return i;
}

// The longest match of `key` among the base's suffixes: a binary search that
// skips the prefix both bounds are known to share with the key.
Match Longest(const unsigned char* base, std::size_t baseSize, const std::vector<std::int32_t>& sa,
              const unsigned char* key, std::size_t keySize)
{
    std::size_t lo = 0, hi = sa.size() - 1;
    std::size_t loCommon = CommonLength(base + sa[lo], baseSize - sa[lo], key, keySize, 0);
    std::size_t hiCommon = CommonLength(base + sa[hi], baseSize - sa[hi], key, keySize, 0);
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const std::size_t suffix = std::size_t(sa[mid]);
        const std::size_t suffixSize = baseSize - suffix;
        const std::size_t common = CommonLength(base + suffix, suffixSize, key, keySize, std::min(loCommon, hiCommon));
        // The suffix sorts before the key when it ends first or its next byte is smaller.
        const bool before = common == keySize ? false
                            : common == suffixSize ? true
                                                   : base[suffix + common] < key[common];
        if (before) {
            lo = mid;
            loCommon = common;
        } else {
            hi = mid;
            hiCommon = common;
        }
    }
    if (loCommon >= hiCommon)
        return {loCommon, std::size_t(sa[lo])};
    return {hiCommon, std::size_t(sa[hi])};
}

class Scanner {
public:
    Scanner(const unsigned char* base, std::size_t baseSize, const std::vector<std::int32_t>& sa,
            const unsigned char* target, std::size_t targetSize)
        : old(base), oldSize(baseSize), sa(sa), now(target), nowSize(targetSize)
    {
    }

    std::vector<Op> Run();

private:
    bool Agrees(std::int64_t oldPos, std::int64_t nowPos) const
    {
        return oldPos >= 0 && std::uint64_t(oldPos) < oldSize && old[oldPos] == now[nowPos];
    }

    const unsigned char* old;
    std::size_t oldSize;
    const std::vector<std::int32_t>& sa;
    const unsigned char* now;
    std::size_t nowSize;
};

std::vector<Op> Scanner::Run()
{
    std::vector<Op> ops;
    const std::int64_t nowEnd = std::int64_t(nowSize);
    std::int64_t scan = 0, length = 0, pos = 0;
    std::int64_t lastScan = 0, lastPos = 0, lastOffset = 0;
    while (scan < nowEnd) {
        std::int64_t oldScore = 0;
        std::int64_t scored = scan += length;
        for (; scan < nowEnd; ++scan) {
            if (oldSize) {
                const Match m = Longest(old, oldSize, sa, now + scan, nowSize - scan);
                length = std::int64_t(m.length);
                pos = std::int64_t(m.from);
            } else {
                length = 0;
            }
            for (; scored < scan + length; ++scored)
                if (Agrees(scored + lastOffset, scored))
                    ++oldScore;
            if ((length == oldScore && length != 0) || length > oldScore + MATCH_GAIN)
                break;
            if (Agrees(scan + lastOffset, scan))
                --oldScore;
        }
        if (length == oldScore && scan != nowEnd)
            continue;

        // Forward from the last match: the length that agrees best (2 * agreed - length).
        std::int64_t forward = 0;
        for (std::int64_t i = 0, agreed = 0, best = 0; lastScan + i < scan && lastPos + i < std::int64_t(oldSize);) {
            if (old[lastPos + i] == now[lastScan + i])
                ++agreed;
            ++i;
            if (agreed * 2 - i > best * 2 - forward) {
                best = agreed;
                forward = i;
            }
        }
        // Backward from the new match.
        std::int64_t backward = 0;
        if (scan < nowEnd) {
            for (std::int64_t i = 1, agreed = 0, best = 0; scan >= lastScan + i && pos >= i; ++i) {
                if (old[pos - i] == now[scan - i])
                    ++agreed;
                if (agreed * 2 - i > best * 2 - backward) {
                    best = agreed;
                    backward = i;
                }
            }
        }
        // Where they overlap, the split that agrees best.
        if (lastScan + forward > scan - backward) {
            const std::int64_t overlap = (lastScan + forward) - (scan - backward);
            std::int64_t score = 0, bestScore = 0, split = 0;
            for (std::int64_t i = 0; i < overlap; ++i) {
                if (now[lastScan + forward - overlap + i] == old[lastPos + forward - overlap + i])
                    ++score;
                if (now[scan - backward + i] == old[pos - backward + i])
                    --score;
                if (score > bestScore) {
                    bestScore = score;
                    split = i + 1;
                }
            }
            forward += split - overlap;
            backward -= split;
        }

        Op op;
        op.from = std::uint64_t(lastPos);
        op.add = std::uint64_t(forward);
        op.extra = std::uint64_t((scan - backward) - (lastScan + forward));
        if (op.add + op.extra)
            ops.push_back(op);
        lastScan = scan - backward;
        lastPos = pos - backward;
        lastOffset = pos - scan;
    }
    return ops;
}

} // namespace

Match LongestMatch(const unsigned char* base, std::size_t baseSize, const std::vector<std::int32_t>& sa,
                   const unsigned char* key, std::size_t keySize)
{
    return Longest(base, baseSize, sa, key, keySize);
}

std::vector<Op> FindOps(const unsigned char* base, std::size_t baseSize, const std::vector<std::int32_t>& sa,
                        const unsigned char* target, std::size_t targetSize)
{
    return Scanner(base, baseSize, sa, target, targetSize).Run();
}

} // namespace delta
