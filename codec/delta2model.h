// The symbols of delta stream 2 (delta2.cpp describes it), shared by its
// decoder and encoder as deltamodel.h is by the first stream's: one function
// per symbol, templated on the coder, so both sides walk the same bits. The
// big models (differs bits, the difference and literal trees, numbers) are
// the first stream's delta::Model; Extra holds what stream 2 adds.
#ifndef DELTA2MODEL_H
#define DELTA2MODEL_H

#include <cstdint>

#include "deltamodel.h"

namespace delta2 {

using delta::NumberModel;
using delta::Prob;

// What an op does (the 2-bit kind symbol).
enum OpKind : unsigned {
    LITERALS = 0, // bytes as they are
    EXACT = 1,    // a copy of the base
    DIFF = 2,     // a copy of the base with a difference coded for each byte
    HISTORY = 3,  // a copy of the chunk's own bytes made before
};

constexpr unsigned BASE_REPS = 3;      // alignments kept for repeated use
constexpr unsigned NEW_ALIGNMENT = 3;  // the base source symbol after the three reps

// The modes of a coded chunk: whether DIFF regions may predict the
// references of x86 or x64 code (delta2.cpp, References).
enum RefMode : unsigned { REFS_NONE = 0, REFS_X86 = 1, REFS_X64 = 2 };

// The largest chunk start a stream may give (beyond it the stream is bad):
// alignments then stay far inside 64 bits.
constexpr std::uint64_t START_LIMIT = std::uint64_t(1) << 48;

// The references a chunk has learned: for a target of the old file (by its
// 256-byte block), how far the new file's target lies from it. Direct
// mapped with the block as tag; a chunk starts with none (stamp).
struct RefTable {
    static constexpr unsigned SLOTS = 8192;
    static constexpr unsigned COARSE_SLOTS = 1024;
    struct Slot {
        std::uint32_t tag;
        std::uint32_t stamp;
        std::uint32_t shift;
    };
    Slot fine[SLOTS];
    Slot coarse[COARSE_SLOTS];
    std::uint32_t stamp;
    std::uint32_t lastShift;
    bool any;

    void Clear();  // before first use: nothing learned, ever (delta2.cpp)
    void Reset();  // a chunk's start: what earlier chunks learned is forgotten

    // The shift predicted for old target `old`: that of its block or the
    // nearest learned of the NEAR blocks below it (code moves in stretches:
    // a shift holds from where it changed up), else of its 64 KiB area,
    // else (with `useLast`) the last learned, else `fallback`.
    static constexpr unsigned NEAR = 16;

    std::uint32_t Predict(std::uint32_t old, std::uint32_t fallback, bool useLast) const
    {
        const std::uint32_t block = old >> 8, area = old >> 16;
        for (std::uint32_t b = block, n = 0; n < NEAR && b <= block; --b, ++n) {
            const Slot& f = fine[b % SLOTS];
            if (f.stamp == stamp && f.tag == b)
                return f.shift;
        }
        const Slot& c = coarse[area % COARSE_SLOTS];
        if (c.stamp == stamp && c.tag == area)
            return c.shift;
        return useLast && any ? lastShift : fallback;
    }

    void Learn(std::uint32_t old, std::uint32_t shift)
    {
        const std::uint32_t block = old >> 8, area = old >> 16;
        fine[block % SLOTS] = Slot{block, stamp, shift};
        coarse[area % COARSE_SLOTS] = Slot{area, stamp, shift};
        lastShift = shift;
        any = true;
    }
};

// Stream 2's differs bits start at 15/16 "agrees" (p = 61440, n = 1), as
// most bytes of a base copy do: so a context pays little before it has
// learned.
constexpr std::uint16_t DIFFERS_PRIOR = 61440;

void PrimeDiffers(delta::Model& m);  // delta2.cpp

struct Extra {
    Prob kind[4][4];          // a tree of 2 bits (nodes 1-3), by the kind of the op before
    Prob baseSource[2][4];    // EXACT, DIFF: a tree of 2 bits: rep 0-2 or a new alignment
    Prob historySource[4];    // HISTORY: a tree of 2 bits: the last two distances (0, 1) or a new one (2)
    Prob refs;                // a DIFF region predicts its references
    NumberModel length[4];    // by kind
    NumberModel distance;
    NumberModel start;

