// Decoder of the delta stream.
//
// Method
//   The target (the new file) is a sequence of ops over the base (the old
//   file). An op's add region takes L bytes of the base at some position
//   and adds a difference to each (new - old, modulo 256); its extra region
//   then gives E bytes as they are. Relocated code makes most differences
//   0 and the others few distinct values that recur at the same kind of
//   place (after the same opcode), so each byte of a region is coded as
//   "differs or not" in the context of the base byte before it and the
//   nearby differences, and a byte that differs by its difference in the
//   context of the differences before it. Everything is coded by one
//   adaptive binary range coder with the models of deltamodel.h.
//
// Chunks
//   A file's stream is cut into chunks of at most DELTA_MAX_PLAIN plain and
//   DELTA_MAX_STORED stored bytes; every op lies within one chunk (the
//   encoder splits an op that would straddle two). Each chunk is a range
//   coder stream of its own, decoded exactly to its end, and starts afresh:
//   every model as initially below, the base position 0, the last two plain
//   bytes 0 and no previous op (as after one without extra bytes). So any
//   chunk decodes alone, given the base, and a file's chunks decode on as
//   many threads as there are.
//
// Range coder (LZMA-style)
//   32-bit range and code. A modelled bit has a probability p of a 0 in
//   16 bits (1 to 65535, initially 32768) and a count n (initially 0):
//   bound = (range >> 16) * p; code < bound is 0 (range = bound), else 1
//   (code -= bound, range -= bound). Then, with r = 65536 / (n + 2)
//   (integer division): a 0 makes p += ((65535 - p) * r) >> 16, a 1 makes
//   p -= (p * r) >> 16, and n grows by 1 up to the model's limit (14 for
//   the differs bits, 30 for all others). A direct bit: range >>= 1; code
//   >= range is 1 (code -= range). After each bit, while range < 2^24:
//   range <<= 8, code = code << 8 | the next byte. A chunk's first 4 bytes
//   are the initial code (big-endian), range 0xFFFFFFFF. A chunk is sound
//   only when decoding ends exactly on its last byte with the code at 0: a
//   read past the end, bytes left over, or another code are a bad stream.
//
// Numbers (CodeNumber)
//   slot = bit length of the value (0-32) as a 6-bit tree; slots 0 and 1
//   are the values 0 and 1. Otherwise the slot - 1 bits below the leading
//   1: the highest min(slot - 1, 4) as a tree of the slot's own, the rest
//   direct bits, highest first. A tree codes its bits highest first, node
//   1 the root, node = node * 2 + bit.
//
// A chunk, until plainLength bytes are made (each op makes at least one)
//   L       add length (model addLength[previous op had extra bytes])
//   if L > 0:
//     seek  magnitude (model seek), then its sign bit when not 0 (1 is
//           negative): the add region starts at basePos + seek, which with
//           L must lie within the base. The region is that copy of the base;
//           then each of its bytes in turn, with o its base byte and the
//           region state (all 0 at the region's start: prev, the base byte
//           before; recent, 2 bits, bit 0 set when the byte before
//           differed, bit 1 the one before that; since, bytes since the
//           last that differed, up to 16; last, the last difference;
//           first, the first difference of the last run; place, the
//           differences so far in the current run, up to 3):
//             differs  bit of model differs[(prev * 4 + recent) * 4 + s],
//                      s = 0 for since 0-1, 1 for 2-3, 2 for 4-15, 3 for 16
//             if 1: the difference, an 8-bit tree: the diff tree of
//                      context (b * 4 + q) * 4 + (prev >> 6), b = last and
//                      q = place when the byte before differed, else
//                      b = first and q = 0; added to the byte. Then first =
//                      the difference when the byte before did not differ,
//                      last = the difference, place + 1 (up to 3), since 0
//             if 0: place 0, since + 1 (up to 16)
//             recent = (recent << 1 | differs) & 3, prev = o
//     basePos = the end of the region; the last two plain bytes are the
//     region's last two (or its one and the byte before it)
//   E       extra length (model extraLength[L > 0]); E bytes follow, each
//           an 8-bit tree: the literal tree of context p1 * 8 + (p2 >> 5),
//           p1 the plain byte before it and p2 the one before that (0
//           before a chunk's first)
//   An op with L + E = 0, or one that makes more than the chunk's plain
//   bytes, is a bad stream.
//
// Trees of a context (diff: 4096 contexts, literal: 2048)
//   Each of the two has a pool of 512 trees of 256 probs. A context's first
//   use in a chunk gives it the next fresh tree of its pool, counting from
//   1, which it uses to the chunk's end; once all 511 are given out, every
//   context without one uses tree 0 (fresh at the chunk's start too,
//   shared by all of them).
#include "delta.h"

