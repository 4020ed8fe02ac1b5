/*
 * Checks the tick count against a sleep, and BCL_CopyFile in its two modes: 0 replaces the target,
 * 1 appends to it. The copy tests write patterned files into a scratch folder, copy, and compare
 * whole contents, also after a failure, where source or target must be as before.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bclobj.h"
#include "bclsys.h"
#include "scratch.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// More than one 32 KiB work buffer, with a pattern that shows misplaced blocks.
Bytes Pattern(std::size_t size, std::uint8_t seed)
{
    // The product alone repeats every 256 bytes, which would make all blocks alike. The shifted
    // index changes the value every 512 bytes: with seed 1, byte 0 is 1 and byte 32768 is 1 ^ 64 =
    // 65. The whole repeats only after 131072 bytes, more than any size used here.
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131 + seed) ^ (i >> 9));
    return bytes;
}

Bytes Joined(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SystemTicks, CountMillisecondsAcrossASleep)
{
    // The tick count may advance in steps of some 16 ms (it does under Wine).
    const ULONG before = BCL_QueryTicks();
    BCL_Sleep(200);
    const ULONG elapsed = BCL_QueryTicks() - before; // right across a wrap too
    // The lower bound leaves room for coarse tick steps, the upper one for a busy machine.
    EXPECT_GE(elapsed, 150u);
    EXPECT_LT(elapsed, 10000u);
}

class CopyFile : public testing::Test {
protected:
    ScratchDir scratch;
    const std::string source = scratch.File("source.bin");
    const std::string target = scratch.File("target.bin");
    const std::string missing = scratch.File("missing.bin");
    // Three full 32 KiB blocks and a rest of 1696 bytes, so a short last block is copied too.
    const Bytes sourceBytes = Pattern(100000, 1);
    const Bytes oldBytes = Pattern(40000, 2);
};

TEST_F(CopyFile, ReplaceCopiesOverAnExistingFile)
{
    WriteBytes(source, sourceBytes);
    WriteBytes(target, oldBytes);
    EXPECT_EQ(BCL_CopyFile(source.c_str(), target.c_str(), 0), BERR_NONE);
    EXPECT_EQ(ReadBytes(target), sourceBytes);
    EXPECT_EQ(ReadBytes(source), sourceBytes);
}

TEST_F(CopyFile, AppendAddsToTheEndOrCreates)
{
    WriteBytes(source, sourceBytes);
    EXPECT_EQ(BCL_CopyFile(source.c_str(), target.c_str(), 1), BERR_NONE);
    EXPECT_EQ(ReadBytes(target), sourceBytes);

    WriteBytes(target, oldBytes);
    EXPECT_EQ(BCL_CopyFile(source.c_str(), target.c_str(), 1), BERR_NONE);
    EXPECT_EQ(ReadBytes(target), Joined(oldBytes, sourceBytes));
}

TEST_F(CopyFile, AMissingSourceLeavesTheTargetAlone)
{
    WriteBytes(target, oldBytes);
    // The same missing source gives a different code in each mode.
    EXPECT_EQ(BCL_CopyFile(missing.c_str(), target.c_str(), 0), BERR_NOT_FOUND);
    EXPECT_EQ(BCL_CopyFile(missing.c_str(), target.c_str(), 1), BERR_SYSTEM);
    EXPECT_EQ(ReadBytes(target), oldBytes);
    // A failed append must not leave an empty new target behind.
    EXPECT_EQ(BCL_CopyFile(missing.c_str(), scratch.File("new.bin").c_str(), 1), BERR_SYSTEM);
    EXPECT_FALSE(std::filesystem::exists(scratch.File("new.bin")));
}

// A file appended to itself doubles once: the copy stops at the size the
// source had when it was opened.
TEST_F(CopyFile, AFileAppendedToItselfDoublesAndTheCopyEnds)
{
    WriteBytes(source, sourceBytes);
    EXPECT_EQ(BCL_CopyFile(source.c_str(), source.c_str(), 1), BERR_NONE);
    EXPECT_EQ(ReadBytes(source), Joined(sourceBytes, sourceBytes));
}

TEST_F(CopyFile, AFileIsNotReplacedByItself)
{
    WriteBytes(source, sourceBytes);
    // Only a failure is required, not a particular code; what counts is that the source is not
    // emptied by opening it as the target.
    EXPECT_NE(BCL_CopyFile(source.c_str(), source.c_str(), 0), BERR_NONE);
    EXPECT_EQ(ReadBytes(source), sourceBytes);
}

TEST_F(CopyFile, ATargetThatCannotBeOpenedFails)
{
    WriteBytes(source, sourceBytes);
    std::filesystem::create_directory(scratch.path / "folder");
    EXPECT_EQ(BCL_CopyFile(source.c_str(), scratch.File("folder").c_str(), 1), BERR_SYSTEM);
    EXPECT_NE(BCL_CopyFile(source.c_str(), scratch.File("folder").c_str(), 0), BERR_NONE);
}

} // namespace
