// The decoder of the LZR stream: a file's bytes as LZ77 ops (literals and
// copies of earlier bytes) coded by the adaptive binary range coder of the
// delta stream, in segments of up to eight chunks that each decode alone,
// a window over the segment's earlier chunks. lzr.cpp describes the stream;
// the encoder is lzrenc.h, in a library of its own that the updater does
// not link.
#ifndef LZR_H
#define LZR_H

#include <cstdint>
#include <memory>

constexpr std::uint32_t LZR_CHUNK_MAX = 0x20000;                    // plain bytes of one chunk (CHUNK_SIZE)
constexpr std::uint32_t LZR_SEGMENT_CHUNKS = 8;                     // chunks of one segment, at most
constexpr std::uint32_t LZR_WINDOW = LZR_SEGMENT_CHUNKS * LZR_CHUNK_MAX; // 1 MiB: a segment's plain bytes

enum LzrStatus { LZR_OK = 0, LZR_BAD_STREAM };

// What a chunk's first byte says of it, before it is decoded: whether it
// starts a segment and, if so, how many chunks the segment has (1 to
// LZR_SEGMENT_CHUNKS). `sound` is false for a byte no encoder writes (or
// no byte at all).
struct LzrChunkHead {
    bool sound = false;
    bool starts = false;
    unsigned chunks = 0;
};
LzrChunkHead LzrReadChunkHead(const unsigned char* stored, std::uint32_t storedLength);

// Decodes the chunks of LZR segments in order. Holds one segment's window
// (1 MiB) and its models (about 40 KB): 1.1 MB whatever the file's size, on
// every build. Never reads or writes outside its buffers, whatever the bytes.
class LzrDecoder {
public:
    static std::unique_ptr<LzrDecoder> TryCreate(); // nullptr when its memory cannot be had; never throws
    ~LzrDecoder();
    LzrDecoder(const LzrDecoder&) = delete;
    LzrDecoder& operator=(const LzrDecoder&) = delete;

    // The next chunk of the segment under way, or the first of a new one:
    // `stored` must yield exactly `plainLength` bytes (1 to LZR_CHUNK_MAX).
    // With `out` (plainLength bytes), the chunk's plain bytes are written
    // there. Without it they stay in the window, in the form the chunks
    // after them copy from, until Finish. Any stream that does not decode
    // exactly (a bad byte, a copy from before the segment, a chunk that
    // continues no segment or one too many) is LZR_BAD_STREAM, and so is
    // every chunk after it until a segment starts.
    LzrStatus DecodeChunk(const unsigned char* stored, std::uint32_t storedLength, std::uint32_t plainLength,
                          unsigned char* out);
    // Chunks the segment under way still needs (0 once it is complete).
    unsigned ChunksLeft() const { return chunksLeft; }
    // Once the segment is complete, its plain bytes in place: the window
    // from its first byte (chunks decoded without `out`); valid until the
    // next chunk is decoded.
    const unsigned char* Finish();

    struct State; // lzr.cpp

private:
    explicit LzrDecoder(State* own) : state(own) {}

    State* state;
    unsigned chunksLeft = 0;
};

#endif
