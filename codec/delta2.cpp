// Decoder of delta stream 2.
//
// Method
//   The target (the new file) is made by ops over the base (the old file)
//   and over the bytes the chunk has made so far: exact copies of the base
//   at one of three recent alignments or a new one, copies of the chunk's
//   own history, literal bytes, and DIFF regions, base copies with a
//   difference coded for each byte by context (as in the first stream,
//   delta.cpp), for code whose addresses moved. A DIFF region of x86 or x64
//   code may predict its references: the 32-bit field after a call, a jump
//   or a ModRM operand with a 32-bit displacement is first replaced by what
//   the region has learned of where the targets of the old file went, and
//   the difference is coded against that guess. Unchanged stretches cost one
//   op; one that spans many chunks' worth is a run chunk of 9 bytes. The
//   coder and its adaptive bits are the first stream's (delta.cpp: Range
//   coder, Numbers, and the trees of a context).
//
// Chunks
//   A file's stream is cut into chunks, each a package chunk of its own of
//   at most DELTA_MAX_STORED stored bytes; every op lies within one chunk.
//   The first stored byte is the chunk's kind:
//     1  run: 8 more bytes, a base offset O (64 bits, little-endian); the
//        chunk's plain bytes are the base's [O, O + plainLength), which
//        must lie within the base. Any plain length; the stored length is
//        exactly 9.
//     0  coded: a range coder stream follows (its first 4 bytes the initial
//        code), which must end exactly on the chunk's last byte with the
//        code at 0, and make exactly the chunk's plain bytes, at most
//        DELTA_MAX_PLAIN. It starts afresh: every model as initially (as in
//        the first stream, but each differs bit at p = 61440, n = 1), the
//        learned references none, the history empty.
//   Any other kind is a bad stream. So every chunk decodes alone, given
//   the base, on as many threads as there are.
//
// A coded chunk
//   mode    2 direct bits: 0 no references predicted, 1 x86, 2 x64 (3 is
//           bad)
//   start   the chunk's position S in the target, as two numbers (model
//           start): its high 32 bits (below 2^16), then its low 32 bits.
//           The three alignments rep0-rep2 start as S; a base copy at
//           chunk position t with alignment a starts at base offset t + a
//   then ops until plainLength bytes are made (t counts them):
//   kind    a 2-bit tree of the kind before (LITERALS first): 0 LITERALS,
//           1 EXACT, 2 DIFF, 3 HISTORY
//   EXACT, DIFF: source, a 2-bit tree of its kind: 0-2 rep0-rep2 (the one
//           used moves to the front), 3 a new alignment: a signed seek
//           from rep0 (the first stream's seek: magnitude, then the sign
//           when not 0), which becomes rep0 (rep0, rep1 move back)
//   DIFF:   in mode 1 or 2 a bit (model refs): whether it predicts
//           references
//   length  L - 1 (model length[kind]); the op makes L bytes, which must
//           stay within the chunk's plain length
//   LITERALS: L bytes, each an 8-bit tree: the literal tree of context
//           p1 * 8 + (p2 >> 5), p1 and p2 the two bytes before it in the
//           chunk (0 before its first)
//   EXACT:  the base's L bytes at t + a, which must lie within the base
//   DIFF:   the same copy, then each byte as the first stream's add region
//           codes it (its differs bit, its difference) against the byte o
//           it is coded against: its base byte, or its place in a
//           predicted reference (below)
//   HISTORY: source, a 2-bit tree (model historySource): 0 or 1 the last
//           or the one before (bad before one was used; 1 swaps the two),
//           2 a new distance D - 1 (model distance), which becomes the last
//           (the last the one before); 3 is bad. D from 1 to t: the L bytes
//           from t - D on, one at a time (so a copy may overlap what it
//           makes)
//
// References (a DIFF region that predicts them)
//   With P = S + t the region's start in the target and B its base offset
//   (both modulo 2^32), its base bytes are scanned from its start: where
//   the three base bytes before byte i (within the region) are o1 (the
//   nearest), o2, o3, the four bytes from i (when they lie in the region)
//   are a reference when
//     relative: o1 is E8 or E9, or o2 is 0F and o1 is 80-8F; or, in mode
//               2, o1 & C7 is 05 and o2 is an opcode with a ModRM byte
//               (ModrmOpcodes, delta2model.h), or o3 is 0F and o2 one of
//               its two-byte opcodes with one
//     absolute: in mode 1, the same ModRM test; or o1 is A1 or A3 and o2
//               not 0F
//   and the scan goes on after its four bytes. Its old value V (32 bits,
//   little-endian) gives its old target T: B + i + 4 + V (relative) or V
//   (absolute), and its key K: T (relative) or V with its top bit flipped
//   (absolute: an x86 image's addresses overlap its file's offsets). The
//   table (RefTable) has 8192 fine slots, by K >> 8 (the 256-byte block)
//   modulo 8192 with that block as tag, and 1024 coarse ones, by K >> 16
//   (the 64 KiB area) modulo 1024 with the area as tag. The shift
//   predicted is that of the fine slot of K's block or, failing that, of
//   the nearest of the 15 blocks below it whose slot holds it; else that
//   of K's area; else, for a relative one, the last shift learned; else P
//   - B (relative: the displacement unchanged) or 0 (absolute). The guess,
//   T + shift - (P + i + 4) (relative) or T + shift (absolute),
//   little-endian, gives the four bytes o. Once the four are made, their
//   value W gives the new target P + i + 4 + W (or W), and its shift, new
//   target - T, is learned: both slots of K hold it, and it is the last
//   shift learned.
#include <new>

