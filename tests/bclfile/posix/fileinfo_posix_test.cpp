// What the POSIX unit refuses where it has nothing to act on: the failure is
// recorded with its own code, never read from a stale errno, and no other
// file is touched in its place.
#include <cerrno>
#include <cstdio>

#include <gtest/gtest.h>

#include "bclfile.h"
#include "dates.h"
#include "../filetest.h"
#include "scratch.h"

TEST(FileInfoPosix, AStreamWithoutADescriptorIsRefusedNotTakenAsTheName)
{
    ScratchDir scratch;
    const std::string file = scratch.File("named.bin");
    WriteBytes(file, {1, 2, 3});
    BCL_FileInfo before(file.c_str());

    char memory[16] = {};
    std::FILE* stream = fmemopen(memory, sizeof memory, "wb");
    ASSERT_NE(stream, nullptr);
    BCL_DateTime date = Date(2001, 2, 3, 4, 5, 6);
    BCL_FileInfo info(file.c_str(), BATTR_ARCHIVE | BATTR_READONLY, 0, 0, date, date, date, nullptr);
    EXPECT_FALSE(info.WriteTo(stream));
    EXPECT_EQ(info.QueryError(), BERR_INVALID_HANDLE);
    std::fclose(stream);

    BCL_FileInfo after(file.c_str());
    EXPECT_EQ(after.QueryAttrs(), before.QueryAttrs());
    EXPECT_EQ(PackedOf(after.QueryDate(BFILEDATE_WRITE)), PackedOf(before.QueryDate(BFILEDATE_WRITE)));
}

TEST(FileInfoPosix, SettingAnObjectWithoutANameFailsAsABadName)
{
    BCL_FileInfo info(nullptr);
    errno = 0; // a failure must not read as success from whatever errno holds
    EXPECT_FALSE(info.SetFileInfo());
    EXPECT_EQ(info.QueryError(), BERR_INVALID_NAME);
}
