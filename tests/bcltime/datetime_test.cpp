/*
 * Exercises BCL_DateTime: its eight-byte packed form, day numbers counted from 1 January of year
 * 1, setters, arithmetic, comparison, formatting and parsing. PackedOf and Fields turn a date into
 * one value that covers date, time and weekday, so a single comparison can show a result or prove
 * that a refused call changed nothing. Reference values come from tables written by hand and from
 * the calendar of std::chrono. The tests share no objects and need no particular order.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bcltime.h"
#include "dates.h"

namespace {

using Packed = std::array<UCHAR, 8>;

Packed PackedOf(const BCL_DateTime& d)
{
    Packed out;
    // The filler makes a byte that QueryPacked fails to write stand out, where a zero could pass
    // for a real value.
    out.fill(0xEE);
    d.QueryPacked(out.data());
    return out;
}

std::string Fields(const BCL_DateTime& d)
{
    // Built from the single query methods, so it does not depend on Format, which has tests of its
    // own. The year takes at least four digits and the weekday comes last as a number: 0 for
    // unknown, 1 for Sunday up to 7 for Saturday.
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d dow %d", d.QueryYear(), d.QueryMonth(),
                  d.QueryDay(), d.QueryHour(), d.QueryMinute(), d.QuerySecond(), d.QueryDayOfWeek());
    return text;
}

std::string Formatted(const BCL_DateTime& d, const char* format, int size = 128)
{
    // Filled with a non-zero byte so that the text ends where Format put its terminator. A buffer
    // of zeros would hide a missing one.
    std::string buffer(static_cast<std::size_t>(size), '\x7F');
    int n = d.Format(format, buffer.data(), size);
    // Format returns the length of the text without the terminator.
    EXPECT_EQ(n, static_cast<int>(std::strlen(buffer.c_str())));
    // Going through c_str() cuts the string at the terminator and drops the filler behind it.
    return buffer.c_str();
}

// ---- the packed form ----

TEST(DateTimePacked, KnownDatesGiveTheirBytes)
{
    // Bytes written out by hand: month, day, hour, minute, second,
    // weekday (1 Sunday .. 7 Saturday), year low, year high.
    struct Case {
        int year, month, day, hour, minute, second;
        Packed bytes;
    };
    // The first row as an example: 29 is 0x1D, 13:45:30 is 0x0D 0x2D 0x1E, and Tuesday is 3. The
    // year 2000 is 0x07D0, stored as 0xD0 and then 0x07.
    const Case cases[] = {
        {2000, 2, 29, 13, 45, 30, {0x02, 0x1D, 0x0D, 0x2D, 0x1E, 0x03, 0xD0, 0x07}}, // Tuesday
        {1980, 1, 1, 0, 0, 0, {0x01, 0x01, 0x00, 0x00, 0x00, 0x03, 0xBC, 0x07}},     // Tuesday
        {2038, 1, 19, 3, 14, 7, {0x01, 0x13, 0x03, 0x0E, 0x07, 0x03, 0xF6, 0x07}},   // Tuesday
        {1, 1, 1, 0, 0, 0, {0x01, 0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00}},        // Monday
        {9999, 12, 31, 23, 59, 59, {0x0C, 0x1F, 0x17, 0x3B, 0x3B, 0x06, 0x0F, 0x27}}, // Friday
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        BCL_DateTime built = Date(c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(PackedOf(built), c.bytes);

        // Bytes enter in two ways: the constructor takes the weekday as given, and SetPacked
        // computes it. For these rows, whose weekday is right, both must give the same date.
        BCL_DateTime read(c.bytes.data());
        EXPECT_EQ(Fields(read), Fields(built));
        BCL_DateTime set;
        set.SetPacked(c.bytes.data());
        EXPECT_EQ(PackedOf(set), c.bytes);
        EXPECT_EQ(0, std::memcmp(set.QueryPackedForm(), c.bytes.data(), 8));
    }
}

TEST(DateTimePacked, NullGivesAnUnsetDate)
{
    BCL_DateTime d(nullptr);
    EXPECT_EQ(PackedOf(d), Packed{});
    // A real date first, so that SetPacked(nullptr) has something to clear. Null is a valid way to
    // unset a date and leaves no error.
    d = Date(2000, 2, 29);
    d.SetPacked(nullptr);
    EXPECT_EQ(PackedOf(d), Packed{});
    EXPECT_EQ(d.QueryError(), BERR_NONE);
}

// Every day of years 1 to 9999 against the standard library's calendar:
// the packed form round-trips, the weekday and the day number agree, and
// the day number leads back to the date.
TEST(DateTimePacked, EveryDayOfTheValidRangeRoundTrips)
{
    using namespace std::chrono;
    const sys_days dayOne = sys_days{year{1} / January / 1};
    const sys_days last = sys_days{year{9999} / December / 31};
    // Stops after five failures, because a systematic error would otherwise report up to 3652059
    // days.
    int failures = 0;
    for (sys_days day = dayOne; day <= last && failures < 5; day += days{1}) {
        const year_month_day ymd{day};
        const int y = int(ymd.year());
        const int m = int(unsigned(ymd.month()));
        const int d = int(unsigned(ymd.day()));
        // Day numbers begin at 1, so 1 January of year 1 is day 1 and not day 0.
        const auto n = static_cast<ULONG>((day - dayOne).count() + 1);
        // The library counts from Sunday as 0, the packed form from Sunday as 1.
        const UCHAR dayOfWeek = static_cast<UCHAR>(std::chrono::weekday{day}.c_encoding() + 1);
        // The time of day is derived from the day number so that it varies along with the date.
        // Taking seconds modulo 59 keeps them from running in step with the minutes: day 60 gets
        // 12:00:01.
        const Packed bytes = {static_cast<UCHAR>(m), static_cast<UCHAR>(d), static_cast<UCHAR>(n % 24),
                              static_cast<UCHAR>(n % 60), static_cast<UCHAR>(n % 59), dayOfWeek,
                              static_cast<UCHAR>(y & 0xFF), static_cast<UCHAR>(y >> 8)};
        Packed scrambled = bytes;
        scrambled[5] = 0; // SetPacked computes the weekday itself

        BCL_DateTime date;
        date.SetPacked(scrambled.data());
        // The copy brings the time of day, which SetDayNumber leaves alone, so all eight bytes can
        // be compared below.
        BCL_DateTime fromNumber = date;
        fromNumber.SetDayNumber(n);
        if (PackedOf(date) != bytes || date.QueryDayNumber() != n || PackedOf(fromNumber) != bytes) {
            ADD_FAILURE() << y << "-" << m << "-" << d << ": got " << Fields(date) << " number "
                          << date.QueryDayNumber() << ", from number " << n << ": " << Fields(fromNumber);
            ++failures;
        }
    }
}

// The day numbers beyond year 9999, as far as the 16-bit year reaches.
TEST(DateTimePacked, DayNumbersUpToTheLastYear)
{
    using namespace std::chrono;
    const sys_days dayOne = sys_days{year{1} / January / 1};
    // The last of these years, 32767, is the largest that std::chrono::year can hold. Later years
    // are checked against the leap-year formula further down.
    for (int y : {10000, 29999, 30000, 32767}) {
        for (const sys_days day : {sys_days{year{y} / January / 1}, sys_days{year{y} / December / 31}}) {
            const year_month_day ymd{day};
            const auto n = static_cast<ULONG>((day - dayOne).count() + 1);
            BCL_DateTime date;
            ASSERT_TRUE(date.SetDayNumber(n)) << y;
            EXPECT_EQ(date.QueryYear(), y);
            EXPECT_EQ(date.QueryMonth(), unsigned(ymd.month()));
            EXPECT_EQ(date.QueryDay(), unsigned(ymd.day()));
            EXPECT_EQ(date.QueryDayNumber(), n);
        }
    }
    // 365 * 65535 + 65535 / 4 - 65535 / 100 + 65535 / 400
    const ULONG lastDay = 23936166;
    // The formula gives 23920275 + 16383 - 655 + 163 = 23936166, each division dropping its
    // fraction. This is the largest day number the 16-bit year allows.
    BCL_DateTime date = Date(65535, 12, 31, 5, 6, 7);
    EXPECT_EQ(date.QueryDayNumber(), lastDay);
    EXPECT_EQ(Date(65535, 1, 1).QueryDayNumber(), lastDay - 364);
    ASSERT_TRUE(date.SetDayNumber(lastDay - 364));
    // Day 1 is a Monday, which is weekday 2, so the weekday of day n is n % 7 + 1.
    EXPECT_EQ(Fields(date), "65535-01-01 05:06:07 dow " + std::to_string((lastDay - 364) % 7 + 1));
    ASSERT_TRUE(date.SetDayNumber(lastDay));
    // Taken after the last accepted call, so it shows that neither the number one past the end nor
    // the 0 below touches the date.
    const Packed before = PackedOf(date);
    EXPECT_FALSE(date.SetDayNumber(lastDay + 1));
    EXPECT_EQ(date.QueryError(), BERR_INVALID_PARAM);
    EXPECT_FALSE(date.SetDayNumber(0));
    EXPECT_EQ(PackedOf(date), before);
}

// ---- calendar ----

TEST(DateTimeCalendar, DayOfWeekAndDayNumberOfKnownDates)
{
    EXPECT_EQ(Date(2000, 5, 16).QueryDayOfWeek(), BWEEKDAY_TUESDAY);
    EXPECT_EQ(Date(2000, 5, 13).QueryDayOfWeek(), BWEEKDAY_SATURDAY);
    EXPECT_EQ(Date(2000, 1, 1).QueryDayOfWeek(), BWEEKDAY_SATURDAY);
    EXPECT_EQ(Date(2000, 5, 14).QueryDayOfWeek(), BWEEKDAY_SUNDAY);

    EXPECT_EQ(Date(1, 1, 1).QueryDayNumber(), 1u);
    // The 1999 full years before 2000 hold 499 years divisible by 4, less 19 by 100, plus 4 by
    // 400. The final 1 is New Year's Day itself, which gives 730120.
    const ULONG jan2000 = 365u * 1999 + 499 - 19 + 4 + 1;
    EXPECT_EQ(Date(2000, 1, 1).QueryDayNumber(), jan2000);
    // 29 February comes 31 + 28 = 59 days after 1 January.
    EXPECT_EQ(Date(2000, 2, 29).QueryDayNumber(), jan2000 + 59);

    // Starts at another date with an uneven time, to show that SetDayNumber replaces the date and
    // weekday and keeps 08:09:10.
    BCL_DateTime d = Date(1999, 7, 4, 8, 9, 10);
    ASSERT_TRUE(d.SetDayNumber(jan2000 + 59));
    EXPECT_EQ(Fields(d), "2000-02-29 08:09:10 dow 3");
    ASSERT_TRUE(d.SetDayNumber(jan2000 + 60));
    EXPECT_EQ(Fields(d), "2000-03-01 08:09:10 dow 4");
}

TEST(DateTimeCalendar, LeapYearsAndMonthLengths)
{
    struct Case {
        int year;
        bool leap;
    };
    // Covers the century rule both ways: 1900 and 2100 divide by 100 but not by 400 and are
    // ordinary years, while 2000 and 2400 are leap years.
    for (const Case c : {Case{1900, false}, Case{2000, true}, Case{2004, true}, Case{2001, false},
                         Case{2100, false}, Case{2400, true}}) {
        BCL_DateTime d = Date(c.year, 1, 1);
        EXPECT_EQ(d.IsLeapYear(), c.leap) << c.year;
        EXPECT_EQ(d.QueryDaysInMonth(BMONTH_FEBRUARY), c.leap ? 29 : 28) << c.year;
        EXPECT_EQ(Date(c.year, 12, 31).QueryDayOfYear(), c.leap ? 366 : 365) << c.year;
    }
    BCL_DateTime d = Date(2001, 1, 1);
    EXPECT_EQ(d.QueryDaysInMonth(BMONTH_APRIL), 30);
    // A month that is not set counts as 31 days, but a month outside the table counts as 0.
    EXPECT_EQ(d.QueryDaysInMonth(BMONTH_UNKNOWN), 31);
    EXPECT_EQ(d.QueryDaysInMonth(static_cast<BMONTH>(13)), 0);
    // 31 days of January, 29 of February in a leap year, and the first of March make 61.
    EXPECT_EQ(Date(2000, 3, 1).QueryDayOfYear(), 61);
}

// ---- setters ----

TEST(DateTimeSetters, RangesAreEnforcedAndARefusalChangesNothing)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas below capture nothing and
        // convert to it. One loop can then run all five setters.
        INT (*set)(BCL_DateTime&, int);
        int value;
        bool accepted;
    };
    auto month = [](BCL_DateTime& d, int v) { return d.SetMonth(static_cast<BMONTH>(v)); };
    auto hour = [](BCL_DateTime& d, int v) { return d.SetHour(v); };
    auto minute = [](BCL_DateTime& d, int v) { return d.SetMinute(v); };
    auto second = [](BCL_DateTime& d, int v) { return d.SetSecond(v); };
    auto weekday = [](BCL_DateTime& d, int v) { return d.SetDayOfWeek(static_cast<BWEEKDAY>(v)); };
    // The values lie on and just beyond the limits of the fields. Month and weekday start at 1,
    // since 0 means unknown, while hours, minutes and seconds start at 0.
    const Case cases[] = {
        {"month", month, 1, true},     {"month", month, 12, true},    {"month", month, 0, false},
        {"month", month, 13, false},   {"hour", hour, 0, true},       {"hour", hour, 23, true},
        {"hour", hour, 24, false},     {"hour", hour, -1, false},     {"minute", minute, 59, true},
        {"minute", minute, 60, false}, {"second", second, 59, true},  {"second", second, -1, false},
        {"second", second, 60, false}, {"weekday", weekday, 1, true}, {"weekday", weekday, 7, true},
        {"weekday", weekday, 0, false}, {"weekday", weekday, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        BCL_DateTime d = Date(2001, 3, 15, 10, 20, 30);
        // A refused value must leave the whole date as it was, the weekday included, and not just
        // the field that was addressed.
        const Packed before = PackedOf(d);
        EXPECT_EQ(c.set(d, c.value), c.accepted ? 1 : 0);
        EXPECT_EQ(d.QueryError(), c.accepted ? BERR_NONE : BERR_INVALID_PARAM);
        if (!c.accepted) {
            EXPECT_EQ(PackedOf(d), before);
        }
    }
}

TEST(DateTimeSetters, DayAndYearAcceptEveryValue)
{
    // SetDay and SetYear refuse nothing, unlike the setters in the table above. A date can
    // therefore hold a day its month does not have, and code using the class must expect that.
    BCL_DateTime d = Date(2001, 1, 31);
    EXPECT_TRUE(d.SetDay(32));
    EXPECT_EQ(d.QueryDay(), 32);
    EXPECT_TRUE(d.SetDay(0));
    EXPECT_EQ(d.QueryDay(), 0);
    EXPECT_TRUE(d.SetDay(0x105)); // the low 8 bits
    EXPECT_EQ(d.QueryDay(), 5);
    EXPECT_TRUE(d.SetYear(0xFFFF));
    EXPECT_EQ(d.QueryYear(), 0xFFFF);
    EXPECT_EQ(d.QueryError(), BERR_NONE);
}

TEST(DateTimeSetters, MonthChangeClearsADayTheMonthLacks)
{
    // February 2001 has 28 days, so day 31 is set to 0 and the weekday becomes unknown. It is not
    // cut to 28. In the second date April has room for day 30, which stays.
    BCL_DateTime d = Date(2001, 1, 31);
    EXPECT_TRUE(d.SetMonth(BMONTH_FEBRUARY));
    EXPECT_EQ(d.QueryDay(), 0);
    EXPECT_EQ(d.QueryDayOfWeek(), BWEEKDAY_UNKNOWN); // no calendar day
    BCL_DateTime e = Date(2001, 1, 30);
    EXPECT_TRUE(e.SetMonth(BMONTH_APRIL));
    EXPECT_EQ(e.QueryDay(), 30);
}

TEST(DateTimeSetters, MonthDayYearOrderReachesFebruary29FromAnyYear)
{
    // In this order the month change turns 31 into 0, the day 29 is then accepted without regard
    // to the year, and the year 2004 makes the date real. If SetDay checked the month's length,
    // the last day of February would be refused from a year such as 2001.
    for (int before : {2001, 2000, 1900, 0}) {
        BCL_DateTime d = Date(before == 0 ? 1 : before, 1, 31);
        d.SetMonth(BMONTH_FEBRUARY);
        d.SetDay(29);
        d.SetYear(2004);
        // The weekday follows the finished date: 29 February 2004 is a Sunday.
        EXPECT_EQ(Fields(d), "2004-02-29 00:00:00 dow 1") << before;
    }
}

TEST(DateTimeSetters, AssignmentAndSetDayOfWeekKeepAMismatchingWeekday)
{
    BCL_DateTime d = Date(2000, 5, 16); // a Tuesday
    // SetDayOfWeek checks the range but not the calendar, so the date now claims to be a Friday.
    // Copying, assigning and constructing from bytes must carry that claim along.
    ASSERT_TRUE(d.SetDayOfWeek(BWEEKDAY_FRIDAY));
    BCL_DateTime copy;
    copy = d;
    EXPECT_EQ(copy.QueryDayOfWeek(), BWEEKDAY_FRIDAY);
    BCL_DateTime constructed(d);
    EXPECT_EQ(constructed.QueryDayOfWeek(), BWEEKDAY_FRIDAY);

    Packed bytes = PackedOf(d);
    EXPECT_EQ(bytes[5], BWEEKDAY_FRIDAY);
    EXPECT_EQ(BCL_DateTime(bytes.data()).QueryDayOfWeek(), BWEEKDAY_FRIDAY);
    // SetPacked is the exception: it ignores the weekday byte and computes Tuesday from the date.
    copy.SetPacked(bytes.data());
    EXPECT_EQ(copy.QueryDayOfWeek(), BWEEKDAY_TUESDAY);
}

// ---- damaged packed forms ----

TEST(DateTimeDamaged, OutOfTableValuesReadAsUnknown)
{
    const Packed damaged = {13, 40, 30, 70, 80, 200, 0xD0, 0x07};
    // The constructor stores bytes without checking them, which is how month 13, day 40 and
    // weekday 200 get in where the setters would refuse them.
    BCL_DateTime d(damaged.data());
    char name[BDATE_NAME_SIZE];
    // The raw number still comes back as stored; the name alone falls back to "Unknown".
    EXPECT_EQ(d.QueryMonth(name), 13);
    EXPECT_STREQ(name, "Unknown");
    EXPECT_EQ(d.QueryDayOfWeek(name), 200);
    EXPECT_STREQ(name, "Unknown");
    EXPECT_EQ(Formatted(d, "%N %n %D %d"), "Unknown UNK Unknown UNK");
    EXPECT_EQ(d.QueryDaysInMonth(d.QueryMonth()), 0);
    EXPECT_EQ(d.QueryDayOfYear(), 366); // the whole (leap) year
    // 0 means that the fields name no calendar day. It cannot be mistaken for a real result, as
    // valid numbers begin at 1.
    EXPECT_EQ(d.QueryDayNumber(), 0u);

    const Packed before = PackedOf(d);
    // Calendar arithmetic has to start from a real day, so it is refused here, and the damaged
    // fields stay as they are for the caller to inspect.
    EXPECT_FALSE(d.AddDays(1));
    EXPECT_FALSE(d.SubtractDays(1));
    EXPECT_FALSE(d.AddTime(30, 0, 0)); // would carry into the date
    EXPECT_EQ(d.QueryError(), BERR_INVALID_PARAM);
    EXPECT_EQ(PackedOf(d), before);

    d.SetPacked(damaged.data());
    // The stored 200 is replaced, but no weekday can be computed for such a date, so the result is
    // unknown.
    EXPECT_EQ(d.QueryDayOfWeek(), BWEEKDAY_UNKNOWN);
}

// ---- names ----

TEST(DateTimeNames, MonthAndWeekdayNames)
{
    char name[BDATE_NAME_SIZE];
    BCL_DateTime may = Date(2000, 5, 16);
    EXPECT_EQ(may.QueryMonth(name), BMONTH_MAY);
    EXPECT_STREQ(name, "May");
    EXPECT_EQ(may.QueryDayOfWeek(name), BWEEKDAY_TUESDAY);
    EXPECT_STREQ(name, "Tuesday");
    // September and Wednesday are the longest names of their tables, with nine letters each, so
    // they show that BDATE_NAME_SIZE has room for a name and its terminator.
    EXPECT_EQ(Date(2000, 9, 13).QueryMonth(name), BMONTH_SEPTEMBER);
    EXPECT_STREQ(name, "September");
    EXPECT_EQ(Date(2000, 9, 13).QueryDayOfWeek(name), BWEEKDAY_WEDNESDAY);
    EXPECT_STREQ(name, "Wednesday");
    BCL_DateTime unset;
    EXPECT_EQ(unset.QueryDayOfWeek(name), BWEEKDAY_UNKNOWN);
    EXPECT_STREQ(name, "Unknown");
}

// ---- arithmetic and comparison ----

TEST(DateTimeArithmetic, AddTimeCarriesIntoTheDate)
{
    struct Case {
        BCL_DateTime start;
        int hours, minutes, seconds;
        const char* expected;
    };
    // The three amounts may exceed their usual ranges and are added up. In the fourth row 150
    // minutes and 3630 seconds make 3:30:30, which takes 12:30:30 to 16:01:00. The last row ends
    // on the very last second the class can hold.
    const Case cases[] = {
        {Date(1999, 12, 31, 23, 59, 0), 0, 0, 90, "2000-01-01 00:00:30 dow 7"},
        {Date(2000, 2, 28, 22, 0, 0), 2, 0, 0, "2000-02-29 00:00:00 dow 3"},
        {Date(2000, 1, 1, 0, 0, 0), 0, 0, 0, "2000-01-01 00:00:00 dow 7"},
        {Date(2000, 1, 1, 12, 30, 30), 0, 150, 3630, "2000-01-01 16:01:00 dow 7"},
        {Date(2000, 1, 1, 0, 0, 0), 24 * 366, 0, 0, "2001-01-01 00:00:00 dow 2"},
        {Date(65535, 12, 31, 0, 0, 0), 0, 1439, 59, "65535-12-31 23:59:59 dow 3"},
    };
    // Each case is copied, because AddTime changes the date it is called on and the table is
    // const.
    for (Case c : cases) {
        EXPECT_TRUE(c.start.AddTime(c.hours, c.minutes, c.seconds)) << c.expected;
        EXPECT_EQ(Fields(c.start), c.expected);
    }
}

TEST(DateTimeArithmetic, AddTimePastTheLastYearChangesNothing)
{
    // The first value makes the sum far too large for 32 bits, where a wrapped total could look
    // like a small, valid span. The second passes the end by little more than an hour.
    for (int big : {0x7FFFFFFF, 1}) {
        BCL_DateTime d = Date(65535, 12, 31, 23, 59, 59);
        EXPECT_FALSE(d.AddTime(big, big, big));
        EXPECT_EQ(d.QueryError(), BERR_INVALID_PARAM);
        // The time of day must be untouched as well, so the range has to be checked before any
        // field is written.
        EXPECT_EQ(Fields(d), "65535-12-31 23:59:59 dow 3");
    }
}

TEST(DateTimeArithmetic, AddTimeRefusesNegativeSpans)
{
    BCL_DateTime d = Date(2000, 1, 1, 12, 0, 0);
    EXPECT_FALSE(d.AddTime(0, 0, -1));
    EXPECT_FALSE(d.AddTime(-1, 0, 0));
    EXPECT_EQ(d.QueryError(), BERR_INVALID_PARAM);
    EXPECT_EQ(Fields(d), "2000-01-01 12:00:00 dow 7");
}

TEST(DateTimeArithmetic, AddAndSubtractDaysWithinTheYearRange)
{
    // 2000 is a leap year, so two days after 28 February is 1 March. Going back to 1 March 1999
    // crosses 29 February and therefore takes 366 days.
    BCL_DateTime d = Date(2000, 2, 28, 6, 7, 8);
    ASSERT_TRUE(d.AddDays(2));
    EXPECT_EQ(Fields(d), "2000-03-01 06:07:08 dow 4");
    ASSERT_TRUE(d.SubtractDays(366));
    EXPECT_EQ(Fields(d), "1999-03-01 06:07:08 dow 2");

    BCL_DateTime first = Date(1, 1, 1);
    EXPECT_FALSE(first.SubtractDays(1));
    EXPECT_EQ(first.QueryError(), BERR_INVALID_PARAM);
    EXPECT_EQ(Fields(first), "0001-01-01 00:00:00 dow 2");
    BCL_DateTime late = Date(65535, 12, 30);
    EXPECT_TRUE(late.AddDays(1));
    EXPECT_FALSE(late.AddDays(1));
    // In 32 bits, adding this amount equals subtracting one day and would land on a valid date. It
    // must be refused as too large instead.
    EXPECT_FALSE(late.AddDays(0xFFFFFFFF));
    EXPECT_EQ(Fields(late), "65535-12-31 00:00:00 dow 3");
}

TEST(DateTimeArithmetic, ComparisonUsesTheFieldsInOrderAndIgnoresTheWeekday)
{
    BCL_DateTime a = Date(2000, 5, 16, 10, 0, 0);
    BCL_DateTime b = a;
    // Changes the weekday and nothing else, so the two dates differ in their packed bytes and
    // still have to compare as equal.
    b.SetDayOfWeek(BWEEKDAY_SUNDAY);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(a >= b);
    EXPECT_FALSE(a < b);

    // Each later field loses against an earlier one.
    const BCL_DateTime ordered[] = {
        Date(1999, 12, 31, 23, 59, 59), Date(2000, 1, 31, 23, 59, 59), Date(2000, 2, 1, 23, 59, 59),
        Date(2000, 2, 2, 0, 59, 59),    Date(2000, 2, 2, 1, 0, 59),    Date(2000, 2, 2, 1, 1, 0),
    };
    // Compares neighbours, where the first field that differs decides. In the first pair the year
    // settles it, although December is later than January; in the last pair the minute does,
    // although 59 seconds are more than 0.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(ordered[i] < ordered[i + 1]);
        EXPECT_TRUE(ordered[i + 1] > ordered[i]);
        EXPECT_TRUE(ordered[i] != ordered[i + 1]);
        EXPECT_FALSE(ordered[i] >= ordered[i + 1]);
    }
}

// ---- text ----

TEST(DateTimeText, FormatDirectives)
{
    BCL_DateTime d = Date(2000, 2, 29, 13, 45, 30);
    // Without a buffer there is nowhere to write, and the result is 0 rather than the length the
    // text would have.
    EXPECT_EQ(d.Format("%D, %e %N %Y %H:%m:%s", nullptr, 0), 0);
    struct Case {
        const char* format;
        const char* expected;
    };
    // An unknown directive such as %q is copied as it stands, and so is a % at the end of the
    // format. %% gives a single percent sign.
    const Case cases[] = {
        {"%D, %e %N %Y %H:%m:%s", "Tuesday, 29 February 2000 13:45:30"},
        {"%d %n %y %h%p", "TUE FEB 00 01PM"},
        {"%o/%e/%y %% %q", "02/29/00 % %q"},
        {"trailing %", "trailing %"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Formatted(d, c.format), c.expected) << c.format;

    char buffer[64];
    EXPECT_EQ(d.Format("%D, %e %N %Y %H:%m:%s", buffer, sizeof buffer), 34);

    struct Clock {
        int hour;
        const char* expected;
    };
    // Hours 0 and 12 both print as 12 on the twelve-hour clock, and %p alone tells midnight from
    // noon.
    for (const Clock c : {Clock{0, "12 AM"}, Clock{11, "11 AM"}, Clock{12, "12 PM"}, Clock{23, "11 PM"}})
        EXPECT_EQ(Formatted(Date(2000, 1, 1, c.hour), "%h %p"), c.expected);
    // Short years are padded with zeros, to four digits for %Y and to two for %y.
    EXPECT_EQ(Formatted(Date(7, 1, 1), "%Y %y"), "0007 07");
}

TEST(DateTimeText, FormatNeverPassesTheBuffer)
{
    BCL_DateTime d = Date(2000, 2, 29, 13, 45, 30);
    struct Case {
        int size;
        const char* expected;
    };
    // "Tuesday" is cut where the buffer ends, never written past it.
    const Case cases[] = {{1, ""}, {2, "["}, {4, "[Tu"}, {9, "[Tuesday"}, {10, "[Tuesday]"}, {30, "[Tuesday]"}};
    // The size includes the terminator: 4 leaves room for "[Tu", and 10 is exactly enough for the
    // nine characters of "[Tuesday]".
    for (const Case& c : cases) {
        char buffer[40];
        // The buffer is larger than the biggest size passed, and its filler reveals a write past
        // that size without the test itself leaving the array.
        std::memset(buffer, '#', sizeof buffer);
        int n = d.Format("[%D]", buffer, c.size);
        EXPECT_STREQ(buffer, c.expected) << c.size;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected)));
        for (std::size_t i = static_cast<std::size_t>(c.size); i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], '#') << "size " << c.size << " wrote byte " << i;
    }
    // With a size of 0 there is no room even for a terminator, so the byte must stay as it was.
    char untouched = '#';
    EXPECT_EQ(d.Format("%D", &untouched, 0), 0);
    EXPECT_EQ(untouched, '#');
}

TEST(DateTimeText, ParseFollowsTheFormat)
{
    struct Case {
        const char* format;
        const char* text;
        const char* expected;
    };
    // A number out of range does not fail but falls back: month 13 becomes 1 and 24:60:61 becomes
    // 00:00:00. A day or month given as 0 becomes 1, while one missing from the text stays 0 and
    // leaves the weekday unknown. The year 70000 keeps 70000 - 65536 = 4464.
    const Case cases[] = {
        {"%o/%e/%Y %H:%m", "02/29/2000 13:45", "2000-02-29 13:45:00 dow 3"},
        {"%h:%m%p", "7:30PM", "0000-00-00 19:30:00 dow 0"},
        {"%h:%m %p", "7:30 PM", "0000-00-00 07:30:00 dow 0"}, // the space consumes nothing
        {"%h%p", "12am", "0000-00-00 00:00:00 dow 0"},
        {"%H%p", "13AM", "0000-00-00 01:00:00 dow 0"},
        {"%H%p", "13PM", "0000-00-00 13:00:00 dow 0"},
        {"%e.%o.%y", "1.13.99", "1999-01-01 00:00:00 dow 6"}, // month 13 becomes 1
        {"%H:%m:%s", "24:60:61", "0000-00-00 00:00:00 dow 0"},
        {"%h", "0", "0000-00-00 12:00:00 dow 0"},
        {"%e %o %Y", "0 0 2000", "2000-01-01 00:00:00 dow 7"},
        {"%Y %o %e", "2000", "2000-00-00 00:00:00 dow 0"}, // missing numbers stay 0
        {"%Y", "70000", "4464-00-00 00:00:00 dow 0"},       // the year is kept in 16 bits
        {"%Y%q%o", "x2001y7", "2001-07-00 00:00:00 dow 0"},
        {"%o", "", "0000-00-00 00:00:00 dow 0"},
        {"%", "12", "0000-00-00 00:00:00 dow 0"},
    };
    for (const Case& c : cases) {
        // Every field starts at a value the cases do not expect, so whatever Parse fails to
        // replace shows in the result.
        BCL_DateTime d = Date(1111, 11, 11, 11, 11, 11);
        EXPECT_EQ(Fields(d.Parse(c.format, c.text)), c.expected) << c.format << " / " << c.text;
        // Text that is missing or out of range is no error, so callers cannot use QueryError to
        // learn whether the input was complete.
        EXPECT_EQ(d.QueryError(), BERR_NONE);
    }
}

TEST(DateTimeText, ParseOfOverlongNumbersIsDefined)
{
    BCL_DateTime d;
    // Numbers past 2^32 are out of every range: none may wrap into one
    // (4294967301 would wrap to 5, 4294967308 to 12).
    d.Parse("%H:%m:%s %e/%o", "4294967301:4294967297:99999999999999999999 4294967298/4294967308");
    // Hour, minute and second fall back to 0, day and month to 1, just as for smaller numbers out
    // of range.
    EXPECT_EQ(Fields(d), "0000-01-01 00:00:00 dow 7");
    // The year has no range to fail and keeps its low 16 bits. These come out right even if the
    // sum of the digits wraps in a wider unsigned type, as 65536 divides 2^32.
    d.Parse("%Y", "12345678901234567890");
    EXPECT_EQ(d.QueryYear(), 2770) << "the number modulo 65536";
}

TEST(DateTimeText, ParseReplacesEveryField)
{
    BCL_DateTime d = Date(2000, 2, 29, 13, 45, 30);
    // A weekday that does not match the date, so that the check for eight zero bytes also covers a
    // field no format directive was given for.
    d.SetDayOfWeek(BWEEKDAY_MONDAY);
    // A null format and a null text are accepted and give an unset date, not the old one.
    d.Parse(nullptr, nullptr);
    EXPECT_EQ(PackedOf(d), Packed{});
}

} // namespace
