// The adaptive models of the delta stream and its syntax, shared by the
// decoder (delta.cpp) and the encoder (deltaenc/): every symbol is coded by
// one function here, templated on the coder, so both sides choose the same
// context and walk the same bits. delta.cpp describes the stream.
//
// A coder offers
//   unsigned Bit(Prob& p, unsigned bit)            codes one modelled bit
//   std::uint32_t Direct(unsigned count, std::uint32_t bits)   count bits at 1/2
// The encoder codes the bits it is given and returns them; the decoder
// ignores them and returns the bits it read. So one walk serves both.
#ifndef DELTAMODEL_H
#define DELTAMODEL_H

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace delta {

// An adaptive bit: the probability of a 0 in 1/65536 (always 1 to 65535),
// moved toward each coded bit by 1/(n + 2), n counting the bits it has
// seen up to its model's limit: it learns fast at first and then settles.
struct Prob {
    std::uint16_t p;
    std::uint8_t n;
    std::uint8_t limit;
};

constexpr unsigned PROB_BITS = 16;
constexpr std::uint16_t PROB_INIT = 1u << (PROB_BITS - 1);
constexpr unsigned RATE_LIMIT = 30;  // the largest limit: a rate of 1/32
constexpr std::uint32_t RANGE_TOP = 1u << 24;

// 65536 / (n + 2), for n up to RATE_LIMIT.
struct RateTable {
    std::uint16_t of[RATE_LIMIT + 1];
    constexpr RateTable() : of()
    {
        for (unsigned n = 0; n <= RATE_LIMIT; ++n)
            of[n] = std::uint16_t(65536u / (n + 2));
    }
};
inline constexpr RateTable RATES{};

// The one update rule of both coders.
inline void Adapt(Prob& prob, unsigned bit)
{
    const std::uint32_t rate = RATES.of[prob.n];
    if (bit)
        prob.p = std::uint16_t(prob.p - ((prob.p * rate) >> 16));
    else
        prob.p = std::uint16_t(prob.p + (((65535u - prob.p) * rate) >> 16));
    if (prob.n < prob.limit)
        ++prob.n;
}

// The value of a stored number: the bit length of the value ("slot", 0 to
// 32), then the bits below its leading 1, the highest MODELLED_BITS of them
// modelled per slot, the rest at 1/2.
constexpr unsigned SLOT_BITS = 6;
constexpr unsigned SLOT_LIMIT = 32;  // slots above it are a bad stream
constexpr unsigned MODELLED_BITS = 4;

struct NumberModel {
    Prob slot[1u << SLOT_BITS];
    Prob mantissa[SLOT_LIMIT + 1][1u << MODELLED_BITS];
};

// Contexts of an add region's bytes (see Region): whether a byte differs
// from its base byte, by the base byte before it, whether the two bytes
// before it differed, and how far back the last difference lies; its
// difference, by the difference before it in the run (or, for a run's
// first, the first of the run before), its place in the run and the top two
// bits of the base byte before it. Extra bytes by the plain byte before
// them and the top three bits of the one before that.
constexpr unsigned DIFFERS_CONTEXTS = 256 * 4 * 4;
constexpr unsigned DIFF_CONTEXTS = 256 * 4 * 4;
constexpr unsigned LITERAL_CONTEXTS = 256 * 8;

// The learning limits: the differs bits follow the code they run over
// closely, everything else settles to 1/32.
constexpr unsigned DIFFERS_LIMIT = 14;

// The trees of byte symbols (256 probs each), given out to their contexts
// in the order a chunk first uses them. A chunk, which starts its models
// afresh, uses a few hundred of the thousands of contexts: a pool of
// TREES serves them, and only the trees given out cost a reset. Tree 0 is
// shared by every context that comes after the others are all given out
// (rare ones, which learn more together than each alone).
template <unsigned CONTEXTS, unsigned TREES>
class TreePool {
public:
    void Reset()
    {
        std::memset(treeOf, 0, sizeof treeOf);
        Fill(trees[0]);
        given = 1;
    }

    Prob* Tree(unsigned context)
    {
        unsigned tree = treeOf[context];
        if (tree == 0 && given < TREES) {
            tree = given++;
            treeOf[context] = std::uint16_t(tree);
            Fill(trees[tree]);
        }
        return trees[tree];
    }

private:
    static void Fill(Prob (&tree)[256])
    {
        for (Prob& p : tree)
            p = Prob{PROB_INIT, 0, RATE_LIMIT};
    }

    std::uint16_t treeOf[CONTEXTS];  // 0: none given this chunk (or tree 0)
    unsigned given;
    Prob trees[TREES][256];
};

constexpr unsigned DIFF_TREES = 512;
constexpr unsigned LITERAL_TREES = 512;

struct Model {
    NumberModel addLength[2];   // after an op with no extra bytes (0) or with some (1)
    NumberModel extraLength[2]; // after an op with no add bytes (0) or with some (1)
    NumberModel seek;
    Prob seekSign;
    Prob differs[DIFFERS_CONTEXTS];
    TreePool<DIFF_CONTEXTS, DIFF_TREES> diff;
    TreePool<LITERAL_CONTEXTS, LITERAL_TREES> literal;

    void Reset();  // delta.cpp: one copy for every coder
};

// What the ops of a chunk pass on to the next op besides the models: where
// the next add region may seek from, and the bytes the literal contexts
// look at. Each chunk starts with a fresh one.
struct Context {
    std::uint64_t basePos = 0;
    unsigned prevByte = 0;
    unsigned prevByte2 = 0;  // the one before prevByte
    bool lastHadExtra = false;

    void Made(unsigned byte)
    {
        prevByte2 = prevByte;
        prevByte = byte;
    }
};

// What the bytes of one add region look back at; it starts afresh with
// each region.
struct Region {
    unsigned oldPrev = 0;   // the base byte before this one
    unsigned recent = 0;    // bit 0: the byte before differed, bit 1: the one before that
    unsigned since = 0;     // bytes since the last that differed (counting up to 16)
    unsigned lastDiff = 0;  // the last difference
    unsigned runFirst = 0;  // the first difference of the last run
    unsigned inRun = 0;     // differences so far in the current run (counting up to 3)
};

template <std::size_t N>
inline void FillProbs(Prob (&probs)[N], unsigned limit)
{
    for (Prob& p : probs)
        p = Prob{PROB_INIT, 0, std::uint8_t(limit)};
}

template <std::size_t N, std::size_t M>
inline void FillProbs(Prob (&probs)[N][M], unsigned limit)
{
    for (auto& row : probs)
        FillProbs(row, limit);
}

inline void ResetNumber(NumberModel& m)
{
    FillProbs(m.slot, RATE_LIMIT);
    FillProbs(m.mantissa, RATE_LIMIT);
}

inline unsigned BitLength(std::uint64_t v)
{
    unsigned n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// `bits` bits of `value`, highest first, through a tree of 2^bits probs
// (node 1 is the root).
template <class Coder>
inline unsigned CodeTree(Coder& c, Prob* probs, unsigned bits, unsigned value)
{
    unsigned node = 1;
    for (unsigned i = bits; i-- > 0;)
        node = (node << 1) | c.Bit(probs[node], (value >> i) & 1u);
    return node - (1u << bits);
}

// A number of 0 to 2^32-1. A slot above 32 decodes as a value no caller
// accepts (above 2^32-1). (CodeNumber is its entry point, which a coder may
// have out of line.)
template <class Coder>
inline std::uint64_t CodeNumberInline(Coder& c, NumberModel& m, std::uint64_t value)
{
    const unsigned slot = CodeTree(c, m.slot, SLOT_BITS, BitLength(value));
    if (slot <= 1)
        return slot;
    if (slot > SLOT_LIMIT)
        return std::uint64_t(1) << 32;
    const unsigned below = slot - 1;
    const unsigned modelled = below < MODELLED_BITS ? below : MODELLED_BITS;
    const unsigned direct = below - modelled;
    std::uint64_t v = 1;
    v = (v << modelled) | CodeTree(c, m.mantissa[slot], modelled, unsigned(value >> direct) & ((1u << modelled) - 1));
    if (direct)
        v = (v << direct) | c.Direct(direct, std::uint32_t(value) & ((std::uint32_t(1) << direct) - 1));
    return v;
}

template <class Coder>
inline std::uint64_t CodeNumber(Coder& c, NumberModel& m, std::uint64_t value)
{
    return CodeNumberInline(c, m, value);
}

template <class Coder>
inline std::uint64_t CodeAddLength(Coder& c, Model& m, Context& x, std::uint64_t length)
{
    return CodeNumber(c, m.addLength[x.lastHadExtra], length);
}

template <class Coder>
inline std::uint64_t CodeExtraLength(Coder& c, Model& m, bool hadAdd, std::uint64_t length)
{
    return CodeNumber(c, m.extraLength[hadAdd], length);
}

// A signed distance: its magnitude, then its sign when not 0. The magnitude
// decodes as at most 2^32 (2^32 itself being bad).
template <class Coder>
inline std::int64_t CodeSeek(Coder& c, Model& m, std::int64_t distance)
{
    const std::uint64_t magnitude = CodeNumber(c, m.seek, distance < 0 ? std::uint64_t(-distance) : std::uint64_t(distance));
    if (magnitude == 0)
        return 0;
    return c.Bit(m.seekSign, distance < 0) ? -std::int64_t(magnitude) : std::int64_t(magnitude);
}

// One byte of an add region: whether it differs from its base byte `old`,
// and if so by how much (new - old, modulo 256); returns the difference, 0
// when it does not differ.
template <class Coder>
inline unsigned CodeAddedByte(Coder& c, Model& m, Region& r, unsigned old, unsigned diff)
{
    static constexpr unsigned char sinceBucket[17] = {0, 0, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3};
    const unsigned at = r.oldPrev * 4 + (r.recent & 3);
    unsigned d = 0;
    if (c.Bit(m.differs[at * 4 + sinceBucket[r.since]], diff != 0)) {
        const unsigned before = r.recent & 1 ? r.lastDiff : r.runFirst;
        const unsigned place = r.recent & 1 ? r.inRun : 0;
        d = CodeTree(c, m.diff.Tree((before * 4 + place) * 4 + (r.oldPrev >> 6)), 8, diff);
        if (!(r.recent & 1))
            r.runFirst = d;
        r.lastDiff = d;
        r.inRun = r.inRun < 3 ? r.inRun + 1 : 3;
        r.since = 0;
        r.recent = (r.recent << 1) | 1;
    } else {
        r.inRun = 0;
        r.since += r.since < 16;
        r.recent <<= 1;
    }
    r.oldPrev = old;
    return d;
}

template <class Coder>
inline unsigned CodeLiteral(Coder& c, Model& m, Context& x, unsigned byte)
{
    x.Made(CodeTree(c, m.literal.Tree(x.prevByte * 8 + (x.prevByte2 >> 5)), 8, byte));
    return x.prevByte;
}

} // namespace delta

#endif
