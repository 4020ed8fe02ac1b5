// Codec throughput next to its peers, on the same chunks in one run:
//   expand/*    LzwExpand, zlib inflate (raw deflate, level 6), memcpy
//   compress/*  LzwCompress, zlib deflate level 6
//   crc32/*     Crc32Update, zlib crc32
// Usage: bench_codec [benchmark flags] FILE...
// Every figure is bytes of plain data per second. The expand figures use
// the chunks the package would store compressed (LZW stream shorter than
// the chunk); the others use every chunk.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "corpus.h"
#include "crc32.h"
#include "lzw.h"

namespace {

// One chunk in its three forms, so that the expanders work on the same data. plain points into
// Corpus::chunks and is valid only while that vector does not reallocate.
struct Packed {
    const Chunk* plain;
    Chunk lzw;
    Chunk deflated;
};

struct Corpus {
    std::vector<Chunk> chunks;
    std::vector<Packed> packed;  // the chunks that LZW makes smaller
    // Plain bytes handled in one pass: allBytes for the compress and CRC figures, packedBytes for
    // the expand figures.
    std::size_t allBytes = 0;
    std::size_t packedBytes = 0;
};

// Filled by LoadCorpus before a benchmark runs, and just read from then on.
Corpus corpus;

Chunk Deflate(const Chunk& plain)
{
    // The negative window size asks for raw deflate with a 32 KB window, without header or
    // checksum; ExpandZlib must pass the same -15.
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // With room for the worst case, a single Z_FINISH call completes the stream; the buffer is
    // then trimmed to the bytes written.
    Chunk out(deflateBound(&z, plain.size()));
    z.next_in = const_cast<Bytef*>(plain.data());
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

bool LoadCorpus(int argc, char** argv)
{
    // Expects the benchmark flags to be gone from argv already, since whatever is left is opened
    // as a file.
    for (int i = 1; i < argc; ++i) {
        std::vector<std::uint8_t> bytes;
        if (!ReadWholeFile(argv[i], bytes))
            return false;
        // The files are all cut before the loop below takes addresses of chunks; adding chunks
        // later could leave Packed::plain dangling.
        CutIntoChunks(bytes, corpus.chunks);
    }
    if (corpus.chunks.empty()) {
        std::fprintf(stderr, "usage: %s [benchmark flags] FILE...\n", argv[0]);
        return false;
    }
    std::size_t lzwStored = 0, lzwRaw = 0, deflatedBytes = 0;
    Chunk stream(CHUNK_BYTES), back(CHUNK_BYTES);
    LzwWorkArea area;
    for (const Chunk& chunk : corpus.chunks) {
        const ULONG n = static_cast<ULONG>(chunk.size());
        corpus.allBytes += n;
        deflatedBytes += Deflate(chunk).size();
        const ULONG length = LzwCompress(chunk.data(), n, stream.data(), CHUNK_BYTES, area);
        // The two sums treat growth differently. For n = 1000 and a length of 1100 that is within
        // CHUNK_BYTES, lzwRaw gains 1100 and lzwStored 1000; a length above CHUNK_BYTES counts as
        // n in both.
        lzwRaw += length <= CHUNK_BYTES ? length : n;
        lzwStored += length < n ? length : n;
        // A stream as long as its chunk saves nothing, so a tie is left out of the expand set too.
        if (length >= n)
            continue;
        // Checked here, outside the timing, because the benchmarks do not look at what they
        // produce.
        if (LzwExpand(stream.data(), length, back.data(), CHUNK_BYTES, area) != n ||
            std::memcmp(back.data(), chunk.data(), n) != 0) {
            std::fprintf(stderr, "round trip failed\n");
            return false;
        }
        // stream is reused for the next chunk, so just its first length bytes are copied out.
        corpus.packed.push_back({&chunk, Chunk(stream.begin(), stream.begin() + length), Deflate(chunk)});
        corpus.packedBytes += n;
    }
    std::fprintf(stderr,
                 "corpus: %zu bytes in %zu chunks, %zu of them stored compressed\n"
                 "sizes: lzw as stored %zu (%.4f), lzw streams %zu, deflate-6 chunks %zu (%.4f)\n",
                 corpus.allBytes, corpus.chunks.size(), corpus.packed.size(), lzwStored,
                 double(lzwStored) / double(corpus.allBytes), lzwRaw, deflatedBytes,
                 double(deflatedBytes) / double(corpus.allBytes));
    return true;
}

void ExpandLzw(benchmark::State& state)
{
    // The target and work area are made before the timed loop, which keeps their allocation out of
    // the figure.
    Chunk target(CHUNK_BYTES);
    LzwWorkArea area;
    for (auto _ : state)
        for (const Packed& p : corpus.packed)
            benchmark::DoNotOptimize(
                LzwExpand(p.lzw.data(), static_cast<ULONG>(p.lzw.size()), target.data(), CHUNK_BYTES, area));
    // Counts plain bytes, not compressed ones: 10 passes over 3 MB of plain data give 30 MB
    // however small the streams are. This keeps the expanders comparable.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.packedBytes));
}

void ExpandZlib(benchmark::State& state)
{
    Chunk target(CHUNK_BYTES);
    z_stream z{};
    inflateInit2(&z, -15);
    for (auto _ : state)
        for (const Packed& p : corpus.packed) {
            // Resetting reuses the memory inflate has allocated, so setup is not timed per chunk.
            // Without it the next chunk would meet a stream that has already ended.
            inflateReset(&z);
            z.next_in = const_cast<Bytef*>(p.deflated.data());
            z.avail_in = static_cast<uInt>(p.deflated.size());
            z.next_out = target.data();
            z.avail_out = static_cast<uInt>(target.size());
            benchmark::DoNotOptimize(inflate(&z, Z_FINISH));
        }
    inflateEnd(&z);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.packedBytes));
}

