// The encoder of the LZR stream (lzr.cpp describes it), for patchtool
// only: it lives in the library codec_lzr_encoder, which the updater does
// not link.
//
// Memory: about 6 MB a thread (the match finder's tables over one segment,
// the parser's nodes), beside the input and the chunks it returns.
#ifndef LZRENC_H
#define LZRENC_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lzr.h"

// One chunk as the encoder leaves it: an LZR chunk (`raw` false) or, where
// the LZR stream would not be smaller than the plain bytes, the plain bytes
// as they are (`raw`, stored is empty), which ends the segment before it.
struct LzrPiece {
    std::uint32_t plainLength = 0;
    bool raw = false;
    std::vector<unsigned char> stored;
};

struct LzrOptions {
    bool branchTransform = true; // convert E8/E9 operands where a segment has enough of them
    unsigned threads = 1;        // segments encoded at once (the bytes do not depend on it)
};

// Encodes `size` bytes (the next part of a file, starting at a chunk
// boundary of it) as chunks of LZR_CHUNK_MAX plain bytes (the last one
// shorter), in segments of up to LZR_SEGMENT_CHUNKS chunks counted from
// `data`. Deterministic: the same bytes on every build, host, bitness,
// thread count and run. false when its memory cannot be had.
bool LzrEncode(const unsigned char* data, std::size_t size, const LzrOptions& options, std::vector<LzrPiece>& pieces);

#endif
