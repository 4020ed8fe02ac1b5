// qndelta: the delta codec (stream 2, which packages carry) on whole files,
// for scripts/bench-delta.sh.
//
//   qndelta encode BASE TARGET DELTA   writes the chunks of TARGET against BASE
//   qndelta decode BASE DELTA OUT [N]  writes the target back, chunk i by
//                                      decoder i mod N (5: the apply's), to
//                                      count the bytes its decoders read
//
// DELTA is this tool's own container: per chunk its plain length and stored
// length (32 bits each, little-endian), then the stored bytes; the 8 bytes of
// each chunk stand for the chunk header a package gives it. Each command
// prints one line: "encode|decode <delta bytes> <plain bytes> <seconds>",
// decode then the bytes it read of the base.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bclle.h"
#include "delta.h"
#include "deltaenc.h"

namespace {

bool ReadFile(const char* name, std::vector<unsigned char>& bytes)
{
    std::FILE* f = std::fopen(name, "rb");
    if (!f)
        return false;
    bytes.clear();
    unsigned char block[1 << 16];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        bytes.insert(bytes.end(), block, block + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteFile(const char* name, const std::vector<unsigned char>& bytes)
{
    std::FILE* f = std::fopen(name, "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The base read from its file as the updater reads it: at random offsets.
class FileBase : public DeltaBase {
public:
    explicit FileBase(std::FILE* file) : f(file) {}
    bool Read(std::uint64_t offset, void* into, std::uint32_t length) override
    {
        read += length;
        return fseeko(f, off_t(offset), SEEK_SET) == 0 && std::fread(into, 1, length, f) == length;
    }

    std::uint64_t read = 0;

private:
    std::FILE* f;
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int Encode(const char* baseName, const char* targetName, const char* deltaName)
{
    std::vector<unsigned char> base, target;
    if (!ReadFile(baseName, base) || !ReadFile(targetName, target)) {
        std::fprintf(stderr, "qndelta: cannot read the inputs\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<DeltaChunk> chunks;
    if (!DeltaEncode2(base.data(), base.size(), target.data(), target.size(), chunks)) {
        std::fprintf(stderr, "qndelta: the encoder refused the inputs\n");
        return 1;
    }
    const double seconds = Seconds(start);
    std::vector<unsigned char> out;
    for (const DeltaChunk& chunk : chunks) {
        unsigned char header[8];
        BCL_Put32(header, chunk.plainLength);
        BCL_Put32(header + 4, std::uint32_t(chunk.stored.size()));
        out.insert(out.end(), header, header + 8);
        out.insert(out.end(), chunk.stored.begin(), chunk.stored.end());
    }
    if (!WriteFile(deltaName, out)) {
        std::fprintf(stderr, "qndelta: cannot write %s\n", deltaName);
        return 1;
    }
    std::printf("encode %zu %zu %.3f\n", out.size(), target.size(), seconds);
    return 0;
}

// Writes each chunk as it is made: the process then holds the delta, one
// chunk and the decoder, so that its peak memory shows the decoder's.
int Decode(const char* baseName, const char* deltaName, const char* outName, unsigned decoderCount)
{
    std::vector<unsigned char> delta;
    std::FILE* baseFile = std::fopen(baseName, "rb");
    if (!baseFile || !ReadFile(deltaName, delta)) {
        std::fprintf(stderr, "qndelta: cannot read the inputs\n");
        return 1;
    }
    std::FILE* outFile = std::fopen(outName, "wb");
    if (!outFile) {
        std::fprintf(stderr, "qndelta: cannot write %s\n", outName);
        return 1;
    }
    fseeko(baseFile, 0, SEEK_END);
    const std::uint64_t baseSize = std::uint64_t(ftello(baseFile));
    FileBase base(baseFile);
    std::vector<std::unique_ptr<DeltaDecoder>> decoders;
    for (unsigned i = 0; i < decoderCount; ++i) {
        decoders.push_back(DeltaDecoder::TryCreate());
        if (!decoders.back())
            return 1;
        decoders.back()->Begin(baseSize);
    }
    const auto start = std::chrono::steady_clock::now();
    std::size_t chunkIndex = 0;
    std::vector<unsigned char> chunk(DELTA_MAX_PLAIN);
    std::uint64_t made = 0;
    std::size_t at = 0;
    while (at < delta.size()) {
        if (delta.size() - at < 8)
            break;
        const std::uint32_t plain = BCL_Get32(&delta[at]);
        const std::uint32_t stored = BCL_Get32(&delta[at + 4]);
        at += 8;
        if (stored > delta.size() - at)
            break;
        // A run chunk comes in pieces, as the apply takes it.
        DeltaDecoder* decoder = decoders[chunkIndex++ % decoders.size()].get();
        for (std::uint32_t done = 0; done < plain;) {
            const std::uint32_t piece = std::min<std::uint32_t>(DELTA_MAX_PLAIN, plain - done);
            const DeltaStatus status = decoder->DecodeChunk2(&delta[at], stored, plain, done, chunk.data(), piece, base);
            if (status != DELTA_OK) {
                std::fprintf(stderr, "qndelta: chunk at %zu: %s\n", at - 8,
                             status == DELTA_BAD_STREAM ? "bad stream" : "base read error");
                return 1;
            }
            if (std::fwrite(chunk.data(), 1, piece, outFile) != piece) {
                std::fprintf(stderr, "qndelta: cannot write %s\n", outName);
                return 1;
            }
            done += piece;
        }
        made += plain;
        at += stored;
    }
    const bool written = std::fclose(outFile) == 0;
    const double seconds = Seconds(start);
    std::fclose(baseFile);
    if (at != delta.size()) {
        std::fprintf(stderr, "qndelta: %s is damaged\n", deltaName);
        return 1;
    }
    if (!written) {
        std::fprintf(stderr, "qndelta: cannot write %s\n", outName);
        return 1;
    }
    std::printf("decode %zu %llu %.3f %llu\n", delta.size(), static_cast<unsigned long long>(made), seconds,
                static_cast<unsigned long long>(base.read));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "encode") == 0)
        return Encode(argv[2], argv[3], argv[4]);
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "decode") == 0) {
        const int decoders = argc == 6 ? std::atoi(argv[5]) : 1;
        if (decoders >= 1 && decoders <= 16)
            return Decode(argv[2], argv[3], argv[4], unsigned(decoders));
    }
    std::fprintf(stderr, "usage: qndelta encode BASE TARGET DELTA | decode BASE DELTA OUT [DECODERS]\n");
    return 2;
}
