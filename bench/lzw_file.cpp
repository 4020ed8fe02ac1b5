// Compresses one whole file chunk by chunk, as the package writer does, and
// writes each chunk's data as the package would store it (the stream when it
// is shorter, else the chunk itself) to standard output. Used to time the
// codec as a whole process next to other compressors.
#include <cstdio>

#include "corpus.h"
#include "lzw.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE > OUTPUT\n", argv[0]);
        return 2;
    }
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(argv[1], bytes))
        return 1;

    std::vector<std::uint8_t> stream(CHUNK_BYTES);
    LzwWorkArea area;
    for (std::size_t at = 0; at < bytes.size(); at += CHUNK_BYTES) {
        const std::size_t n = bytes.size() - at < CHUNK_BYTES ? bytes.size() - at : CHUNK_BYTES;
        const std::uint8_t* chunk = bytes.data() + at;
        const ULONG length = LzwCompress(chunk, static_cast<ULONG>(n), stream.data(), CHUNK_BYTES, area);
        const bool keep = length < n;
        if (std::fwrite(keep ? stream.data() : chunk, 1, keep ? length : n, stdout) != (keep ? length : n))
            return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
