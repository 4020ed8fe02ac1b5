// The suffix array of a byte string, by induced sorting (SA-IS: linear time,
// deterministic; a suffix array is unique, so every build gets the same).
#ifndef DELTAENC_SAIS_H
#define DELTAENC_SAIS_H

#include <cstdint>
#include <vector>

namespace delta {

// The start of every suffix of text[0, size) in increasing order of the
// suffixes (a suffix before every longer one it begins). size < 2^31 - 1.
// About 7 bytes per text byte while sorting, 4 after; std::bad_alloc when
// they cannot be had.
std::vector<std::int32_t> SuffixArray(const unsigned char* text, std::int32_t size);

} // namespace delta

#endif
