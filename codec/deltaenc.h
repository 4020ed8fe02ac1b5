// The encoder of the delta stream (delta.cpp describes it), for patchtool
// only: it lives in the library codec_delta_encoder, which the updater does
// not link.
//
// Memory beside the two inputs: about 7.5 bytes per base byte at its peak
// (the suffix array and the sort's own arrays), 4 once the array is made,
// plus the ops (24 bytes per op), the models (1.1 MB) and the chunks it
// returns.
#ifndef DELTAENC_H
#define DELTAENC_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "delta.h"

struct DeltaChunk { std::uint32_t plainLength = 0; std::vector<unsigned char> stored; };

// The largest base the encoder indexes (its suffix array holds 32-bit
// signed positions); a larger one is refused.
constexpr std::size_t DELTA_MAX_BASE = 0x7FFFFFFE;

// Encodes `target` against `base` in chunks of at most DELTA_MAX_PLAIN plain and DELTA_MAX_STORED stored bytes
// (the encoder chooses where chunks end). Deterministic: the same bytes on every build, host, bitness and run.
// false when its memory cannot be had. Each chunk decodes alone (delta.cpp).
// An empty target gives no chunks. Also false for a base above DELTA_MAX_BASE.
bool DeltaEncode(const unsigned char* base, std::size_t baseSize, const unsigned char* target,
                 std::size_t targetSize, std::vector<DeltaChunk>& chunks);

// The same for delta stream 2 (delta2.cpp), which the writer makes: a chunk's plainLength may exceed
// DELTA_MAX_PLAIN where it is a run (a copy of the base), and a coded chunk may predict the references of
// x86 or x64 code. Its suffix array stays while the chunks are coded: about 7.5 bytes per base byte at the
// peak, as above.
bool DeltaEncode2(const unsigned char* base, std::size_t baseSize, const unsigned char* target,
                  std::size_t targetSize, std::vector<DeltaChunk>& chunks);

#endif
