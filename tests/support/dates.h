// A date built through the setters, as the file classes build theirs.
#ifndef TEST_DATES_H
#define TEST_DATES_H

#include <gtest/gtest.h>

#include "bcltime.h"

inline BCL_DateTime Date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    BCL_DateTime d;
    d.SetYear(static_cast<USHORT>(year));
    EXPECT_TRUE(d.SetMonth(static_cast<BMONTH>(month)));
    d.SetDay(day);
    EXPECT_TRUE(d.SetHour(hour));
    EXPECT_TRUE(d.SetMinute(minute));
    EXPECT_TRUE(d.SetSecond(second));
    return d;
}

#endif
