// DeltaEncode: the ops of deltaops.cpp coded into chunks with the syntax of
// deltamodel.h, in the order delta.cpp describes.
//
// Chunks end where DELTA_MAX_PLAIN plain bytes are reached, or the target's
// end; an op that would straddle the end is split there (its second part
// seeks from 0, as every chunk's first region does). A chunk whose stored
// bytes come out above DELTA_MAX_STORED (incompressible data) is coded
// again with fewer plain bytes.
#include "deltaenc.h"

#include <algorithm>
#include <memory>
#include <new>

#include "deltamodel.h"
#include "deltaops.h"
#include "rangeenc.h"
#include "sais.h"

namespace {

using delta::Op;

// Where the next chunk starts.
struct Progress {
    std::size_t op = 0;          // the next op
    std::uint64_t opDone = 0;    // its bytes already coded
    std::uint64_t targetPos = 0; // the next target byte
};

class ChunkCoder {
public:
    ChunkCoder(const unsigned char* base, const unsigned char* target, const std::vector<Op>& ops)
        : base(base), target(target), ops(ops)
    {
    }

    // Codes a chunk of up to `limit` plain bytes from where `p` stands, with
    // `m` reset first; returns how many.
    std::uint32_t Code(Progress& p, delta::Model& m, std::uint32_t limit, std::vector<unsigned char>& stored) const;

private:
    void CodeRegion(delta::RangeEncoder& rc, delta::Model& m, const Progress& p, std::uint64_t from,
                    std::uint64_t length) const;

    const unsigned char* base;
    const unsigned char* target;
    const std::vector<Op>& ops;
};

std::uint32_t ChunkCoder::Code(Progress& p, delta::Model& m, std::uint32_t limit,
                               std::vector<unsigned char>& stored) const
{
    stored.clear();
    delta::RangeEncoder rc(stored);
    m.Reset();
    delta::Context x;
    std::uint32_t made = 0;
    while (made < limit && p.op < ops.size()) {
        const Op& op = ops[p.op];
        const std::uint64_t room = limit - made;
        const std::uint64_t addLeft = op.add > p.opDone ? op.add - p.opDone : 0;
        const std::uint64_t add = std::min(addLeft, room);
        const std::uint64_t extraDone = p.opDone > op.add ? p.opDone - op.add : 0;
        const std::uint64_t extra = add == addLeft ? std::min(op.extra - extraDone, room - add) : 0;

        delta::CodeAddLength(rc, m, x, add);
        if (add) {
            const std::uint64_t from = op.from + p.opDone;
            delta::CodeSeek(rc, m, std::int64_t(from - x.basePos));
            CodeRegion(rc, m, p, from, add);
            x.basePos = from + add;
            if (add > 1)
                x.Made(target[p.targetPos + add - 2]);
            x.Made(target[p.targetPos + add - 1]);
            p.targetPos += add;
        }
        delta::CodeExtraLength(rc, m, add != 0, extra);
        for (std::uint64_t i = 0; i < extra; ++i)
            delta::CodeLiteral(rc, m, x, target[p.targetPos + i]);
        p.targetPos += extra;
        x.lastHadExtra = extra != 0;

        made += std::uint32_t(add + extra);
        p.opDone += add + extra;
        if (p.opDone == op.add + op.extra) {
            ++p.op;
            p.opDone = 0;
        }
    }
    rc.Finish();
    return made;
}

// The differences of one add region.
void ChunkCoder::CodeRegion(delta::RangeEncoder& rc, delta::Model& m, const Progress& p, std::uint64_t from,
                            std::uint64_t length) const
{
    const unsigned char* now = target + p.targetPos;
    const unsigned char* old = base + from;
    delta::Region r;
    for (std::uint64_t i = 0; i < length; ++i)
        delta::CodeAddedByte(rc, m, r, old[i], unsigned(now[i] - old[i]) & 0xFFu);
}

bool EncodeOps(const unsigned char* base, const unsigned char* target, std::size_t targetSize,
               const std::vector<Op>& ops, std::vector<DeltaChunk>& chunks)
{
    const ChunkCoder coder(base, target, ops);
    std::unique_ptr<delta::Model> model(new delta::Model);
    Progress progress;
    std::vector<unsigned char> stored;
    while (progress.targetPos < targetSize) {
        std::uint32_t limit = DELTA_MAX_PLAIN;
        const Progress before = progress;
        for (;;) {
            const std::uint32_t made = coder.Code(progress, *model, limit, stored);
            if (stored.size() <= DELTA_MAX_STORED) {
                chunks.push_back(DeltaChunk{made, stored});
                break;
            }
            // Try again with as many plain bytes as fit at this ratio, and a margin.
            progress = before;
            limit = std::uint32_t(std::max<std::uint64_t>(1, std::uint64_t(made) * DELTA_MAX_STORED / stored.size() * 31 / 32));
        }
    }
    return true;
}

} // namespace

bool DeltaEncode(const unsigned char* base, std::size_t baseSize, const unsigned char* target,
                 std::size_t targetSize, std::vector<DeltaChunk>& chunks)
{
    chunks.clear();
    if (baseSize > DELTA_MAX_BASE)
        return false;
    try {
        std::vector<std::int32_t> sa;
        if (baseSize)
            sa = delta::SuffixArray(base, std::int32_t(baseSize));
        const std::vector<Op> ops = delta::FindOps(base, baseSize, sa, target, targetSize);
        sa = std::vector<std::int32_t>();
        return EncodeOps(base, target, targetSize, ops, chunks);
    } catch (const std::bad_alloc&) {
        chunks.clear();
        return false;
    }
}
