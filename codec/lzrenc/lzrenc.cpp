// The LZR encoder: each segment (up to 8 chunks) on its own, segments on
// as many threads as asked, each thread with its own tables.
//
// Matches: hash chains over the segment (the most recent place of each
// 2-byte and 3-byte string, and a chain of earlier places of each 4-byte
// hash, walked at most CHAIN_DEPTH steps), giving for each position the
// nearest match of each length that grows. Parse: forward over up to
// OPT_LIMIT positions at a time, each position's cheapest way in (a literal,
// a one-byte repeat, a repeat or a match of each length), priced by the
// models as they stand at the run's start; then the cheapest path is coded.
// A match of NICE_LENGTH or more is taken as it is. Prices are in 1/16 bit,
// from an integer table, so the choice is the same on every build.
#include "lzrenc.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "deltaenc/rangeenc.h"
#include "lzrmodel.h"

namespace {

using namespace lzr;
using delta::RangeEncoder;

// The code splits the input into runs of at most 1 MiB. SegmentEncoder takes a run chunk by chunk,
// codes from its own copy of the bytes, and starts a new segment after a chunk that does not
// shrink. For each stretch, Parse asks MatchFinder for copies, keeps the cheapest way to each
// position in a row of nodes, then walks the winner back and hands it to Code. Prices come from
// running the shared coding functions with a coder that only counts, so they follow the same bits
// as the real coding. Model and context change only in Code, and positions must be filed in the
// finder once each, in rising order.
constexpr unsigned CHAIN_DEPTH = 48;
constexpr unsigned NICE_LENGTH = 96;
constexpr std::uint32_t OPT_LIMIT = 2048;
// Marks a node that no op has been offered to yet. It lies far above what a run of OPT_LIMIT
// positions can add up to, so the first offer wins.
constexpr std::uint32_t INFINITE_PRICE = 0x3FFFFFFF;
constexpr std::uint32_t PRICE_REFRESH = 4096; // positions between refreshes of the length and distance tables
constexpr unsigned HASH3_BITS = 16, HASH4_BITS = 18;

// -log2(p / 65536) in 1/16 bit for p = i * 16 + 8, by squaring (no floating
// point, so that every build chooses alike).
struct PriceTable {
    // Indexed by the top 12 bits of a probability. An even chance (i = 2048) costs 16, one whole
    // bit. The ends are 208 (i = 0, 13 bits) and 1 (i = 4095), so even the likeliest bit has a
    // price and longer paths are not free.
    std::uint16_t of[4096];
    PriceTable()
    {
        for (unsigned i = 0; i < 4096; ++i) {
            const std::uint32_t x = i * 16 + 8; // 16 fractional bits of p in (0, 1)
            // x is at least 8, so the search for its highest set bit ends at 3 or above.
            unsigned top = 31;
            while (!(x >> top))
                --top;
            // Scales x so that its leading 1 sits at bit 16: y stands for a number in [1, 2) with
            // 16 fractional bits, and top holds the whole part of the logarithm.
            std::uint64_t y = top >= 16 ? x >> (top - 16) : std::uint64_t(x) << (16 - top); // [2^16, 2^17)
            unsigned fraction = 0;
            for (int k = 0; k < 4; ++k) {
                // Squaring doubles the logarithm of y, so its next binary digit shows as whether y
                // reached 2. Halving y then brings it back into range for the next of the four
                // digits.
                y = (y * y) >> 16;
                fraction <<= 1;
                if (y >= (1u << 17)) {
                    y >>= 1;
                    fraction |= 1;
                }
            }
            const unsigned log2x = top * 16 + fraction; // log2(x) in 1/16
            // The whole part 16 stands for the scale of 65536. For i = 2048, x = 32776 has top 15
            // and fraction 0, giving 256 - 240 = 16.
            of[i] = std::uint16_t(16 * 16 - log2x);
        }
    }
};
const PriceTable PRICES;

// p is the probability of a 0, so a 1 is priced by what is left of 65536. As p stays in 1 to
// 65535, both cases index within the 4096 entries.
inline std::uint32_t BitPrice(const Prob& p, unsigned bit)
{
    return PRICES.of[(bit ? 65536u - p.p : p.p) >> 4];
}

// The coder interface of deltamodel.h that adds up prices and learns nothing.
struct PriceCoder {
    std::uint32_t price = 0;
    // Returns the bit it was given, as the encoder does, so that the tree walks go to the same
    // nodes. The probability is left unadapted: a price must not teach the model.
    unsigned Bit(Prob& p, unsigned bit)
    {
        price += BitPrice(p, bit);
        return bit;
    }
    std::uint32_t Direct(unsigned count, std::uint32_t bits)
    {
        // A direct bit has probability 1/2 and costs exactly 16 units.
        price += count * 16;
        return bits;
    }
};

struct Match {
    std::uint32_t length;
    std::uint32_t d; // distance - 1
};

inline std::uint32_t Load32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// How many bytes at a and b agree, up to `limit`.
inline std::uint32_t CommonLength(const unsigned char* a, const unsigned char* b, std::uint32_t limit)
{
    std::uint32_t n = 0;
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

class MatchFinder {
public:
    // The tables are left uninitialised here. Begin clears the heads before a segment is searched,
    // and a false return means that at least one table is missing.
    bool Allocate()
    {
        head2.reset(new (std::nothrow) std::uint32_t[1u << 16]);
        head3.reset(new (std::nothrow) std::uint32_t[1u << HASH3_BITS]);
        head4.reset(new (std::nothrow) std::uint32_t[1u << HASH4_BITS]);
        chain.reset(new (std::nothrow) std::uint32_t[LZR_WINDOW]);
        return head2 && head3 && head4 && chain;
    }

    void Begin(const unsigned char* bytes, std::uint32_t length)
    {
        data = bytes;
        size = length;
        // Clearing the three heads is enough to forget the last segment. The chain needs no reset,
        // since its entries are reached only through heads, and Insert writes an entry before a
        // head points at it.
        std::memset(head2.get(), 0, sizeof(std::uint32_t) << 16);
        std::memset(head3.get(), 0, sizeof(std::uint32_t) << HASH3_BITS);
        std::memset(head4.get(), 0, sizeof(std::uint32_t) << HASH4_BITS);
    }

    // The matches at `pos` of growing length (at most `limit`), nearest
    // first for each; files the position. Returns their count.
    unsigned Find(std::uint32_t pos, std::uint32_t limit, Match* out)
    {
        // Insert loads four bytes, so the last three positions of a segment are neither filed nor
        // matched. Parse still has literals and repeats for them.
        if (pos + 4 > size)
            return 0;
        std::uint32_t c2, c3, c4;
        // Filing comes before the limit check: a position too near its chunk's end to start a
        // match can still be a source for later chunks.
        Insert(pos, c2, c3, c4);
        if (limit < MIN_MATCH)
            return 0;
        const unsigned char* here = data + pos;
        unsigned count = 0;
        // Starting at 1 makes a candidate agree in at least 2 bytes to count. The test also
        // discards hash collisions, where the bytes themselves differ.
        std::uint32_t best = 1;
        for (std::uint32_t c : {c2, c3}) {
            if (!c)
                continue;
            const std::uint32_t n = CommonLength(data + c - 1, here, limit);
            if (n > best) {
                best = n;
                // c is the earlier position plus 1, so pos - c is already the distance - 1. With
                // pos 10 and an earlier place at 4, c is 5 and d is 5, for a distance of 6.
                out[count++] = Match{n, pos - c};
                if (n >= limit)
                    return count;
            }
        }
        for (unsigned depth = 0; c4 && depth < CHAIN_DEPTH; ++depth) {
            const unsigned char* there = data + c4 - 1;
            // A longer match must also agree at offset best, so one comparison rejects most
            // useless candidates before the full count. best is still below limit here, because
            // reaching limit ends the search.
            if (there[best] == here[best]) {
                const std::uint32_t n = CommonLength(there, here, limit);
                if (n > best) {
                    best = n;
                    out[count++] = Match{n, pos - c4};
                    if (n >= limit || n >= NICE_LENGTH)
                        break;
                }
            }
            c4 = chain[c4 - 1];
        }
        return count;
    }

    // Files a position inside a copy that was taken whole, without searching it. Leaving it out
    // would hide those bytes from later matches.
    void Skip(std::uint32_t pos)
    {
        if (pos + 4 > size)
            return;
        std::uint32_t c2, c3, c4;
        Insert(pos, c2, c3, c4);
    }

private:
    // Returns the earlier places with the same strings and makes pos the newest. Filing a position
    // twice would link its chain entry to itself, and it would be offered as its own match.
    void Insert(std::uint32_t pos, std::uint32_t& c2, std::uint32_t& c3, std::uint32_t& c4)
    {
        const std::uint32_t v = Load32(data + pos);
        // The two bytes are the index themselves, so this table has no collisions, unlike the two
        // hashed ones.
        const std::uint32_t h2 = v & 0xFFFF;
        const std::uint32_t h3 = ((v & 0xFFFFFF) * 2654435761u) >> (32 - HASH3_BITS);
        const std::uint32_t h4 = (v * 2654435761u) >> (32 - HASH4_BITS);
        c2 = head2[h2];
        c3 = head3[h3];
        c4 = head4[h4];
        // The same place would be measured twice and could not give a longer match the second
        // time.
        if (c3 == c2)
            c3 = 0;
        head2[h2] = head3[h3] = head4[h4] = pos + 1;
        // Links this position to the previous one of the same 4-byte hash; 0 ends the chain.
        chain[pos] = c4;
    }

    const unsigned char* data = nullptr;
    std::uint32_t size = 0;
    std::unique_ptr<std::uint32_t[]> head2, head3, head4, chain; // positions + 1, 0: none
};

enum OpKind : std::uint8_t { OP_LITERAL, OP_SHORT_REP, OP_REP, OP_MATCH };

// A position in the run, counted from its start, with the last op of its cheapest known way in.
// Price, from, kind, length and d change with each better offer. State and reps are filled by
// Advance only when the parse arrives, by which time the way in is settled.
struct Node {
    std::uint32_t price;
    std::uint32_t from;  // the node this way comes from
    std::uint32_t d;     // OP_REP: the index 0-3; OP_MATCH: distance - 1
    std::uint16_t length;
    OpKind kind;
    std::uint8_t state;
    std::uint32_t reps[4];
};

// One thread's encoder of whole segments.
class SegmentEncoder {
public:
    bool Allocate()
    {
        // Ops are offered only from nodes below OPT_LIMIT and reach at most MAX_MATCH further, so
        // the row needs that much room past the limit.
        nodes.reset(new (std::nothrow) Node[OPT_LIMIT + MAX_MATCH + 2]);
        matches.reset(new (std::nothrow) Match[MAX_MATCH + 8]);
        work.reset(new (std::nothrow) unsigned char[LZR_WINDOW + 16]);
        model.reset(new (std::nothrow) Model);
        return finder.Allocate() && nodes && matches && work && model;
    }

    // The chunks of data[0, size) (at most LZR_WINDOW bytes) from the
    // segments it makes, appended to `out`.
    void EncodeRun(const unsigned char* data, std::uint32_t size, bool branch, std::vector<LzrPiece>& out)
    {
        const unsigned chunks = unsigned((size + LZR_CHUNK_MAX - 1) / LZR_CHUNK_MAX);
        unsigned first = 0;
        while (first < chunks) {
            const std::size_t before = out.size();
            const unsigned made = EncodeSegment(data, size, first, chunks, branch, out);
            // `made` chunks form a segment; a raw chunk may follow it.
            if (made > 0)
                out[before].stored[0] = static_cast<unsigned char>(0x80 | (transformed ? 0x40 : 0) | (made - 1));
            // Counts the raw chunk too. If the third of eight chunks does not shrink, made is 2,
            // the first byte becomes 0x81 (without the transform), three pieces were added and the
            // next segment starts at the fourth chunk.
            first += unsigned(out.size() - before);
        }
    }

private:
    // Chunks first.. as one segment, until one does not shrink: that one is
    // appended raw and ends the segment. Returns the segment's chunk count.
    unsigned EncodeSegment(const unsigned char* data, std::uint32_t size, unsigned first, unsigned chunks, bool branch,
                           std::vector<LzrPiece>& out)
    {
        const std::uint32_t begin = first * LZR_CHUNK_MAX;
        const std::uint32_t length = size - begin;
        // Copies the rest of the run afresh from the caller's bytes. A segment that follows a raw
        // chunk counts its positions from its own start, so an earlier transformed copy could not
        // serve.
        std::memcpy(work.get(), data + begin, length);
        std::memset(work.get() + length, 0, 16);
        // Decided over the whole rest of the run, before it is known how many of its chunks the
        // segment will keep.
        transformed = branch && WorthTransforming(work.get(), length);
        if (transformed)
            for (std::uint32_t at = 0; at < length; at += LZR_CHUNK_MAX)
                BranchTransform(work.get() + at, std::min(LZR_CHUNK_MAX, length - at), at, true);
        finder.Begin(work.get(), length);
        model->Reset();
        context = Context{};
        // Forces a price refresh before the first run, since the tables still describe the models
        // of the segment before.
        sinceRefresh = PRICE_REFRESH;
        unsigned made = 0;
        for (unsigned k = first; k < chunks; ++k) {
            const std::uint32_t start = (k - first) * LZR_CHUNK_MAX;
            const std::uint32_t end = std::min(start + LZR_CHUNK_MAX, length);
            LzrPiece piece;
            piece.plainLength = end - start;
            // Room for the chunk's first byte. A chunk that continues a segment keeps the 0; the
            // segment's first chunk gets its real value in EncodeRun.
            piece.stored.push_back(0);
            {
                RangeEncoder rc(piece.stored);
                EncodeChunk(rc, start, end);
                rc.Finish();
            }
            // The size includes the first byte, and a tie goes to raw. The models have by now
            // learned from the discarded chunk, which the decoder will not see, so the segment
            // cannot go on after it.
            if (piece.stored.size() >= piece.plainLength) {
                LzrPiece raw;
                raw.plainLength = piece.plainLength;
                raw.raw = true;
                out.push_back(std::move(raw));
                return made;
            }
            out.push_back(std::move(piece));
            ++made;
        }
        return made;
    }

    // Enough relative branches with near operands that converting pays.
    static bool WorthTransforming(const unsigned char* bytes, std::uint32_t length)
    {
        std::uint32_t near = 0;
        for (std::uint32_t i = 0; i + 5 <= length; ++i)
            if ((bytes[i] & 0xFE) == 0xE8 && Load32(bytes + i + 1) + 0x01000000u < 0x02000000u)
                ++near;
        // More than one candidate per 1024 bytes is asked for: a single full chunk needs at least
        // 129.
        return near > length / 1024;
    }

    // Tabulates lengths and distances under the models as they stand, since pricing them anew for
    // each offer would repeat the same tree walks. Between refreshes these prices lag behind the
    // models, which affects the choice of ops but not the validity of the stream.
    void RefreshPrices()
    {
        for (unsigned which = 0; which < 2; ++which) {
            LengthModel& lm = which ? model->repLength : model->matchLength;
            for (unsigned ps = 0; ps < POS_STATES; ++ps)
                for (unsigned l = MIN_MATCH; l <= MAX_MATCH; ++l) {
                    PriceCoder pc;
                    CodeLength(pc, lm, ps, l);
                    lengthPrice[which][ps][l] = pc.price;
                }
        }
        for (unsigned ls = 0; ls < LEN_STATES; ++ls) {
            for (unsigned slot = 0; slot < DIST_SLOTS; ++slot) {
                PriceCoder pc;
                CodeTree(pc, model->distSlot[ls], 6, slot);
                // Direct bits cost the same whatever their value, so they are folded into the
                // slot's price. Slot 14 has 6 bits below its top two; 4 go to the align tree and
                // the other 2 add 32.
                slotPrice[ls][slot] = pc.price + (slot >= FIRST_DIRECT_SLOT ? ((slot >> 1) - 1 - ALIGN_BITS) * 16 : 0);
            }
            // Distances below 128 are those of slots 0 to 13, which have no direct bits, so their
            // full price fits in a small table. For d = 100, the slot is 13 with 5 lower bits and
            // base 96, and the reverse tree codes 4.
            for (std::uint32_t d = 0; d < 128; ++d) {
                PriceCoder pc;
                const unsigned slot = DistSlot(d);
                if (slot >= 4) {
                    const unsigned footer = (slot >> 1) - 1;
                    CodeReverseTree(pc, model->distMiddle[slot], footer, d - ((2u | (slot & 1u)) << footer));
                }
                nearPrice[ls][d] = slotPrice[ls][slot] + pc.price;
            }
        }
        for (unsigned a = 0; a < 16; ++a) {
            PriceCoder pc;
            CodeReverseTree(pc, model->align, ALIGN_BITS, a);
            alignPrice[a] = pc.price;
        }
        sinceRefresh = 0;
    }

    std::uint32_t DistancePrice(std::uint32_t d, unsigned length) const
    {
        const unsigned ls = LengthState(length);
        if (d < 128)
            return nearPrice[ls][d];
        // For d = 200 this is slot 15, whose price already holds its two direct bits, plus the
        // align price of the low four bits, 8.
        return slotPrice[ls][DistSlot(d)] + alignPrice[d & 15];
    }

    // Walks the current model instead of a table, as the price depends on the byte before and,
    // after a copy, on the byte at rep0. Nothing is coded while a run is being searched, so the
    // model holds still meanwhile.
    std::uint32_t LiteralPrice(std::uint32_t pos, unsigned state, std::uint32_t rep0) const
    {
        PriceCoder pc;
        const unsigned char* w = work.get();
        Prob* probs = model->literal[pos ? w[pos - 1] >> 5 : 0];
        if (LastWasLiteral(state))
            CodeLiteral(pc, probs, w[pos]);
        else
            CodeMatchedLiteral(pc, probs, w[pos - rep0 - 1], w[pos]);
        return pc.price;
    }

    // Prices the bits that pick a repeat after isRep, and must agree with the bits Code writes.
    // Index 0 includes the bit that tells a long repeat from the one-byte kind.
    std::uint32_t RepIndexPrice(unsigned r, unsigned state, unsigned posState) const
    {
        const Model& m = *model;
        if (r == 0)
            return BitPrice(m.isRepG0[state], 0) + BitPrice(m.isRep0Long[state][posState], 1);
        std::uint32_t p = BitPrice(m.isRepG0[state], 1);
        if (r == 1)
            return p + BitPrice(m.isRepG1[state], 0);
        return p + BitPrice(m.isRepG1[state], 1) + BitPrice(m.isRepG2[state], r == 3);
    }

    // Derives a node's state and distances from the node it comes from, by the same rules as Code.
    // If the two disagreed, the parse would price and measure copies at distances the decoder does
    // not have.
    static void Advance(Node& to, const Node& from)
    {
        to.state = from.state;
        std::memcpy(to.reps, from.reps, sizeof to.reps);
        switch (to.kind) {
        case OP_LITERAL: to.state = std::uint8_t(AfterLiteral(from.state)); break;
        case OP_SHORT_REP: to.state = std::uint8_t(AfterShortRep(from.state)); break;
        case OP_REP: {
            const std::uint32_t d = from.reps[to.d];
            // Moves the chosen distance to the front and keeps the order of the others: from A B C
            // D, index 2 gives C A B D. Reading from the source node keeps the shift from
            // overwriting what it still needs.
            for (unsigned i = to.d; i > 0; --i)
                to.reps[i] = from.reps[i - 1];
            to.reps[0] = d;
            to.state = std::uint8_t(AfterRep(from.state));
            break;
        }
        case OP_MATCH:
            to.reps[3] = from.reps[2];
            to.reps[2] = from.reps[1];
            to.reps[1] = from.reps[0];
            to.reps[0] = to.d;
            to.state = std::uint8_t(AfterMatch(from.state));
            break;
        }
    }

    static void Offer(Node& node, std::uint32_t price, std::uint32_t from, OpKind kind, std::uint32_t length,
                      std::uint32_t d)
    {
        // A tie keeps the earlier offer, so the order of the calls in Parse is part of what makes
        // the output reproducible.
        if (price < node.price) {
            node.price = price;
            node.from = from;
            node.kind = kind;
            node.length = std::uint16_t(length);
            node.d = d;
        }
    }

    // Codes data[start, end) of the segment's work copy.
    void EncodeChunk(RangeEncoder& rc, std::uint32_t start, std::uint32_t end)
    {
        std::uint32_t pos = start;
        while (pos < end) {
            // Checked between runs only, so that offers within a run are compared under one set of
            // tables.
            if (sinceRefresh >= PRICE_REFRESH)
                RefreshPrices();
            pos = Parse(rc, pos, end);
        }
    }

    // One run of the parse from `pos`: codes its cheapest path; returns
    // where the run ended.
    std::uint32_t Parse(RangeEncoder& rc, std::uint32_t pos0, std::uint32_t end)
    {
        const Model& m = *model;
        Node* opt = nodes.get();
        opt[0].price = 0;
        opt[0].state = std::uint8_t(context.state);
        std::memcpy(opt[0].reps, context.reps, sizeof opt[0].reps);
        std::uint32_t lenEnd = 0, cur = 0;
        std::uint32_t tailLength = 0, tailD = 0;
        OpKind tailKind = OP_MATCH;
        for (;; ++cur) {
            if (cur > 0) {
                // Ops only lead forward, so no later offer can improve this node and its state and
                // distances can be fixed now.
                Advance(opt[cur], opt[opt[cur].from]);
                // At lenEnd no op found so far reaches further: the paths have met, and the best
                // one can be coded without looking ahead. With nothing to copy at the first
                // position, this ends the run after one literal. At OPT_LIMIT the run is cut, and
                // ops reaching beyond are dropped.
                if (cur == lenEnd || cur >= OPT_LIMIT)
                    break;
            }
            const std::uint32_t pos = pos0 + cur;
            if (pos >= end)
                break;
            // Keeps copies within the chunk, since the decoder rejects an op that crosses its end.
            const std::uint32_t limit = std::min<std::uint32_t>(MAX_MATCH, end - pos);
            const unsigned count = finder.Find(pos, limit, matches.get());
            const Node& node = opt[cur];
            const unsigned state = node.state;
            const unsigned posState = pos & (POS_STATES - 1);
            const unsigned char* w = work.get();
            // Repeats: the longest of each distance, and a long one at once.
            std::uint32_t repLength[4] = {0, 0, 0, 0};
            unsigned bestRep = 0;
            for (unsigned r = 0; r < 4; ++r) {
                // This distance would reach before the segment's start. At position 0 that rules
                // out even the initial distances, which stand for 1 byte back.
                if (node.reps[r] >= pos)
                    continue;
                repLength[r] = CommonLength(w + pos - node.reps[r] - 1, w + pos, limit);
                if (repLength[r] > repLength[bestRep])
                    bestRep = r;
            }
            const std::uint32_t longest = count ? matches[count - 1].length : 0;
            if (repLength[bestRep] >= NICE_LENGTH || longest >= NICE_LENGTH) {
                // At equal length the repeat wins, as it needs no distance. The run stops here
                // with the long copy as its tail, and the positions under it are not searched.
                if (repLength[bestRep] >= longest) {
                    tailKind = OP_REP;
                    tailLength = repLength[bestRep];
                    tailD = bestRep;
                } else {
                    tailKind = OP_MATCH;
                    tailLength = longest;
                    tailD = matches[count - 1].d;
                }
                break;
            }
            std::uint32_t reach = cur + std::max<std::uint32_t>(1, longest);
            for (std::uint32_t r = 0; r < 4; ++r)
                reach = std::max(reach, cur + repLength[r]);
            // Nodes past the old lenEnd may still hold prices of an earlier run. Those up to
            // lenEnd hold offers of this run and must be kept.
            for (std::uint32_t i = lenEnd + 1; i <= reach; ++i)
                opt[i].price = INFINITE_PRICE;
            lenEnd = std::max(lenEnd, reach);
            const std::uint32_t base = node.price;
            const std::uint32_t literal = base + BitPrice(m.isMatch[state][posState], 0)
                                          + LiteralPrice(pos, state, node.reps[0]);
            const std::uint32_t matchBase = base + BitPrice(m.isMatch[state][posState], 1);
            const std::uint32_t repBase = matchBase + BitPrice(m.isRep[state], 1);
            // The literal is offered unconditionally, so the next node has a way in and the parse
            // cannot reach a node without one.
            Offer(opt[cur + 1], literal, cur, OP_LITERAL, 1, 0);
            if (node.reps[0] < pos && w[pos] == w[pos - node.reps[0] - 1])
                Offer(opt[cur + 1],
                      repBase + BitPrice(m.isRepG0[state], 0) + BitPrice(m.isRep0Long[state][posState], 0), cur,
                      OP_SHORT_REP, 1, 0);
            for (unsigned r = 0; r < 4; ++r) {
                if (repLength[r] < MIN_MATCH)
                    continue;
                const std::uint32_t p = repBase + RepIndexPrice(r, state, posState);
                // A copy can stop early, so each shorter length is offered too; a shorter one may
                // lead to a cheaper op after it.
                for (std::uint32_t l = MIN_MATCH; l <= repLength[r]; ++l)
                    Offer(opt[cur + l], p + lengthPrice[1][posState][l], cur, OP_REP, l, r);
            }
            const std::uint32_t normalBase = matchBase + BitPrice(m.isRep[state], 0);
            std::uint32_t l = MIN_MATCH;
            for (unsigned j = 0; j < count; ++j) {
                const Match& match = matches[j];
                // l carries on from one match to the next, so a length is priced with the first
                // match that reaches it. Matches of 3 and 7 bytes give lengths 2 and 3 to the
                // first and 4 to 7 to the second.
                for (; l <= match.length; ++l)
                    Offer(opt[cur + l], normalBase + lengthPrice[0][posState][l] + DistancePrice(match.d, l), cur,
                          OP_MATCH, l, match.d);
            }
        }
        // The path to `cur`, then the tail match.
        std::uint32_t ops[OPT_LIMIT + 1];
        unsigned n = 0;
        // Lists the path's nodes from the end back to the start; the loop below takes them off in
        // forward order. Each step goes back at least one position from at most OPT_LIMIT, so the
        // list fits.
        for (std::uint32_t at = cur; at > 0; at = opt[at].from)
            ops[n++] = at;
        std::uint32_t pos = pos0;
        while (n > 0) {
            const Node& op = opt[ops[--n]];
            // From here on the models adapt with each op, so the prices in the nodes are out of
            // date and serve no further choice.
            Code(rc, pos, op.kind, op.length, op.d);
            pos += op.length;
        }
        if (tailLength) {
            Code(rc, pos, tailKind, tailLength, tailD);
            // Find has already filed the tail's first position, so filing resumes at the second.
            for (std::uint32_t i = 1; i < tailLength; ++i)
                finder.Skip(pos + i);
            pos += tailLength;
        }
        return pos;
    }

    // Writes one op in the bit order DecodeOps reads it, then updates the context in the same way.
    // The probabilities are picked by the state before the op, so the state changes last. For a
    // repeat, d is the index 0 to 3, not a distance.
    void Code(RangeEncoder& rc, std::uint32_t pos, OpKind kind, std::uint32_t length, std::uint32_t d)
    {
        Model& m = *model;
        Context& x = context;
        const unsigned posState = pos & (POS_STATES - 1);
        const unsigned char* w = work.get();
        sinceRefresh += length;
        if (kind == OP_LITERAL) {
            rc.Bit(m.isMatch[x.state][posState], 0);
            Prob* probs = m.literal[pos ? w[pos - 1] >> 5 : 0];
            if (LastWasLiteral(x.state))
                CodeLiteral(rc, probs, w[pos]);
            else
                CodeMatchedLiteral(rc, probs, w[pos - x.reps[0] - 1], w[pos]);
            x.state = AfterLiteral(x.state);
            return;
        }
        rc.Bit(m.isMatch[x.state][posState], 1);
        if (kind == OP_MATCH) {
            rc.Bit(m.isRep[x.state], 0);
            // The length goes before the distance because it selects the tree of the distance's
            // slot, and the decoder must know it by then.
            CodeLength(rc, m.matchLength, posState, length);
            CodeDistance(rc, m, length, d);
            x.reps[3] = x.reps[2];
            x.reps[2] = x.reps[1];
            x.reps[1] = x.reps[0];
            x.reps[0] = d;
            x.state = AfterMatch(x.state);
            return;
        }
        rc.Bit(m.isRep[x.state], 1);
        if (kind == OP_SHORT_REP) {
            rc.Bit(m.isRepG0[x.state], 0);
            rc.Bit(m.isRep0Long[x.state][posState], 0);
            x.state = AfterShortRep(x.state);
            return;
        }
        if (d == 0) {
            rc.Bit(m.isRepG0[x.state], 0);
            rc.Bit(m.isRep0Long[x.state][posState], 1);
        } else {
            rc.Bit(m.isRepG0[x.state], 1);
            // Bit returns the bit it codes, so the second choice is written only for indexes 2 and
            // 3.
            if (rc.Bit(m.isRepG1[x.state], d != 1))
                rc.Bit(m.isRepG2[x.state], d == 3);
            const std::uint32_t chosen = x.reps[d];
            for (unsigned i = d; i > 0; --i)
                x.reps[i] = x.reps[i - 1];
            x.reps[0] = chosen;
        }
        CodeLength(rc, m.repLength, posState, length);
        x.state = AfterRep(x.state);
    }

    MatchFinder finder;
    std::unique_ptr<Node[]> nodes;
    std::unique_ptr<Match[]> matches;
    std::unique_ptr<unsigned char[]> work;
    std::unique_ptr<Model> model;
    // The state and distances after the last op coded, which the decoder will have at the same
    // point. Each run starts from it, and it carries on across the chunks of a segment.
    Context context;
    bool transformed = false;
    std::uint32_t sinceRefresh = 0;
    // First index 0 for matches, 1 for repeats; the entries below MIN_MATCH stay unused.
    std::uint32_t lengthPrice[2][POS_STATES][MAX_MATCH + 1] = {};
    std::uint32_t slotPrice[LEN_STATES][DIST_SLOTS] = {};
    std::uint32_t nearPrice[LEN_STATES][128] = {};
    std::uint32_t alignPrice[16] = {};
};

} // namespace

bool LzrEncode(const unsigned char* data, std::size_t size, const LzrOptions& options, std::vector<LzrPiece>& pieces)
{
    const std::size_t runs = (size + LZR_WINDOW - 1) / LZR_WINDOW;
    // No more threads than runs, and at least one even for 0 requested or empty input. A size of
    // 2.5 MiB with 8 threads asked gives 3 runs and 3 threads; size 0 adds no pieces and returns
    // true.
    const unsigned threads = unsigned(std::max<std::size_t>(1, std::min<std::size_t>(options.threads, runs)));
    std::vector<std::vector<LzrPiece>> results(runs);
    std::vector<std::unique_ptr<SegmentEncoder>> encoders;
    try {
        for (unsigned t = 0; t < threads; ++t) {
            encoders.emplace_back(new SegmentEncoder);
            if (!encoders.back()->Allocate())
                return false;
        }
        // Each thread takes the next run: which thread codes a run changes
        // nothing of its bytes, and the runs are joined in order.
        std::atomic<std::size_t> next{0};
        std::atomic<bool> short_of_memory{false};
        auto work = [&](unsigned t) {
            try {
                // The atomic counter hands out each run once. A thread then touches only its own
                // encoder and that run's result, so no lock is needed.
                for (std::size_t i; (i = next.fetch_add(1)) < runs;) {
                    const std::size_t at = i * LZR_WINDOW;
                    encoders[t]->EncodeRun(data + at, std::uint32_t(std::min<std::size_t>(LZR_WINDOW, size - at)),
                                           options.branchTransform, results[i]);
                }
            } catch (const std::bad_alloc&) {
                // An exception leaving a thread's function would end the process, so the failure
                // is passed on through the flag and looked at after the joins.
                short_of_memory = true;
            }
        };
        std::vector<std::thread> started;
        for (unsigned t = 1; t < threads; ++t) {
            try {
                started.emplace_back(work, t);
            } catch (const std::system_error&) {
                break; // fewer threads take the same runs
            }
        }
        // The calling thread takes runs as well, so they are worked through even if no other
        // thread could be started.
        work(0);
        for (std::thread& thread : started)
            thread.join();
        // The runs have been kept apart until now, so on this failure nothing has been added to
        // pieces.
        if (short_of_memory)
            return false;
        for (std::vector<LzrPiece>& run : results)
            for (LzrPiece& piece : run)
                pieces.push_back(std::move(piece));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