#include <new>

#include "deltadec.h"
#include "deltamodel.h"

namespace delta {

void Model::Reset()
{
    for (NumberModel* m : {&addLength[0], &addLength[1], &extraLength[0], &extraLength[1], &seek})
        ResetNumber(*m);
    seekSign = Prob{PROB_INIT, 0, RATE_LIMIT};
    FillProbs(differs, DIFFERS_LIMIT);
    diff.Reset();
    literal.Reset();
}

template <>
std::uint64_t CodeNumber<RangeDecoder>(RangeDecoder& c, NumberModel& m, std::uint64_t value)
{
    return CodeNumberInline(c, m, value);
}

} // namespace delta

namespace {

// The differences of one add region, whose base bytes are already in `region`.
void AddDifferences(delta::RangeDecoder& rc, delta::Model& m, unsigned char* region, std::uint32_t length)
{
    delta::Region r;
    for (std::uint32_t i = 0; i < length; ++i) {
        const unsigned old = region[i];
        region[i] = static_cast<unsigned char>(old + delta::CodeAddedByte(rc, m, r, old, 0));
    }
}

} // namespace

std::unique_ptr<DeltaDecoder> DeltaDecoder::TryCreate()
{
    State* state = new (std::nothrow) State;
    if (!state)
        return nullptr;
    state->refs.Clear();
    std::unique_ptr<DeltaDecoder> decoder(new (std::nothrow) DeltaDecoder(state));
    if (!decoder) {
        delete state;
        return nullptr;
    }
    decoder->Begin(0);
    return decoder;
}

DeltaDecoder::~DeltaDecoder()
{
    delete state;
}

void DeltaDecoder::Begin(std::uint64_t baseSize)
{
    state->cache.Begin(baseSize);
}

DeltaStatus DeltaDecoder::DecodeChunk(const unsigned char* stored, std::uint32_t storedLength, unsigned char* out,
                                      std::uint32_t plainLength, DeltaBase& base)
{
    if (plainLength == 0 || plainLength > DELTA_MAX_PLAIN || storedLength > DELTA_MAX_STORED)
        return DELTA_BAD_STREAM;
    delta::Model& m = state->model;
    m.Reset();
    delta::Context x;
    delta::RangeDecoder rc(stored, storedLength);
    std::uint32_t made = 0;
    while (made < plainLength) {
        const std::uint64_t add = delta::CodeAddLength(rc, m, x, 0);
        if (add > plainLength - made)
            return DELTA_BAD_STREAM;
        if (add) {
            const std::int64_t seek = delta::CodeSeek(rc, m, 0);
            const std::uint64_t size = state->cache.Size();
            if (seek < 0 ? std::uint64_t(-seek) > x.basePos : std::uint64_t(seek) > size - x.basePos)
                return DELTA_BAD_STREAM;
            const std::uint64_t from = x.basePos + seek;
            if (add > size - from)
                return DELTA_BAD_STREAM;
            if (!state->cache.Copy(base, from, out + made, std::uint32_t(add)))
                return DELTA_BASE_READ_ERROR;
            AddDifferences(rc, m, out + made, std::uint32_t(add));
            made += std::uint32_t(add);
            x.basePos = from + add;
            if (add > 1)
                x.Made(out[made - 2]);
            x.Made(out[made - 1]);
        }
        const std::uint64_t extra = delta::CodeExtraLength(rc, m, add != 0, 0);
        if (extra > plainLength - made || add + extra == 0 || rc.Overrun())
            return DELTA_BAD_STREAM;
        for (const std::uint32_t stop = made + std::uint32_t(extra); made < stop; ++made)
            out[made] = static_cast<unsigned char>(delta::CodeLiteral(rc, m, x, 0));
        x.lastHadExtra = extra != 0;
    }
    return rc.EndedExactly() ? DELTA_OK : DELTA_BAD_STREAM;
}
