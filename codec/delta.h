// The decoder of the delta streams: a changed file stored as its differences
// from its old version (the "base"), chunk after chunk. Two streams: the
// first (delta.cpp describes it), still read, and stream 2 (delta2.cpp),
// which the writer makes. The encoders are deltaenc.h, in a library of its
// own that the updater does not link.
#ifndef DELTA_H
#define DELTA_H

#include <cstdint>
#include <memory>

constexpr std::uint32_t DELTA_MAX_PLAIN = 0x20000;   // plain bytes one chunk yields, at most (the package's CHUNK_SIZE)
constexpr std::uint32_t DELTA_MAX_STORED = 0x20000;  // stored bytes of one chunk, at most

// Random reads of the file a delta applies to (its "base"). false on a read error.
class DeltaBase {
public:
    virtual ~DeltaBase() = default;
    virtual bool Read(std::uint64_t offset, void* into, std::uint32_t length) = 0;
};

enum DeltaStatus { DELTA_OK = 0, DELTA_BAD_STREAM, DELTA_BASE_READ_ERROR };

// Decodes the chunks of delta streams. Every chunk decodes alone, given its base (its models start afresh), so
// one decoder may take a file's chunks in any order, and several decoders may take one file's chunks at once,
// each on its own thread. Holds the models of one chunk and a bounded cache of the base (the base is never read
// whole: the updater applies deltas to 100 MB files in a 32-bit process, a decoder on each of its workers, and
// must stay far under 64 MB in all).
//
// About 1.7 MB (1.2 MB of models and a 512 KiB cache of the base), whatever the sizes, on every build.
class DeltaDecoder {
public:
    static std::unique_ptr<DeltaDecoder> TryCreate(); // nullptr when its memory cannot be had; never throws
    ~DeltaDecoder();
    DeltaDecoder(const DeltaDecoder&) = delete;
    DeltaDecoder& operator=(const DeltaDecoder&) = delete;

    // The chunks that follow apply to a base of baseSize bytes (another file than before: the cache is dropped).
    void Begin(std::uint64_t baseSize);
    // One chunk: `stored` bytes must yield exactly `plainLength` bytes into `out`. Any stream that does
    // not (bad bytes, a copy outside the base, too few or too many bytes) is DELTA_BAD_STREAM; never reads or
    // writes outside its buffers, whatever the bytes (a stream that would need bytes past its end is bad).
    DeltaStatus DecodeChunk(const unsigned char* stored, std::uint32_t storedLength,
                            unsigned char* out, std::uint32_t plainLength, DeltaBase& base);

    // One piece of a chunk of stream 2 that yields `plainLength` bytes: its bytes [at, at + length) into
    // `out`. A coded chunk yields at most DELTA_MAX_PLAIN bytes and is taken whole (at 0, length
    // plainLength); a run chunk (a copy of the base) yields any number, in pieces of any size taken in any
    // order. Anything else is DELTA_BAD_STREAM, with the same promises as DecodeChunk.
    DeltaStatus DecodeChunk2(const unsigned char* stored, std::uint32_t storedLength, std::uint64_t plainLength,
                             std::uint64_t at, unsigned char* out, std::uint32_t length, DeltaBase& base);

    struct State;  // delta.cpp

private:
    explicit DeltaDecoder(State* own) : state(own) {}

    State* state;
};

#endif