// Copies the plain form of the chunks the other two expand, as a yardstick for merely moving the
// bytes.
void ExpandMemcpy(benchmark::State& state)
{
    Chunk target(CHUNK_BYTES);
    for (auto _ : state)
        for (const Packed& p : corpus.packed) {
            std::memcpy(target.data(), p.plain->data(), p.plain->size());
            // memcpy leaves no result worth keeping, so this makes the compiler treat the written
            // memory as used and not drop the copy.
            benchmark::ClobberMemory();
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.packedBytes));
}

// Takes the chunks that do not shrink as well, hence allBytes in the figure.
void CompressLzw(benchmark::State& state)
{
    Chunk target(CHUNK_BYTES);
    LzwWorkArea area;
    for (auto _ : state)
        for (const Chunk& c : corpus.chunks)
            benchmark::DoNotOptimize(
                LzwCompress(c.data(), static_cast<ULONG>(c.size()), target.data(), CHUNK_BYTES, area));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.allBytes));
}

void CompressZlib(benchmark::State& state)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the stream's settings, so it follows deflateInit2. Computed for
    // CHUNK_BYTES, it serves any chunk up to that size.
    Chunk target(deflateBound(&z, CHUNK_BYTES));
    for (auto _ : state)
        for (const Chunk& c : corpus.chunks) {
            // Starts a new stream with the same level and memory, so chunks are compressed
            // independently, as in CompressLzw.
            deflateReset(&z);
            z.next_in = const_cast<Bytef*>(c.data());
            z.avail_in = static_cast<uInt>(c.size());
            z.next_out = target.data();
            z.avail_out = static_cast<uInt>(target.size());
            benchmark::DoNotOptimize(deflate(&z, Z_FINISH));
        }
    deflateEnd(&z);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.allBytes));
}

void CrcOurs(benchmark::State& state)
{
    for (auto _ : state) {
        // Starts again at 0 in each pass and runs on from chunk to chunk, giving one CRC over the
        // chunks in order, as CrcZlib does.
        ULONG crc = 0;
        for (const Chunk& c : corpus.chunks)
            crc = Crc32Update(c.data(), static_cast<ULONG>(c.size()), crc);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.allBytes));
}

void CrcZlib(benchmark::State& state)
{
    for (auto _ : state) {
        uLong crc = 0;
        for (const Chunk& c : corpus.chunks)
            crc = crc32(crc, c.data(), static_cast<uInt>(c.size()));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.allBytes));
}

// Compares the final values of two running CRCs, which also tests that Crc32Update continues
// correctly from an earlier result.
bool SameCrcAsZlib()
{
    ULONG ours = 0;
    uLong theirs = 0;
    for (const Chunk& c : corpus.chunks) {
        ours = Crc32Update(c.data(), static_cast<ULONG>(c.size()), ours);
        theirs = crc32(theirs, c.data(), static_cast<uInt>(c.size()));
    }
    return ours == theirs;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come first: it takes the flags it knows out of argc and argv, leaving the file names
    // for LoadCorpus.
    benchmark::Initialize(&argc, argv);
    if (!LoadCorpus(argc, argv))
        return 1;
    // Needs the loaded corpus, and stops the run before timing two functions that do not compute
    // the same thing.
    if (!SameCrcAsZlib()) {
        std::fprintf(stderr, "CRC-32 differs from zlib's\n");
        return 1;
    }
    // The unit affects how times are shown; the throughput comes from the byte counts set in the
    // functions.
    benchmark::RegisterBenchmark("expand/lzw", ExpandLzw)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("expand/zlib_inflate", ExpandZlib)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("expand/memcpy", ExpandMemcpy)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("compress/lzw", CompressLzw)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("compress/zlib_deflate6", CompressZlib)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("crc32/ours", CrcOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("crc32/zlib", CrcZlib)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
