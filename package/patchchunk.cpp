#include "patchchunk.h"

const char* QueryChunkFaultText(PATCH_CHUNK_FAULT fault)
{
    switch (fault) {
    case CHUNK_OK: return "sound";
    case CHUNK_HEADER_CUT: return "the package ends inside a chunk header";
    case CHUNK_STORED_TOO_LONG: return "stored length over 131072 bytes";
    case CHUNK_PLAIN_TOO_LONG: return "plain length over 131072 bytes (and not a delta run)";
    case CHUNK_BAD_METHOD: return "unknown compression method";
    case CHUNK_LENGTHS_DIFFER: return "stored chunk whose two lengths differ";
    case CHUNK_LZW_ONE_SIDED: return "compressed chunk with data but no plain bytes, or the reverse";
    case CHUNK_DATA_CUT: return "the package ends inside chunk data";
    case CHUNK_BAD_STREAM: return "compressed data does not expand to the stated length";
    case CHUNK_READ_ERROR: return "the package cannot be read here (a read error)";
    case CHUNK_BAD_SHAPE: return "delta or removal chunk whose lengths break its method's rule";
    }
    return "unknown fault";
}

PATCH_CHUNK_FAULT CheckChunkHeader(const ChunkHeader& chunk)
{
    if (chunk.storedLength > CHUNK_SIZE)
        return CHUNK_STORED_TOO_LONG;
    // The one method whose chunk may yield more than CHUNK_SIZE bytes (a run of its base), in pieces.
    if (chunk.method == METHOD_DELTA2)
        return chunk.storedLength > 0 && chunk.plainLength > 0 ? CHUNK_OK : CHUNK_BAD_SHAPE;
    if (chunk.plainLength > CHUNK_SIZE)
        return CHUNK_PLAIN_TOO_LONG;
    switch (chunk.method) {
    case METHOD_STORED:
    case METHOD_LZW:
        break;
    case METHOD_LZR:
        // Every LZR chunk yields bytes, and its stream has at least its first byte.
        return chunk.storedLength > 0 && chunk.plainLength > 0 ? CHUNK_OK : CHUNK_LZW_ONE_SIDED;
    case METHOD_DELTA_BASE:
        // Its 12 bytes, or those and the name of its base.
        return (chunk.storedLength == DELTA_BASE_SIZE
                || (chunk.storedLength > DELTA_BASE_SIZE + 2 && chunk.storedLength <= DELTA_BASE_NAMED_MAX))
                       && chunk.plainLength == 0
                   ? CHUNK_OK
                   : CHUNK_BAD_SHAPE;
    case METHOD_DELTA:
        return chunk.storedLength > 0 && chunk.plainLength > 0 ? CHUNK_OK : CHUNK_BAD_SHAPE;
    case METHOD_REMOVE:
        return chunk.storedLength == 0 && chunk.plainLength == 0 ? CHUNK_OK : CHUNK_BAD_SHAPE;
    default:
        return CHUNK_BAD_METHOD;
    }
    if (chunk.method == METHOD_STORED && chunk.storedLength != chunk.plainLength)
        return CHUNK_LENGTHS_DIFFER;
    // Such a chunk would never be expanded, or could never yield its bytes.
    if (chunk.method == METHOD_LZW && (chunk.storedLength == 0) != (chunk.plainLength == 0))
        return CHUNK_LZW_ONE_SIDED;
    return CHUNK_OK;
}

PATCH_CHUNK_FAULT DecodeChunk(const ChunkHeader& chunk, const unsigned char* data, unsigned char* expanded,
                              const unsigned char** plain, LzwWorkArea& area, LzrDecoder* lzr)
{
    *plain = data;
    if (chunk.method == METHOD_LZR) {
        if (!lzr)
            return CHUNK_BAD_METHOD;
        if (lzr->DecodeChunk(data, chunk.storedLength, chunk.plainLength, expanded) != LZR_OK)
            return CHUNK_BAD_STREAM;
        *plain = expanded;
        return CHUNK_OK;
    }
    // Delta chunks need their base (codec/delta.h); removals yield nothing.
    if (chunk.method != METHOD_STORED && chunk.method != METHOD_LZW)
        return chunk.plainLength == 0 ? CHUNK_OK : CHUNK_BAD_METHOD;
    if (chunk.method != METHOD_LZW || chunk.plainLength == 0)
        return CHUNK_OK;
    if (LzwExpand(data, chunk.storedLength, expanded, CHUNK_SIZE, area) != chunk.plainLength)
        return CHUNK_BAD_STREAM;
    *plain = expanded;
    return CHUNK_OK;
}
