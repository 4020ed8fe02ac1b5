// The adaptive models of the LZR stream and its syntax, shared by the
// decoder (lzr.cpp) and the encoder (lzrenc/): every symbol is coded by one
// function here, templated on the coder of deltamodel.h (the encoder's
// RangeEncoder, the decoder's RangeDecoder, the encoder's price counter), so
// both sides walk the same bits with the same probabilities. Also the
// branch-target transform both sides apply. lzr.cpp describes the stream.
#ifndef LZRMODEL_H
#define LZRMODEL_H

#include <cstddef>
#include <cstdint>

#include "deltamodel.h"

namespace lzr {

using delta::CodeTree; // `bits` bits, highest first, through a tree of 2^bits probs
using delta::Prob;

constexpr unsigned STATES = 12;
constexpr unsigned POS_STATES = 4;       // the position's low 2 bits
constexpr unsigned LITERAL_CONTEXTS = 8; // the top 3 bits of the byte before
constexpr unsigned MIN_MATCH = 2;
constexpr unsigned MAX_MATCH = 273;
constexpr unsigned LEN_STATES = 4;       // a distance's context: its length, 2 to 5 and over
constexpr unsigned DIST_SLOTS = 64;
constexpr unsigned FIRST_DIRECT_SLOT = 14; // slots from here code their middle bits at 1/2
constexpr unsigned ALIGN_BITS = 4;

// After a literal, a match, a repeated match and a one-byte repeat: the
// last few kinds of op, in 12 states; below 7 the last op was a literal.
inline unsigned AfterLiteral(unsigned s) { return s < 4 ? 0 : s < 10 ? s - 3 : s - 6; }
inline unsigned AfterMatch(unsigned s) { return s < 7 ? 7 : 10; }
inline unsigned AfterRep(unsigned s) { return s < 7 ? 8 : 11; }
inline unsigned AfterShortRep(unsigned s) { return s < 7 ? 9 : 11; }
inline bool LastWasLiteral(unsigned s) { return s < 7; }

struct LengthModel {
    Prob choice;           // 0: lengths 2-9
    Prob choice2;          // 0: 10-17, 1: 18-273
    Prob low[POS_STATES][8];
    Prob mid[POS_STATES][8];
    Prob high[256];
};

struct Model {
    Prob isMatch[STATES][POS_STATES];
    Prob isRep[STATES];
    Prob isRepG0[STATES];
    Prob isRepG1[STATES];
    Prob isRepG2[STATES];
    Prob isRep0Long[STATES][POS_STATES];
    Prob literal[LITERAL_CONTEXTS][0x300];
    LengthModel matchLength;
    LengthModel repLength;
    Prob distSlot[LEN_STATES][DIST_SLOTS];
    Prob distMiddle[FIRST_DIRECT_SLOT][32]; // slots 4-13: their middle bits, lowest first
    Prob align[1u << ALIGN_BITS];

