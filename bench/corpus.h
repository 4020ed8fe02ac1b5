// The benchmark corpus: files read whole and cut into 128 KiB chunks, the
// way the package stores them.
#ifndef BENCH_CORPUS_H
#define BENCH_CORPUS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t CHUNK_BYTES = 0x20000;

using Chunk = std::vector<std::uint8_t>;

// False (with a message on stderr) when a file cannot be read.
bool ReadWholeFile(const std::string& name, std::vector<std::uint8_t>& bytes);

// Appends the chunks of `bytes`; the last one may be shorter.
void CutIntoChunks(const std::vector<std::uint8_t>& bytes, std::vector<Chunk>& chunks);

#endif
