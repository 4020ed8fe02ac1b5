// The LZR codec on whole files (scripts/bench-method.sh): each file encoded
// as a package's chunks would be, decoded again on one thread and compared.
// Prints the plain and stored bytes and both times.
//   qnlzr [--no-branch] [--threads N] FILE...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lzr.h"
#include "lzrenc.h"

namespace {

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

// Options are parsed to the end before a file is opened, so a switch placed after a file name
// still applies to that file. The first file that fails to encode, decode or compare ends the run
// with status 1, and no totals are printed.
int main(int argc, char** argv)
{
    LzrOptions options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--no-branch"))
            options.branchTransform = false;
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            options.threads = unsigned(std::atoi(argv[++i]));
        else
            files.push_back(argv[i]);
    }
    std::unique_ptr<LzrDecoder> decoder = LzrDecoder::TryCreate();
    std::uint64_t plain = 0, stored = 0;
    double encode = 0, decode = 0;
    for (const std::string& name : files) {
        std::ifstream in(name, std::ios::binary);
        std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<LzrPiece> pieces;
        auto t0 = std::chrono::steady_clock::now();
        if (!LzrEncode(data.data(), data.size(), options, pieces)) {
            std::fprintf(stderr, "%s: no memory\n", name.c_str());
            return 1;
        }
        // Taken before the output buffer is allocated, so the decode time includes zero-filling it
        // and copying the raw pieces.
        auto t1 = std::chrono::steady_clock::now();
        std::vector<unsigned char> out(data.size());
        std::size_t at = 0;
        for (const LzrPiece& piece : pieces) {
            // Each piece counts 10 bytes on top of its data: three pieces add 30 to the stored
            // total.
            stored += 10 + (piece.raw ? piece.plainLength : piece.stored.size());
            if (piece.raw)
                std::memcpy(out.data() + at, data.data() + at, piece.plainLength);
            else if (decoder->DecodeChunk(piece.stored.data(), std::uint32_t(piece.stored.size()), piece.plainLength,
                                          out.data() + at) != LZR_OK) {
                std::fprintf(stderr, "%s: chunk at %zu does not decode\n", name.c_str(), at);
                return 1;
            }
            at += piece.plainLength;
        }
        auto t2 = std::chrono::steady_clock::now();
        // The output starts as zeros, so pieces that stop short of a zero-filled tail would still
        // compare equal; the check of the position catches that.
        if (at != data.size() || out != data) {
            std::size_t first = 0;
            while (first < data.size() && first < out.size() && out[first] == data[first])
                ++first;
            std::fprintf(stderr, "%s: decodes to other bytes from %zu on\n", name.c_str(), first);
            return 1;
        }
        plain += data.size();
        encode += Seconds(t1 - t0);
        decode += Seconds(t2 - t1);
    }
    // MB is 10^6 bytes: 2,000,000 plain bytes decoded in 0.5 s print 4.0 MB/s. The substitutes 1
    // and 1e-9 avoid dividing by zero when nothing was read or timed.
    std::printf("plain %llu stored %llu ratio %.4f encode %.3f s decode %.3f s (%.1f MB/s)\n",
                (unsigned long long)plain, (unsigned long long)stored, double(stored) / double(plain ? plain : 1),
                encode, decode, double(plain) / 1e6 / (decode > 0 ? decode : 1e-9));
    return 0;
}
