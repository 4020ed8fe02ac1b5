/*
 * Checks that the system queries with no meaning on a POSIX host return fixed answers and accept
 * null arguments.
 */
#include <gtest/gtest.h>

#include "bclsys.h"

namespace {

// The host has no Windows version and no drive letters.
TEST(SystemHost, WindowsOnlyQueriesGiveTheirUnknownAnswers)
{
    ULONG major = 77, minor = 88;
    EXPECT_EQ(BCL_QueryOSVersion(&major, &minor), BOS_UNKNOWN);
    EXPECT_EQ(major, 77u) << "left untouched when no version was read";
    EXPECT_EQ(minor, 88u);
    EXPECT_EQ(BCL_QueryOSVersion(nullptr, nullptr), BOS_UNKNOWN);

    // Only the name with two leading backslashes gets a definite type; a drive letter, an empty
    // name and null read as unknown.
    EXPECT_EQ(BCL_QueryDriveType("\\\\server\\share\\file"), BDRIVE_REMOTE);
    EXPECT_EQ(BCL_QueryDriveType("C:\\"), BDRIVE_UNKNOWN);
    EXPECT_EQ(BCL_QueryDriveType(""), BDRIVE_UNKNOWN);
    EXPECT_EQ(BCL_QueryDriveType(nullptr), BDRIVE_UNKNOWN);
    EXPECT_EQ(BCL_Beep(3000, 10), 0);
}

} // namespace