#include "delta.h"
#include "delta2model.h"
#include "deltadec.h"

namespace delta2 {

void RefTable::Clear()
{
    for (Slot& s : fine)
        s = Slot{0, 0, 0};
    for (Slot& s : coarse)
        s = Slot{0, 0, 0};
    stamp = 0;
    Reset();
}

void RefTable::Reset()
{
    if (++stamp == 0) {  // once in 2^32 chunks: clear the stamps for real
        for (Slot& s : fine)
            s.stamp = 0;
        for (Slot& s : coarse)
            s.stamp = 0;
        stamp = 1;
    }
    any = false;
    lastShift = 0;
}

void Extra::Reset()
{
    delta::FillProbs(kind, delta::RATE_LIMIT);
    delta::FillProbs(baseSource, delta::RATE_LIMIT);
    delta::FillProbs(historySource, delta::RATE_LIMIT);
    refs = Prob{delta::PROB_INIT, 0, delta::RATE_LIMIT};
    for (NumberModel& m : length)
        delta::ResetNumber(m);
    delta::ResetNumber(distance);
    delta::ResetNumber(start);
}

void PrimeDiffers(delta::Model& m)
{
    for (Prob& p : m.differs)
        p = Prob{DIFFERS_PRIOR, 1, delta::DIFFERS_LIMIT};
}

} // namespace delta2

namespace {

constexpr unsigned char KIND_CODED = 0;
constexpr unsigned char KIND_RUN = 1;
constexpr std::uint32_t RUN_STORED = 9;

// Is [from, from + length) within a base of `size` bytes?
bool WithinBase(std::int64_t from, std::uint64_t length, std::uint64_t size)
{
    return from >= 0 && std::uint64_t(from) <= size && length <= size - std::uint64_t(from);
}

DeltaStatus DecodeRun(const unsigned char* stored, std::uint64_t plainLength, std::uint64_t at, unsigned char* out,
                      std::uint32_t length, std::uint64_t baseSize, DeltaBase& base)
{
    std::uint64_t offset = 0;
    for (int i = 8; i-- > 0;)
        offset = (offset << 8) | stored[1 + i];
    if (offset > baseSize || plainLength > baseSize - offset || at > plainLength || length > plainLength - at)
        return DELTA_BAD_STREAM;
    return base.Read(offset + at, out, length) ? DELTA_OK : DELTA_BASE_READ_ERROR;
}

} // namespace

