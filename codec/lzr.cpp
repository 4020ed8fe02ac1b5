// Decoder of the LZR stream.
//
// Method
//   A file's plain bytes are LZ77 ops: literals, and copies of earlier bytes
//   at a distance (a match), the last four distances reachable by an index
//   of their own (a repeat). The encoder chooses the ops by their price
//   under the models as they stand (lzrenc/). Every bit is coded by the
//   range coder of the delta stream (delta.cpp: its 16-bit probabilities
//   that learn at rate 1/(n + 2) down to 1/32, its direct bits, its end
//   rule), with the models of lzrmodel.h.
//
// Segments and chunks
//   A file's chunks (each at most 131,072 plain bytes, the package's chunk)
//   are cut into segments of 1 to 8 consecutive chunks. A segment decodes
//   alone: its models, state and distances start afresh at its first chunk
//   and carry on through its chunks, whose ops copy from anywhere in the
//   segment's earlier bytes (its window: at most 1 MiB, 8 chunks, which is
//   what a decoder holds). So the segments of a file decode on several
//   threads at once, each decoder on one segment at a time. No op crosses
//   a chunk's end.
//
// A chunk's stored bytes
//   byte 0   bit 7 set: the chunk starts a segment; then bit 6 set: the
//            segment's bytes are branch-transformed (below), and bits 0-2
//            are the segment's chunk count - 1. A chunk that continues a
//            segment has byte 0 = 0. Any other byte is a bad stream, and so
//            is a continuing chunk beyond its segment's count, or one that
//            follows no segment.
//   then     the chunk's own range coder stream: 4 bytes of initial code
//            (big-endian), range 0xFFFFFFFF; ops until the chunk's plain
//            length is made, then it must end exactly on its last byte with
//            the code at 0 (the delta stream's rule).
//
// An op, at position pos in the segment (posState = pos & 3, s the state,
// 0-11, below 7 when the last op was a literal; prev the byte before, 0 at
// the segment's start; rep0-rep3 the last distances - 1, all 0 at first):
//   isMatch[s][posState] 0: a literal, an 8-bit tree (highest bit first)
//            of literal[prev >> 5]; after a match (s >= 7) matched: while
//            its bits agree with those of the byte at rep0 + 1 back, bit
//            b's prob is at 0x100 + 0x100 * (that byte's bit b) + the tree
//            node, then at the node alone. s = after literal (s < 4: 0,
//            s < 10: s - 3, else s - 6).
//   1, isRep[s] 0: a match: length L (matchLength), distance - 1 d (below);
//            rep3..rep1 = rep2..rep0, rep0 = d; s = s < 7 ? 7 : 10.
//   1, 1, isRepG0[s] 0, isRep0Long[s][posState] 0: one byte at rep0 + 1
//            back; s = s < 7 ? 9 : 11.
//   1, 1, 0, 1: rep0, length L (repLength); s = s < 7 ? 8 : 11.
//   1, 1, 1, isRepG1[s] 0: rep1; 1, isRepG2[s] 0: rep2, 1: rep3; the one
//            taken moves to the front, the others keep their order;
//            length L (repLength), s = s < 7 ? 8 : 11.
//   A copy of L bytes from rep0 + 1 back (each byte after the one before,
//   so a copy may overlap itself); rep0 must be below pos and the copy end
//   within the chunk, or the stream is bad.
// Length (2-273; a model each for matches and repeats): choice 0: a 3-bit
//   tree low[posState] (2-9); choice 1, choice2 0: mid[posState] (10-17);
//   1, 1: an 8-bit tree high (18-273).
// Distance - 1 d: its slot, a 6-bit tree distSlot[min(L - 2, 3)]; slots
//   0-3 are d itself; slot k >= 4 has f = k / 2 - 1 bits below its top two,
//   (2 + k % 2) << f: slots 4-13 give them as a reverse tree (lowest bit
//   first) distMiddle[k] of f bits; higher slots give f - 4 direct bits
//   (highest first), then 4 bits as the reverse tree align.
// A tree of n bits: node 1 the root, node = node * 2 + bit, the probs by
//   node; every prob starts at 32768 with n = 0, limit 30.
//
// Branch transform (bit 6 of a segment's first byte): the encoder codes the
//   segment after converting, in each chunk by itself, the operand of each
//   E8 or E9 byte whose value lies in [-2^24, 2^24) (lzrmodel.h,
//   BranchTransform), with positions counted from the segment's start; the
//   decoder's window holds that form, and each chunk is converted back as
//   it leaves the decoder.
#include "lzr.h"

#include <cstring>
#include <new>

#include "lzrmodel.h"
#include "rangedec.h"

namespace {

constexpr std::uint32_t WINDOW_SLACK = 16; // block copies may write up to 7 bytes past a copy's end

} // namespace

struct LzrDecoder::State {
    lzr::Model model;
    lzr::Context context;
    std::uint32_t pos = 0;    // bytes of the segment decoded
    bool transformed = false; // bit 6 of its first byte
    bool failed = false;      // a bad stream since the segment started
    unsigned chunks = 0;      // decoded in this segment
    std::uint32_t chunkStart[LZR_SEGMENT_CHUNKS] = {};
    bool inPlace[LZR_SEGMENT_CHUNKS] = {}; // decoded without `out`: converted back by Finish
    unsigned char window[LZR_WINDOW + WINDOW_SLACK];
};

