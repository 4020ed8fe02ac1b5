// Checking and decoding one chunk of an entry.
#ifndef PATCHCHUNK_H
#define PATCHCHUNK_H

#include "bcltypes.h"
#include "lzr.h"
#include "lzw.h"
#include "patchfmt.h"

// Why a chunk cannot be used. Any fault ends the package where it stands:
// the next chunk header's position is no longer known.
enum PATCH_CHUNK_FAULT {
    CHUNK_OK = 0,
    CHUNK_HEADER_CUT,      // the package ends inside the chunk header
    CHUNK_STORED_TOO_LONG, // storedLength over CHUNK_SIZE
    CHUNK_PLAIN_TOO_LONG,  // plainLength over CHUNK_SIZE
    CHUNK_BAD_METHOD,      // no method of a package
    CHUNK_LENGTHS_DIFFER,  // a stored chunk whose two lengths differ
    CHUNK_LZW_ONE_SIDED,   // LZW or LZR with data but no plain bytes, or plain bytes but no data
    CHUNK_DATA_CUT,        // the package ends inside the chunk data
    CHUNK_BAD_STREAM,      // LZW data that does not expand to plainLength bytes
    CHUNK_READ_ERROR,      // the package's bytes could not be read (the source failed)
    CHUNK_BAD_SHAPE,       // a delta base, delta or removal chunk whose lengths break its method's rule
};

const char* QueryChunkFaultText(PATCH_CHUNK_FAULT fault);

// The fault of a chunk header on its own, before its data is read.
PATCH_CHUNK_FAULT CheckChunkHeader(const ChunkHeader& chunk);

// Points `*plain` at the chunk's plainLength bytes: the stored data itself,
// or its expansion into `expanded` (CHUNK_SIZE bytes), made in `area`, or
// for an LZR chunk by `lzr`, which takes an entry's LZR chunks in order
// (without it, CHUNK_BAD_METHOD). A delta chunk, which needs its base, is
// CHUNK_BAD_METHOD here.
PATCH_CHUNK_FAULT DecodeChunk(const ChunkHeader& chunk, const unsigned char* data, unsigned char* expanded,
                              const unsigned char** plain, LzwWorkArea& area, LzrDecoder* lzr = nullptr);

#endif