DeltaStatus DeltaDecoder::DecodeChunk2(const unsigned char* stored, std::uint32_t storedLength,
                                       std::uint64_t plainLength, std::uint64_t at, unsigned char* out,
                                       std::uint32_t length, DeltaBase& base)
{
    if (storedLength == 0 || storedLength > DELTA_MAX_STORED || length == 0)
        return DELTA_BAD_STREAM;
    const std::uint64_t baseSize = state->cache.Size();
    if (stored[0] == KIND_RUN)
        return storedLength == RUN_STORED ? DecodeRun(stored, plainLength, at, out, length, baseSize, base)
                                          : DELTA_BAD_STREAM;
    if (stored[0] != KIND_CODED || at != 0 || length != plainLength || plainLength > DELTA_MAX_PLAIN)
        return DELTA_BAD_STREAM;

    delta::Model& m = state->model;
    delta2::Extra& e = state->extra;
    m.Reset();
    delta2::PrimeDiffers(m);
    e.Reset();
    state->refs.Reset();
    delta::RangeDecoder rc(stored + 1, storedLength - 1);
    const unsigned mode = rc.Direct(2, 0);
    const std::uint64_t start = delta2::CodeStart(rc, e, 0);
    if (mode > delta2::REFS_X64 || start >= delta2::START_LIMIT)
        return DELTA_BAD_STREAM;
    delta2::Context x;
    for (std::int64_t& rep : x.rep)
        rep = std::int64_t(start);
    std::uint32_t t = 0;
    while (t < length) {
        const unsigned kind = delta2::CodeKind(rc, e, x, 0);
        x.lastKind = kind;
        std::int64_t from = 0;
        bool refs = false;
        if (kind == delta2::EXACT || kind == delta2::DIFF) {
            const unsigned source = delta2::CodeBaseSource(rc, e, kind, 0);
            std::int64_t alignment;
            if (source == delta2::NEW_ALIGNMENT)
                alignment = x.rep[0] + delta::CodeSeek(rc, m, 0);
            else
                alignment = x.rep[source];
            x.UseAlignment(source, alignment);
            from = std::int64_t(t) + alignment;
            if (kind == delta2::DIFF && mode != delta2::REFS_NONE)
                refs = rc.Bit(e.refs, 0) != 0;
        }
        std::uint32_t distance = 0;
        if (kind == delta2::HISTORY) {
            const unsigned source = delta::CodeTree(rc, e.historySource, 2, 0);
            if (source == 3)
                return DELTA_BAD_STREAM;
            std::uint64_t d = source == 2 ? delta::CodeNumber(rc, e.distance, 0) + 1 : x.distance[source];
            if (d > t)
                return DELTA_BAD_STREAM;
            x.UseDistance(source, std::uint32_t(d));
            distance = x.distance[0];
            if (distance == 0 || distance > t)
                return DELTA_BAD_STREAM;
        }
        const std::uint64_t n = delta2::CodeLength(rc, e, kind, 0);
        if (n > length - t || rc.Overrun())
            return DELTA_BAD_STREAM;
        const std::uint32_t l = std::uint32_t(n);
        unsigned char* made = out + t;
        switch (kind) {
        case delta2::LITERALS:
            for (std::uint32_t i = 0; i < l; ++i) {
                const std::uint32_t at = t + i;
                const unsigned p1 = at >= 1 ? out[at - 1] : 0, p2 = at >= 2 ? out[at - 2] : 0;
                made[i] = static_cast<unsigned char>(
                    delta::CodeTree(rc, m.literal.Tree(p1 * 8 + (p2 >> 5)), 8, 0));
            }
            break;
        case delta2::EXACT:
        case delta2::DIFF:
            if (!WithinBase(from, l, baseSize))
                return DELTA_BAD_STREAM;
            if (!state->cache.Copy(base, std::uint64_t(from), made, l))
                return DELTA_BASE_READ_ERROR;
            if (kind == delta2::DIFF)
                delta2::CodeDiffRegion(rc, m, refs ? &state->refs : nullptr, mode, made, nullptr, made, l,
                                       std::uint32_t(start + t), std::uint32_t(from));
            break;
        case delta2::HISTORY:
            for (std::uint32_t i = 0; i < l; ++i)
                made[i] = made[std::ptrdiff_t(i) - std::ptrdiff_t(distance)];
            break;
        }
        t += l;
    }
    return rc.EndedExactly() ? DELTA_OK : DELTA_BAD_STREAM;
}
