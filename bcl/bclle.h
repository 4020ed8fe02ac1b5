// Little-endian fields of stored formats, read from and written to byte
// arrays one byte at a time: right on any host, at any alignment.
#ifndef BCLLE_H
#define BCLLE_H

#include <bit>
#include <cstdint>
#include <cstring>

inline std::uint16_t BCL_Get16(const unsigned char* at)
{
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

inline std::uint32_t BCL_Get32(const unsigned char* at)
{
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8
           | static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// BCL_Get32 as one unaligned load (and a swap on a big-endian host): for
// the codec's inner loops, where the byte-wise form may not be merged.
inline std::uint32_t BCL_Load32(const unsigned char* at)
{
    std::uint32_t v;
    std::memcpy(&v, at, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    return v;
}

inline void BCL_Put16(unsigned char* at, std::uint16_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

inline void BCL_Put32(unsigned char* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

#endif
