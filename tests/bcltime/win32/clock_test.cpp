#include <gtest/gtest.h>

#include <windows.h>

#include <array>

#include "../clocktest.h"
#include "bcltime.h"

namespace {

// The local time by another road: UTC and the time-zone rules.
BCL_DateTime LocalNow()
{
    SYSTEMTIME utc, local;
    GetSystemTime(&utc);
    EXPECT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    return Local(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond);
}

TEST(DateTimeSystemWin32, GetReadsTheLocalClock)
{
    const BCL_DateTime before = LocalNow();
    BCL_DateTime_System now;
    const BCL_DateTime after = LocalNow();
    EXPECT_GE(SecondsOf(now), SecondsOf(before));
    EXPECT_LE(SecondsOf(now), SecondsOf(after));
    ExpectConsistent(now);
    EXPECT_TRUE(now.Get());
}

// Only a refusal is tested: a successful Set would change the computer's
// clock. A date with month 13 is refused before any clock is touched.
TEST(DateTimeSystemWin32, SetRefusesADateTheSystemCannotHold)
{
    BCL_DateTime_System clock;
    const std::array<UCHAR, 8> damaged = {13, 1, 12, 0, 0, 0, 0xD0, 0x07};
    clock.SetPacked(damaged.data());
    EXPECT_EQ(clock.Set(), 0);
    EXPECT_EQ(clock.QueryError(), BERR_INVALID_PARAM);
    std::array<UCHAR, 8> after{};
    clock.QueryPacked(after.data());
    EXPECT_EQ(after, damaged);
}

} // namespace
