/*
 * Compares the system clock object with the C library's local time and checks that a refused Set
 * leaves its packed bytes as they were.
 */
#include <gtest/gtest.h>

#include <array>
#include <ctime>

#include "../clocktest.h"
#include "bcltime.h"

namespace {

std::time_t Now() { return std::time(nullptr); }

BCL_DateTime LocalOf(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    // std::tm counts years from 1900 and months from 0: 100 and 0 become 2000 and 1.
    return Local(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

TEST(DateTimeSystemPosix, GetReadsTheLocalClock)
{
    // Readings on both sides allow the second to change during construction.
    const std::time_t before = Now();
    BCL_DateTime_System now;
    const std::time_t after = Now();
    EXPECT_GE(SecondsOf(now), SecondsOf(LocalOf(before)));
    EXPECT_LE(SecondsOf(now), SecondsOf(LocalOf(after)));
    ExpectConsistent(now);
    EXPECT_TRUE(now.Get());
}

// The host build never changes the computer's clock.
TEST(DateTimeSystemPosix, SetRefusesWithASystemError)
{
    BCL_DateTime_System clock;
    std::array<UCHAR, 8> before{};
    clock.QueryPacked(before.data());
    EXPECT_EQ(clock.Set(), 0);
    EXPECT_EQ(clock.QueryError(), BERR_SYSTEM);
    std::array<UCHAR, 8> after{};
    clock.QueryPacked(after.data());
    EXPECT_EQ(after, before);
}

} // namespace