LzrChunkHead LzrReadChunkHead(const unsigned char* stored, std::uint32_t storedLength)
{
    LzrChunkHead head;
    if (storedLength < 1)
        return head;
    const unsigned b = stored[0];
    if (b == 0) {
        head.sound = true;
        return head;
    }
    if ((b & 0x80) == 0 || (b & 0x38) != 0)
        return head;
    head.sound = true;
    head.starts = true;
    head.chunks = (b & 7u) + 1;
    return head;
}

std::unique_ptr<LzrDecoder> LzrDecoder::TryCreate()
{
    State* state = new (std::nothrow) State;
    if (!state)
        return nullptr;
    std::unique_ptr<LzrDecoder> decoder(new (std::nothrow) LzrDecoder(state));
    if (!decoder)
        delete state;
    return decoder;
}

LzrDecoder::~LzrDecoder()
{
    delete state;
}

namespace {

using namespace lzr;
using delta::RangeDecoder;

// The chunk's ops into the window from `pos` to `end`: false on a bad stream.
bool DecodeOps(RangeDecoder& rc, Model& m, Context& x, unsigned char* w, std::uint32_t pos, std::uint32_t end)
{
    unsigned state = x.state;
    std::uint32_t rep0 = x.reps[0], rep1 = x.reps[1], rep2 = x.reps[2], rep3 = x.reps[3];
    bool sound = true;
    while (pos < end) {
        const unsigned posState = pos & (POS_STATES - 1);
        if (!rc.Bit(m.isMatch[state][posState], 0)) {
            Prob* probs = m.literal[pos ? w[pos - 1] >> 5 : 0];
            w[pos] = static_cast<unsigned char>(LastWasLiteral(state) ? CodeLiteral(rc, probs, 0)
                                                                      : CodeMatchedLiteral(rc, probs, w[pos - rep0 - 1], 0));
            ++pos;
            state = AfterLiteral(state);
            continue;
        }
        unsigned length = 1;
        if (!rc.Bit(m.isRep[state], 0)) {
            length = CodeLength(rc, m.matchLength, posState, 0);
            const std::uint32_t d = CodeDistance(rc, m, length, 0);
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            rep0 = d;
            state = AfterMatch(state);
        } else if (!rc.Bit(m.isRepG0[state], 0)) {
            if (!rc.Bit(m.isRep0Long[state][posState], 0)) {
                state = AfterShortRep(state);
            } else {
                length = CodeLength(rc, m.repLength, posState, 0);
                state = AfterRep(state);
            }
        } else {
            std::uint32_t d;
            if (!rc.Bit(m.isRepG1[state], 0)) {
                d = rep1;
            } else {
                if (!rc.Bit(m.isRepG2[state], 0)) {
                    d = rep2;
                } else {
                    d = rep3;
                    rep3 = rep2;
                }
                rep2 = rep1;
            }
            rep1 = rep0;
            rep0 = d;
            length = CodeLength(rc, m.repLength, posState, 0);
            state = AfterRep(state);
        }
        if (rep0 >= pos || length > end - pos) {
            sound = false;
            break;
        }
        const unsigned char* from = w + pos - rep0 - 1;
        unsigned char* to = w + pos;
        if (rep0 >= 7) {
            for (unsigned i = 0; i < length; i += 8)
                std::memcpy(to + i, from + i, 8);
        } else {
            for (unsigned i = 0; i < length; ++i)
                to[i] = from[i];
        }
        pos += length;
    }
    x.state = state;
    x.reps[0] = rep0;
    x.reps[1] = rep1;
    x.reps[2] = rep2;
    x.reps[3] = rep3;
    return sound;
}

} // namespace

LzrStatus LzrDecoder::DecodeChunk(const unsigned char* stored, std::uint32_t storedLength, std::uint32_t plainLength,
                                  unsigned char* out)
{
    const LzrChunkHead head = LzrReadChunkHead(stored, storedLength);
    if (head.starts) {
        state->model.Reset();
        state->context = lzr::Context{};
        state->pos = 0;
        state->chunks = 0;
        state->failed = false;
        state->transformed = (stored[0] & 0x40) != 0;
        chunksLeft = head.chunks;
    }
    if (!head.sound || chunksLeft == 0 || state->failed || plainLength == 0 || plainLength > LZR_CHUNK_MAX) {
        state->failed = true;
        chunksLeft = 0;
        return LZR_BAD_STREAM;
    }
    const std::uint32_t start = state->pos;
    delta::RangeDecoder rc(stored + 1, storedLength - 1);
    if (!DecodeOps(rc, state->model, state->context, state->window, start, start + plainLength) || !rc.EndedExactly()) {
        state->failed = true;
        chunksLeft = 0;
        return LZR_BAD_STREAM;
    }
    state->pos = start + plainLength;
    state->chunkStart[state->chunks] = start;
    state->inPlace[state->chunks] = out == nullptr;
    ++state->chunks;
    --chunksLeft;
    if (out) {
        std::memcpy(out, state->window + start, plainLength);
        if (state->transformed)
            lzr::BranchTransform(out, plainLength, start, false);
    }
    return LZR_OK;
}

const unsigned char* LzrDecoder::Finish()
{
    if (chunksLeft != 0 || state->failed || state->chunks == 0)
        return nullptr;
    if (state->transformed) {
        for (unsigned i = 0; i < state->chunks; ++i) {
            if (!state->inPlace[i])
                continue;
            const std::uint32_t end = i + 1 < state->chunks ? state->chunkStart[i + 1] : state->pos;
            lzr::BranchTransform(state->window + state->chunkStart[i], end - state->chunkStart[i], state->chunkStart[i], false);
        }
    }
    state->failed = true; // the window is plain now: no chunk may continue from it
    return state->window;
}
