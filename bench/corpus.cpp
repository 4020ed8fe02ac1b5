/*
 * Loads a file whole by measuring it first, then copies its bytes into chunks that own their data
 * and do not refer back to the buffer.
 */
#include "corpus.h"

#include <cstdio>

bool ReadWholeFile(const std::string& name, std::vector<std::uint8_t>& bytes)
{
    std::FILE* file = std::fopen(name.c_str(), "rb");
    bool ok = file != nullptr && std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(size));
        // An empty file succeeds: zero bytes are asked for and zero are read.
        ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    if (file)
        std::fclose(file);
    if (!ok)
        std::fprintf(stderr, "cannot read %s\n", name.c_str());
    return ok;
}

void CutIntoChunks(const std::vector<std::uint8_t>& bytes, std::vector<Chunk>& chunks)
{
    for (std::size_t at = 0; at < bytes.size(); at += CHUNK_BYTES) {
        // 300000 bytes give chunks of 131072, 131072 and 37856; empty input adds none.
        const std::size_t n = bytes.size() - at < CHUNK_BYTES ? bytes.size() - at : CHUNK_BYTES;
        chunks.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
}
