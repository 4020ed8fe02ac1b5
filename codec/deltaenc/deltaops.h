// The ops of a delta: where the target's add regions lie in the base and
// which bytes are extra, found with the base's suffix array.
#ifndef DELTAENC_DELTAOPS_H
#define DELTAENC_DELTAOPS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace delta {

// `add` target bytes made from base bytes at `from` (plus differences),
// then `extra` target bytes as they are.
struct Op {
    std::uint64_t from = 0;
    std::uint64_t add = 0;
    std::uint64_t extra = 0;
};

// The longest match of `key` among the base's suffixes (`sa` not empty).
struct Match {
    std::size_t length = 0;
    std::size_t from = 0;
};
Match LongestMatch(const unsigned char* base, std::size_t baseSize, const std::vector<std::int32_t>& sa,
                   const unsigned char* key, std::size_t keySize);

// Ops that make the whole target, in order (none for an empty target). The
// add regions are approximate matches: each extends an exact match found
// in the suffix array while more than half of its bytes agree, as in the
// published bsdiff method. `sa` is the base's suffix array (empty for an
// empty base).
std::vector<Op> FindOps(const unsigned char* base, std::size_t baseSize, const std::vector<std::int32_t>& sa,
                        const unsigned char* target, std::size_t targetSize);

} // namespace delta

#endif
