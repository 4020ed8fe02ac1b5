// Helpers of the clock tests of both systems.
#ifndef BCLTIME_CLOCKTEST_H
#define BCLTIME_CLOCKTEST_H

#include <array>

#include <gtest/gtest.h>

#include "bcltime.h"

// Seconds since year 1 of a local date, for comparing clocks.
inline long long SecondsOf(const BCL_DateTime& d)
{
    return static_cast<long long>(d.QueryDayNumber()) * 86400 + d.QueryHour() * 3600 + d.QueryMinute() * 60 +
           d.QuerySecond();
}

inline BCL_DateTime Local(int year, int month, int day, int hour, int minute, int second)
{
    BCL_DateTime d;
    d.SetYear(static_cast<USHORT>(year));
    d.SetMonth(static_cast<BMONTH>(month));
    d.SetDay(day);
    d.SetHour(hour);
    d.SetMinute(minute);
    d.SetSecond(second > 59 ? 59 : second);
    return d;
}

// The date is whole and its weekday is the computed one.
inline void ExpectConsistent(const BCL_DateTime& now)
{
    std::array<UCHAR, 8> bytes{};
    now.QueryPacked(bytes.data());
    BCL_DateTime computed;
    computed.SetPacked(bytes.data());
    EXPECT_NE(now.QueryDayOfWeek(), BWEEKDAY_UNKNOWN);
    EXPECT_EQ(now.QueryDayOfWeek(), computed.QueryDayOfWeek());
}

#endif
