// CRC-32 of IEEE 802.3 and the byte-sum checksum.
//
// The plain method runs one table lookup per byte over the reflected
// register:  crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF]
// with `table` the standard 256-entry table of polynomial 0xEDB88320.
//
// The portable fast path takes eight bytes per step ("slicing by 8"): table
// k maps a byte to its effect on the register after k further zero bytes,
// so the eight lookups of one step are independent of each other. The
// tables are built once, on first use.
//
// On x86 processors with carry-less multiplication, long buffers are folded
// instead: four 128-bit accumulators each absorb 16 bytes per step through
// multiplications by x^n mod P, are folded into one, and the last 16 bytes
// of that remainder go through the table like ordinary data. Advance()
// picks the method once per process.
#include "crc32.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
#define CRC32_FOLDING 1
#endif

#include "bcllowio.h"
#include "bclle.h"

namespace {

constexpr std::uint32_t POLYNOMIAL = 0xEDB88320u;
constexpr unsigned SLICES = 8;

// The standard table's entry for byte n: the byte run through the register.
constexpr std::uint32_t TableEntry(std::uint32_t n)
{
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit)
        c = (c & 1) ? (c >> 1) ^ POLYNOMIAL : c >> 1;
    return c;
}

static_assert(TableEntry(1) == 0x77073096u, "the standard table of polynomial 0xEDB88320");

// Built at run time, once, by Advance's first call (BuildTables): as
// constants they would add 8 KB to the updater's file.
std::uint32_t TABLES[SLICES][256];
const std::uint32_t (&TABLE)[256] = TABLES[0];

bool BuildTables()
{
    for (std::uint32_t n = 0; n < 256; ++n)
        TABLES[0][n] = TableEntry(n);
    for (unsigned k = 1; k < SLICES; ++k)
        for (unsigned n = 0; n < 256; ++n)
            TABLES[k][n] = (TABLES[k - 1][n] >> 8) ^ TABLE[TABLES[k - 1][n] & 0xFF];
    return true;
}

// Runs the (not inverted) register over the bytes, eight at a time.
std::uint32_t AdvanceBySlices(std::uint32_t crc, const UCHAR* p, std::size_t length)
{
    for (; length >= SLICES; length -= SLICES, p += SLICES) {
        const std::uint32_t low = BCL_Load32(p) ^ crc;
        const std::uint32_t high = BCL_Load32(p + 4);
        crc = TABLES[7][low & 0xFF] ^ TABLES[6][(low >> 8) & 0xFF] ^
              TABLES[5][(low >> 16) & 0xFF] ^ TABLES[4][low >> 24] ^
              TABLES[3][high & 0xFF] ^ TABLES[2][(high >> 8) & 0xFF] ^
              TABLES[1][(high >> 16) & 0xFF] ^ TABLES[0][high >> 24];
    }
    for (; length != 0; --length)
        crc = (crc >> 8) ^ TABLE[(crc ^ *p++) & 0xFF];
    return crc;
}

#ifdef CRC32_FOLDING

// Folding constants, reflected: x^(4*128+32) and x^(4*128-32) mod P for a
// step of 64 bytes, x^(128+32) and x^(128-32) mod P for a step of 16.
constexpr std::uint64_t FOLD_64_LOW = 0x154442BD4u, FOLD_64_HIGH = 0x1C6E41596u;
constexpr std::uint64_t FOLD_16_LOW = 0x1751997D0u, FOLD_16_HIGH = 0x0CCAA009Eu;

constexpr std::size_t FOLDING_MINIMUM = 64;

// Vectors go by reference: the 32-bit build passes no vector by value
// outside the functions that enable SSE.
[[gnu::target("sse2,pclmul")]] inline void Fold(__m128i& acc, const __m128i& constants, const UCHAR* data)
{
    const __m128i product = _mm_xor_si128(_mm_clmulepi64_si128(acc, constants, 0x00),
                                          _mm_clmulepi64_si128(acc, constants, 0x11));
    acc = _mm_xor_si128(product, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data)));
}

[[gnu::target("sse2,pclmul")]] std::uint32_t AdvanceByFolding(std::uint32_t crc, const UCHAR* p, std::size_t length)
{
    if (length < FOLDING_MINIMUM)
        return AdvanceBySlices(crc, p, length);

    // The register enters as the first four bytes of the data.
    alignas(16) UCHAR block[64];
    std::memcpy(block, p, sizeof block);
    const std::uint32_t first = BCL_Load32(block) ^ crc;
    block[0] = static_cast<UCHAR>(first);
    block[1] = static_cast<UCHAR>(first >> 8);
    block[2] = static_cast<UCHAR>(first >> 16);
    block[3] = static_cast<UCHAR>(first >> 24);
    __m128i acc[4];
    for (int k = 0; k < 4; ++k)
        acc[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    p += 64;
    length -= 64;

    const __m128i by64 = _mm_set_epi64x(static_cast<long long>(FOLD_64_HIGH), static_cast<long long>(FOLD_64_LOW));
    for (; length >= 64; length -= 64, p += 64)
        for (int k = 0; k < 4; ++k)
            Fold(acc[k], by64, p + 16 * k);

    const __m128i by16 = _mm_set_epi64x(static_cast<long long>(FOLD_16_HIGH), static_cast<long long>(FOLD_16_LOW));
    for (int k = 1; k < 4; ++k) {
        _mm_store_si128(reinterpret_cast<__m128i*>(block), acc[k]);
        Fold(acc[0], by16, block);
    }
    for (; length >= 16; length -= 16, p += 16)
        Fold(acc[0], by16, p);

    // What is left is congruent to the data so far: its CRC from a zero
    // register continues over the rest.
    _mm_store_si128(reinterpret_cast<__m128i*>(block), acc[0]);
    return AdvanceBySlices(AdvanceBySlices(0, block, 16), p, length);
}

// The two feature bits of CPUID leaf 1, read directly: __builtin_cpu_supports
// would link the compiler's whole processor model detection (about 5 KB)
// into the updater.
bool HasCarrylessMultiply()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & bit_SSE2) && (ecx & bit_PCLMUL);
}

#endif

using AdvanceMethod = std::uint32_t (*)(std::uint32_t, const UCHAR*, std::size_t);

// The fastest method this processor runs, chosen on first use, when the
// tables are built too (a static's initialisation: once, for all threads).
std::uint32_t Advance(std::uint32_t crc, const UCHAR* p, std::size_t length)
{
    static const bool built = BuildTables();
    (void)built;
#ifdef CRC32_FOLDING
    static const AdvanceMethod method = HasCarrylessMultiply() ? AdvanceByFolding : AdvanceBySlices;
#else
    static const AdvanceMethod method = AdvanceBySlices;
#endif
    return method(crc, p, length);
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
