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

namespace delta {

using Prob = std::uint16_t;

// Probabilities of a 0 bit in 1/2048, moved 1/32 of the way toward each
// coded bit.
constexpr unsigned PROB_BITS = 11;
constexpr Prob PROB_INIT = 1u << (PROB_BITS - 1);
constexpr unsigned PROB_SHIFT = 5;
constexpr std::uint32_t RANGE_TOP = 1u << 24;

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

// Contexts: a zero run after a difference run of length 1, 2, 3 or more,
// or the first of its region (0); a difference run after a zero run of
// bit length 0-1, 2, 3, 4, 5-6, more.
constexpr unsigned ZERO_RUN_CONTEXTS = 5;
constexpr unsigned DIFF_RUN_CONTEXTS = 6;

struct Model {
    NumberModel addLength[2];   // after an op with no extra bytes (0) or with some (1)
    NumberModel extraLength[2]; // after an op with no add bytes (0) or with some (1)
    NumberModel seek;
    Prob seekSign;
    NumberModel zeroRun[ZERO_RUN_CONTEXTS];
    NumberModel diffRun[DIFF_RUN_CONTEXTS];
    Prob diff[256][256];    // by the previous difference byte
    Prob literal[256][256]; // by the previous plain byte

    void Reset();
};

// What carries from chunk to chunk besides the models: where the next add
// region may seek from, and the bytes the byte contexts look at.
struct Context {
    std::uint64_t basePos = 0;
    unsigned prevByte = 0;
    unsigned lastDiff = 0;
    bool lastHadExtra = false;
};

template <std::size_t N>
inline void FillProbs(Prob (&probs)[N])
{
    for (Prob& p : probs)
        p = PROB_INIT;
}

template <std::size_t N, std::size_t M>
inline void FillProbs(Prob (&probs)[N][M])
{
    for (auto& row : probs)
        FillProbs(row);
}

inline void ResetNumber(NumberModel& m)
{
    FillProbs(m.slot);
    FillProbs(m.mantissa);
}

inline void Model::Reset()
{
    for (NumberModel* m : {&addLength[0], &addLength[1], &extraLength[0], &extraLength[1], &seek})
        ResetNumber(*m);
    for (NumberModel& m : zeroRun)
        ResetNumber(m);
    for (NumberModel& m : diffRun)
        ResetNumber(m);
    seekSign = PROB_INIT;
    FillProbs(diff);
    FillProbs(literal);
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
// accepts (above 2^32-1).
template <class Coder>
inline std::uint64_t CodeNumber(Coder& c, NumberModel& m, std::uint64_t value)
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

// prevDiffRun: the length of the difference run before it, 0 for the first
// zero run of a region.
template <class Coder>
inline std::uint64_t CodeZeroRun(Coder& c, Model& m, std::uint64_t prevDiffRun, std::uint64_t run)
{
    const unsigned ctx = prevDiffRun < ZERO_RUN_CONTEXTS - 1 ? unsigned(prevDiffRun) : ZERO_RUN_CONTEXTS - 1;
    return CodeNumber(c, m.zeroRun[ctx], run);
}

// A difference run of `run` >= 1 bytes, stored as run - 1; returns the run.
template <class Coder>
inline std::uint64_t CodeDiffRun(Coder& c, Model& m, std::uint64_t prevZeroRun, std::uint64_t run)
{
    static constexpr unsigned char byLength[] = {0, 0, 1, 2, 3, 4, 4};
    const unsigned length = BitLength(prevZeroRun);
    const unsigned ctx = length < sizeof byLength ? byLength[length] : DIFF_RUN_CONTEXTS - 1;
    return CodeNumber(c, m.diffRun[ctx], run - 1) + 1;
}

template <class Coder>
inline unsigned CodeDiff(Coder& c, Model& m, Context& x, unsigned diff)
{
    x.lastDiff = CodeTree(c, m.diff[x.lastDiff], 8, diff);
    return x.lastDiff;
}

template <class Coder>
inline unsigned CodeLiteral(Coder& c, Model& m, Context& x, unsigned byte)
{
    x.prevByte = CodeTree(c, m.literal[x.prevByte], 8, byte);
    return x.prevByte;
}

} // namespace delta

#endif
