/*
 * Checks the CRC-32 and byte-sum routines against known values, and the CRC also against a slow
 * reference that works bit by bit. Pseudo-random input comes from fixed seeds, so a failure can be
 * repeated. The file tests write their data into a scratch folder and compare the CRC read back
 * from disk with one known or computed in memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "crc32.h"
#include "scratch.h"

namespace {

// The plain method: one bit at a time, no table.
ULONG BitwiseCrc(const std::uint8_t* p, std::size_t n, ULONG previous)
{
    // Undoes the closing inversion of the previous result, so a CRC can be continued; with n = 0
    // the two inversions cancel and previous comes back.
    std::uint32_t crc = ~static_cast<std::uint32_t>(previous);
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

std::vector<std::uint8_t> RandomBytes(std::size_t n, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

TEST(Crc32Update, CheckValues)
{
    EXPECT_EQ(Crc32Update("123456789", 9, 0), 0xCBF43926u);
    EXPECT_EQ(Crc32Update("abc", 3, 0), 0x352441C2u);
    EXPECT_EQ(Crc32Update("c", 1, Crc32Update("ab", 2, 0)), 0x352441C2u);
    EXPECT_EQ(Crc32Update("", 0, 0), 0u);
    EXPECT_EQ(Crc32Update("x", 0, 0x12345678u), 0x12345678u);
}

// The fast path against the plain method for every length up to a few
// blocks, at every alignment, continued in two pieces.
TEST(Crc32Update, MatchesThePlainMethod)
{
    const auto data = RandomBytes(600, 42);
    // Lengths rise by one up to 80, then by 37; offset + n stays within the 600 bytes.
    for (std::size_t offset = 0; offset < 8; ++offset)
        for (std::size_t n = 0; offset + n <= data.size(); n += (n < 80 ? 1 : 37)) {
            const std::uint8_t* p = data.data() + offset;
            const ULONG expected = BitwiseCrc(p, n, 0);
            ASSERT_EQ(Crc32Update(p, static_cast<ULONG>(n), 0), expected) << offset << "+" << n;
            // Below three bytes the first piece is empty; n = 8 splits into 2 and 6.
            const std::size_t split = n / 3;
            const ULONG first = Crc32Update(p, static_cast<ULONG>(split), 0);
            ASSERT_EQ(Crc32Update(p + split, static_cast<ULONG>(n - split), first), expected)
                << offset << "+" << n << " split at " << split;
        }
}

TEST(ByteSumChecksum, KnownValues)
{
    // 97 + 98 + 99 = 0x126; the low byte 0x26 inverted as 32 bits gives 0xFFFFFFD9.
    EXPECT_EQ(ByteSumChecksum("abc", 3, 0), 0xFFFFFFD9u);
    EXPECT_EQ(ByteSumChecksum("", 0, 0x1FF), 0xFFFFFF00u);
    const std::vector<std::uint8_t> ff(0x10001, 0xFF);  // the sum wraps past bit 8 and on
    // The sum is 0xFF0102, so just 0x02 is kept and the result is 0xFFFFFFFD.
    EXPECT_EQ(ByteSumChecksum(ff.data(), static_cast<ULONG>(ff.size()), 3), ~((3u + 0x10001u * 0xFF) & 0xFF));
}

class FileCrc : public testing::Test {
protected:
    ScratchDir scratch;
};

TEST_F(FileCrc, WholeFilesOfSeveralSizes)
{
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{0x8000}, std::size_t{0x8001},
                             std::size_t{3 * 0x8000 + 17}}) {
        const auto bytes = RandomBytes(size, static_cast<std::uint32_t>(size));
        const std::string name = scratch.File("data.bin");
        WriteBytes(name, bytes);
        // An empty file has CRC 0, so a nonzero start shows that the result was really written.
        ULONG result = 0xDEADBEEF;
        ASSERT_EQ(FileCrc32(name.c_str(), result), 1) << size;
        EXPECT_EQ(result, BitwiseCrc(bytes.data(), bytes.size(), 0)) << size;
    }
}

TEST_F(FileCrc, RelativeNamesUseTheCurrentFolder)
{
    WriteBytes(scratch.File("rel.bin"), {'1', '2', '3', '4', '5', '6', '7', '8', '9'});
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(scratch.path);
    ULONG result = 0;
    const INT ok = FileCrc32("rel.bin", result);
    // The current folder belongs to the whole process, so it is put back before the checks.
    std::filesystem::current_path(previous);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(result, 0xCBF43926u);
}

TEST_F(FileCrc, FilesThatCannotBeOpenedGiveZero)
{
    const std::string names[] = {scratch.File("missing.bin"), scratch.path.string(), scratch.File("no/such/dir.bin"), ""};
    for (const std::string& name : names) {
        // Starts nonzero to prove that a failed call clears the result.
        ULONG result = 0xDEADBEEF;
        EXPECT_EQ(FileCrc32(name.c_str(), result), 0) << "'" << name << "'";
        EXPECT_EQ(result, 0u) << "'" << name << "'";
    }
}

} // namespace