    // Every prob of the model at its start: the model is nothing but probs.
    void Reset()
    {
        Prob* p = reinterpret_cast<Prob*>(this);
        for (std::size_t i = 0; i < sizeof(Model) / sizeof(Prob); ++i)
            p[i] = Prob{delta::PROB_INIT, 0, delta::RATE_LIMIT};
    }
};
static_assert(sizeof(Model) % sizeof(Prob) == 0);

// What one segment's ops pass on beside the models: the state, the last
// four distances (each the distance - 1), most recent first.
struct Context {
    unsigned state = 0;
    std::uint32_t reps[4] = {0, 0, 0, 0};
};

// `bits` bits, lowest first, through a tree of 2^bits probs.
template <class Coder>
inline unsigned CodeReverseTree(Coder& c, Prob* probs, unsigned bits, unsigned value)
{
    unsigned node = 1, v = 0;
    for (unsigned i = 0; i < bits; ++i) {
        const unsigned bit = c.Bit(probs[node], (value >> i) & 1u);
        node = (node << 1) | bit;
        v |= bit << i;
    }
    return v;
}

// A literal after a literal: an 8-bit tree of its context.
template <class Coder>
inline unsigned CodeLiteral(Coder& c, Prob* probs, unsigned byte)
{
    return CodeTree(c, probs, 8, byte);
}

// A literal right after a match: while its bits agree with those of the
// byte at the last distance ("matched"), they are coded in contexts of that
// byte's next bit; from the first bit that differs on, as a plain tree.
template <class Coder>
inline unsigned CodeMatchedLiteral(Coder& c, Prob* probs, unsigned matched, unsigned byte)
{
    unsigned offs = 0x100, symbol = 1;
    for (unsigned i = 8; i-- > 0;) {
        matched <<= 1;
        const unsigned matchBit = matched & offs;
        const unsigned bit = c.Bit(probs[offs + matchBit + symbol], (byte >> i) & 1u);
        symbol = (symbol << 1) | bit;
        offs &= bit ? matchBit : ~matchBit;
    }
    return symbol & 0xFF;
}

// A length of MIN_MATCH to MAX_MATCH.
template <class Coder>
inline unsigned CodeLength(Coder& c, LengthModel& m, unsigned posState, unsigned length)
{
    const unsigned v = length - MIN_MATCH;
    if (!c.Bit(m.choice, v >= 8))
        return MIN_MATCH + CodeTree(c, m.low[posState], 3, v);
    if (!c.Bit(m.choice2, v >= 16))
        return MIN_MATCH + 8 + CodeTree(c, m.mid[posState], 3, v - 8);
    return MIN_MATCH + 16 + CodeTree(c, m.high, 8, v - 16);
}

inline unsigned LengthState(unsigned length)
{
    return length - MIN_MATCH < LEN_STATES - 1 ? length - MIN_MATCH : LEN_STATES - 1;
}

// The slot of a distance - 1: 0-3 are the values themselves; then two
// slots for each bit length, by the bit below the leading 1.
inline unsigned DistSlot(std::uint32_t d)
{
    if (d < 4)
        return d;
    unsigned top = 31;
    while (!(d >> top))
        --top;
    return 2 * top + ((d >> (top - 1)) & 1u);
}

// A distance - 1 (0 to 2^32 - 1) in the context of its match's length:
// its slot, then the bits below the slot's two, the middle ones of slots
// 4-13 as a reverse tree of the slot's own, of higher slots at 1/2, the
// lowest ALIGN_BITS as one reverse tree.
template <class Coder>
inline std::uint32_t CodeDistance(Coder& c, Model& m, unsigned length, std::uint32_t d)
{
    const unsigned slot = CodeTree(c, m.distSlot[LengthState(length)], 6, DistSlot(d));
    if (slot < 4)
        return slot;
    const unsigned footer = (slot >> 1) - 1;
    const std::uint32_t base = (2u | (slot & 1u)) << footer;
    if (slot < FIRST_DIRECT_SLOT)
        return base + CodeReverseTree(c, m.distMiddle[slot], footer, d - base);
    const unsigned direct = footer - ALIGN_BITS;
    const std::uint32_t rest = d - base;
    const std::uint32_t high = c.Direct(direct, rest >> ALIGN_BITS);
    return base + (high << ALIGN_BITS) + CodeReverseTree(c, m.align, ALIGN_BITS, rest & ((1u << ALIGN_BITS) - 1));
}

// The branch-target transform: the 4-byte operand of a relative call (E8)
// or jump (E9) whose value v lies in [-2^24, 2^24) is replaced by v plus
// the place just past it (its opcode's offset in the segment + 5), taken
// modulo 2^25 and sign-extended from bit 24, so that calls of one target
// from many places become one byte string. Values outside that range are
// left as they are. Both forms of a converted operand lie in the range,
// and the scan goes on past the 4 bytes after every E8 or E9, converted or
// not, so no operand overlaps another: it takes the same steps either way.
// An operand that would reach past `length` is left as it is. `start` is
// the segment offset of bytes[0]. `encode` converts, otherwise it converts
// back.
inline void BranchTransform(unsigned char* bytes, std::uint32_t length, std::uint32_t start, bool encode)
{
    if (length < 5)
        return;
    for (std::uint32_t i = 0; i + 5 <= length;) {
        if ((bytes[i] & 0xFE) != 0xE8) {
            ++i;
            continue;
        }
        unsigned char* o = bytes + i + 1;
        const std::uint32_t v = std::uint32_t(o[0]) | std::uint32_t(o[1]) << 8 | std::uint32_t(o[2]) << 16
                                | std::uint32_t(o[3]) << 24;
        if (v + 0x01000000u >= 0x02000000u) {
            i += 5;
            continue;
        }
        const std::uint32_t at = start + i + 5;
        std::uint32_t w = (encode ? v + at : v - at) & 0x01FFFFFFu;
        if (w & 0x01000000u)
            w |= 0xFE000000u;
        o[0] = static_cast<unsigned char>(w);
        o[1] = static_cast<unsigned char>(w >> 8);
        o[2] = static_cast<unsigned char>(w >> 16);
        o[3] = static_cast<unsigned char>(w >> 24);
        i += 5;
    }
}

} // namespace lzr

#endif