    void Reset();  // delta2.cpp: one copy for every coder
};

// What an op passes on to the next within a chunk.
struct Context {
    std::int64_t rep[BASE_REPS] = {};  // alignments, most recent first: a base copy at t starts at t + rep
    std::uint32_t distance[2] = {};    // the last two history distances, most recent first (0: none yet)

    void UseDistance(unsigned which, std::uint32_t d)
    {
        if (which != 0)
            distance[1] = distance[0];
        distance[0] = d;
    }
    unsigned lastKind = LITERALS;

    void UseAlignment(unsigned which, std::int64_t alignment)
    {
        const unsigned from = which < BASE_REPS ? which : BASE_REPS - 1;
        for (unsigned i = from; i > 0; --i)
            rep[i] = rep[i - 1];
        rep[0] = alignment;
    }
};

template <class Coder>
inline unsigned CodeKind(Coder& c, Extra& e, Context& x, unsigned kind)
{
    return delta::CodeTree(c, e.kind[x.lastKind], 2, kind);
}

// An op's length (at least 1).
template <class Coder>
inline std::uint64_t CodeLength(Coder& c, Extra& e, unsigned kind, std::uint64_t length)
{
    return delta::CodeNumber(c, e.length[kind], length - 1) + 1;
}

template <class Coder>
inline unsigned CodeBaseSource(Coder& c, Extra& e, unsigned kind, unsigned source)
{
    return delta::CodeTree(c, e.baseSource[kind == DIFF], 2, source);
}

// The chunk's start in the target: two numbers, its high and low 32 bits.
template <class Coder>
inline std::uint64_t CodeStart(Coder& c, Extra& e, std::uint64_t start)
{
    const std::uint64_t high = delta::CodeNumber(c, e.start, start >> 32);
    const std::uint64_t low = delta::CodeNumber(c, e.start, start & 0xFFFFFFFFu);
    if (high >= (START_LIMIT >> 32) || low > 0xFFFFFFFFu)
        return START_LIMIT;  // bad
    return (high << 32) + low;
}


// Opcodes after which a ModRM byte follows (one byte, and after 0F): where
// mod 00, r/m 101 means a 32-bit displacement, RIP-relative in x64 code and
// an absolute address in x86 code.
struct ModrmOpcodes {
    std::uint32_t one[8];
    std::uint32_t two[8];
    constexpr ModrmOpcodes() : one(), two()
    {
        for (unsigned op : {0x01u, 0x03u, 0x09u, 0x0Bu, 0x11u, 0x13u, 0x19u, 0x1Bu, 0x21u, 0x23u, 0x29u, 0x2Bu,
                            0x31u, 0x33u, 0x39u, 0x3Bu, 0x63u, 0x69u, 0x6Bu, 0x80u, 0x81u, 0x83u, 0x84u, 0x85u,
                            0x86u, 0x87u, 0x88u, 0x89u, 0x8Au, 0x8Bu, 0x8Du, 0xC6u, 0xC7u, 0xD1u, 0xD3u, 0xF6u,
                            0xF7u, 0xFEu, 0xFFu})
            one[op >> 5] |= 1u << (op & 31);
        for (unsigned op : {0x10u, 0x11u, 0x28u, 0x29u, 0x2Eu, 0x2Fu, 0x51u, 0x54u, 0x57u, 0x58u, 0x59u, 0x5Cu,
                            0x5Eu, 0x6Eu, 0x6Fu, 0x7Eu, 0x7Fu, 0xAFu, 0xB6u, 0xB7u, 0xBEu, 0xBFu, 0xC2u, 0xD6u})
            two[op >> 5] |= 1u << (op & 31);
        for (unsigned op = 0x40; op < 0x50; ++op)
            two[op >> 5] |= 1u << (op & 31);
    }
    static constexpr bool Has(const std::uint32_t (&set)[8], unsigned op) { return (set[op >> 5] >> (op & 31)) & 1u; }
};
inline constexpr ModrmOpcodes MODRM{};

// What kind of reference the 4 bytes at `at` of old code are, judged by the
// 3 bytes before them (o1 the nearest): 0 none, 1 relative to its own end
// (rel32 of a call, jump or RIP-relative operand), 2 an absolute address.
inline unsigned ReferenceAt(unsigned mode, unsigned o1, unsigned o2, unsigned o3)
{
    if (o1 == 0xE8 || o1 == 0xE9 || (o2 == 0x0F && (o1 & 0xF0) == 0x80))
        return 1;
    if ((o1 & 0xC7) == 0x05 && (ModrmOpcodes::Has(MODRM.one, o2) || (o3 == 0x0F && ModrmOpcodes::Has(MODRM.two, o2))))
        return mode == REFS_X64 ? 1 : 2;
    if (mode == REFS_X86 && (o1 == 0xA1 || o1 == 0xA3) && o2 != 0x0F)
        return 2;
    return 0;
}

// Relative references name their targets by file offset, absolute ones by
// address: the table keeps the two apart (an x86 image's addresses overlap
// its file's offsets) by the top bit of an absolute one's key.
constexpr std::uint32_t ABSOLUTE_KEYS = 0x80000000u;

inline std::uint32_t Le32(const unsigned char* b)
{
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

// A DIFF region: `length` bytes, each its old byte (or, where a reference
// is predicted, its predicted byte) plus a coded difference. `old` holds
// the region's base bytes from `i` on while byte i is coded (the decoder
// decodes in place); `now` the target bytes (the encoder), or nullptr (the
// decoder, which gets them back in `out`). `newPos` and `oldPos` are the
// region's start in the target and in the base (modulo 2^32); `refs` is
// null when the region predicts no references.
template <class Coder>
inline void CodeDiffRegion(Coder& c, delta::Model& m, RefTable* refs, unsigned mode, const unsigned char* old,
                           const unsigned char* now, unsigned char* out, std::uint32_t length,
                           std::uint32_t newPos, std::uint32_t oldPos)
{
    delta::Region r;
    unsigned o1 = 0, o2 = 0, o3 = 0;  // the old bytes before i
    unsigned char predicted[4];
    std::uint32_t refEnd = 0, refKind = 0, refOld = 0;  // the reference being coded, [refEnd - 4, refEnd)
    std::uint32_t refKey = 0;                           // its old target as the table knows it
    for (std::uint32_t i = 0; i < length; ++i) {
        const unsigned o = old[i];
        if (refs && i >= refEnd && length - i >= 4 && (refKind = ReferenceAt(mode, o1, o2, o3)) != 0) {
            const std::uint32_t value = Le32(old + i);
            std::uint32_t guess;
            if (refKind == 1) {
                refOld = refKey = oldPos + i + 4 + value;
                const std::uint32_t shift = refs->Predict(refKey, newPos - oldPos, true);
                guess = refOld + shift - (newPos + i + 4);
            } else {
                refOld = value;
                refKey = value ^ ABSOLUTE_KEYS;
                guess = value + refs->Predict(refKey, 0, false);
            }
            for (unsigned k = 0; k < 4; ++k)
                predicted[k] = static_cast<unsigned char>(guess >> (8 * k));
            refEnd = i + 4;
        }
        const unsigned expected = i < refEnd ? predicted[3 - (refEnd - 1 - i)] : o;
        const unsigned d = delta::CodeAddedByte(c, m, r, expected, now ? unsigned(now[i] - expected) & 0xFFu : 0);
        const unsigned char made = static_cast<unsigned char>(expected + d);
        if (out)
            out[i] = made;
        if (i < refEnd)
            predicted[3 - (refEnd - 1 - i)] = made;
        o3 = o2;
        o2 = o1;
        o1 = o;
        if (refKind && i + 1 == refEnd) {
            const std::uint32_t value = Le32(predicted);
            const std::uint32_t target = refKind == 1 ? newPos + refEnd + value : value;
            refs->Learn(refKey, target - refOld);
            refKind = 0;
        }
    }
}

} // namespace delta2

#endif
