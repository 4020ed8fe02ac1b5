// CRC-32 of IEEE 802.3 and the byte-sum checksum.
//
// The plain method runs one table lookup per byte over the reflected
// register:  crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF]
// with `table` the standard 256-entry table of polynomial 0xEDB88320.
//
// The fast path takes eight bytes per step ("slicing by 8"): table k maps a
// byte to its effect on the register after k further zero bytes, so the
// eight lookups of one step are independent of each other. All tables are
// built by the compiler and live in read-only data.
#include "crc32.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "bcllowio.h"

namespace {

constexpr std::uint32_t POLYNOMIAL = 0xEDB88320u;
constexpr unsigned SLICES = 8;

using CrcTable = std::array<std::uint32_t, 256>;

constexpr std::array<CrcTable, SLICES> MakeTables()
{
    std::array<CrcTable, SLICES> tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ POLYNOMIAL : c >> 1;
        tables[0][n] = c;
    }
    for (unsigned k = 1; k < SLICES; ++k)
        for (unsigned n = 0; n < 256; ++n)
            tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
    return tables;
}

constexpr std::array<CrcTable, SLICES> TABLES = MakeTables();
constexpr const CrcTable& TABLE = TABLES[0];

static_assert(TABLE[1] == 0x77073096u, "the standard table of polynomial 0xEDB88320");

inline std::uint32_t LoadLE32(const UCHAR* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    return v;
}

// Runs the (not inverted) register over the bytes.
std::uint32_t Advance(std::uint32_t crc, const UCHAR* p, std::size_t length)
{
    for (; length >= SLICES; length -= SLICES, p += SLICES) {
        const std::uint32_t low = LoadLE32(p) ^ crc;
        const std::uint32_t high = LoadLE32(p + 4);
        crc = TABLES[7][low & 0xFF] ^ TABLES[6][(low >> 8) & 0xFF] ^
              TABLES[5][(low >> 16) & 0xFF] ^ TABLES[4][low >> 24] ^
              TABLES[3][high & 0xFF] ^ TABLES[2][(high >> 8) & 0xFF] ^
              TABLES[1][(high >> 16) & 0xFF] ^ TABLES[0][high >> 24];
    }
    for (; length != 0; --length)
        crc = (crc >> 8) ^ TABLE[(crc ^ *p++) & 0xFF];
    return crc;
}

constexpr ULONG FILE_BLOCK = 0x8000;

} // namespace

ULONG Crc32Update(const void* buffer, ULONG length, ULONG previous)
{
    return ~Advance(~static_cast<std::uint32_t>(previous), static_cast<const UCHAR*>(buffer), length);
}

INT FileCrc32(const CHAR* fileName, ULONG& result)
{
    result = 0;
    std::unique_ptr<UCHAR[]> block(new (std::nothrow) UCHAR[FILE_BLOCK]);
    if (!block)
        return 0;
    const INT handle = BCL_LowOpenRead(fileName);
    if (handle < 0)
        return 0;

    std::uint32_t crc = 0xFFFFFFFFu;
    INT got;
    while ((got = BCL_LowRead(handle, block.get(), FILE_BLOCK)) > 0)
        crc = Advance(crc, block.get(), static_cast<std::size_t>(got));
    BCL_LowClose(handle);
    result = ~crc;
    return 1;
}

ULONG ByteSumChecksum(const void* buffer, ULONG length, ULONG start)
{
    const UCHAR* p = static_cast<const UCHAR*>(buffer);
    ULONG sum = start;
    for (ULONG i = 0; i < length; ++i)
        sum += p[i];
    return ~(sum & 0xFF);
}
