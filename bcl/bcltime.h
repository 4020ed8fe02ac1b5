// BCL_DateTime: a local date and time to the second, Gregorian calendar for
// every year, no time zone. Its first fields form the 8-byte packed form in
// which package entry records store their dates:
//
//   offset 0 month, 1 day, 2 hour, 3 minute, 4 second, 5 dayOfWeek,
//   6..7 year (little-endian)
//
// BCL_DateTime_System reads (and on Windows sets) the computer's local clock.
#ifndef BCLTIME_H
#define BCLTIME_H

#include <compare>

#include "bclobj.h"

enum BMONTH : UCHAR {
    BMONTH_UNKNOWN = 0,
    BMONTH_JANUARY, BMONTH_FEBRUARY, BMONTH_MARCH, BMONTH_APRIL,
    BMONTH_MAY, BMONTH_JUNE, BMONTH_JULY, BMONTH_AUGUST,
    BMONTH_SEPTEMBER, BMONTH_OCTOBER, BMONTH_NOVEMBER, BMONTH_DECEMBER
};

enum BWEEKDAY : UCHAR {
    BWEEKDAY_UNKNOWN = 0,
    BWEEKDAY_SUNDAY, BWEEKDAY_MONDAY, BWEEKDAY_TUESDAY, BWEEKDAY_WEDNESDAY,
    BWEEKDAY_THURSDAY, BWEEKDAY_FRIDAY, BWEEKDAY_SATURDAY
};

constexpr INT BDATE_PACKED_SIZE = 8;
// Longest month or weekday name with its terminating zero.
constexpr INT BDATE_NAME_SIZE = 10;

class BCL_DateTime : public BCL_Object {
public:
    // With null every field is 0; otherwise the 8 bytes are taken as they
    // are, dayOfWeek included.
    BCL_DateTime(const void* packed = nullptr);
    BCL_DateTime(const BCL_DateTime& other);
    // Copies the date and time, dayOfWeek included; the error word stays.
    BCL_DateTime& operator=(const BCL_DateTime& other);
    virtual ~BCL_DateTime();

    // The packed form, byte by byte, on every build.
    void QueryPacked(void* out8) const;
    // Takes the 8 bytes (null: all zero) and computes dayOfWeek from the date.
    BCL_DateTime& SetPacked(const void* packed8);
    // The object's own packed form, for reading.
    const void* QueryPackedForm() const;

    // Setters: out of range gives 0, BERR_INVALID_PARAM and no change.
    // SetMonth clears a day that the new month does not have.
    INT SetMonth(BMONTH month);
    INT SetDay(INT day);      // stores the low 8 bits; never fails
    INT SetYear(USHORT year); // never fails
    INT SetHour(INT hour);
    INT SetMinute(INT minute);
    INT SetSecond(INT second);
    // Stored as given, without comparing it with the date.
    INT SetDayOfWeek(BWEEKDAY dayOfWeek);

    // With a buffer of at least BDATE_NAME_SIZE bytes the name is copied too.
    BMONTH QueryMonth(CHAR* name = nullptr) const;
    BWEEKDAY QueryDayOfWeek(CHAR* name = nullptr) const;
    USHORT QueryYear() const { return fields.year; }
    UCHAR QueryDay() const { return fields.day; }
    UCHAR QueryHour() const { return fields.hour; }
    UCHAR QueryMinute() const { return fields.minute; }
    UCHAR QuerySecond() const { return fields.second; }

    INT IsLeapYear() const;
    // 0 for a month above 12; 31 for month 0.
    INT QueryDaysInMonth(BMONTH month) const;
    // 1 for 1 January; for a month outside 1..12 the length of the year.
    INT QueryDayOfYear() const;
    // 1 is 1 January of year 1. 0 when the date has no day number: year 0
    // or a month outside 1..12.
    ULONG QueryDayNumber() const;
    // Sets year, month and day; the time of day stays. Day numbers whose
    // year does not fit 16 bits (and 0) give 0 and BERR_INVALID_PARAM.
    INT SetDayNumber(ULONG dayNumber);
    INT AddDays(ULONG days);
    INT SubtractDays(ULONG days);
    // Adds a span of time (each part 0 or more), carrying into the date.
    // Nothing changes when the span is negative or the date cannot move.
    INT AddTime(INT hours, INT minutes, INT seconds);

    // Year, month, day, hour, minute, second; dayOfWeek takes no part.
    bool operator==(const BCL_DateTime& other) const;
    std::strong_ordering operator<=>(const BCL_DateTime& other) const;

    // Writes at most size - 1 characters and a terminating zero; an
    // expansion that does not fit is cut. Returns the characters written.
    INT Format(const CHAR* format, CHAR* buffer, INT size) const;
    // Replaces all fields from `text` read after `format`; never fails.
    BCL_DateTime& Parse(const CHAR* format, const CHAR* text);

protected:
    // The in-memory order of the packed form (year in host byte order).
    struct Fields {
        UCHAR month;
        UCHAR day;
        UCHAR hour;
        UCHAR minute;
        UCHAR second;
        UCHAR dayOfWeek;
        USHORT year;
    };
    static_assert(sizeof(Fields) == BDATE_PACKED_SIZE, "the fields are the packed form");

    void ComputeDayOfWeek();

    Fields fields;
};

class BCL_DateTime_System : public BCL_DateTime {
public:
    // All fields 0, then Get.
    BCL_DateTime_System();
    virtual ~BCL_DateTime_System();

    // Reads the local date and time of day; always 1.
    INT Get();
    // Sets the local clock from the fields: 1, or 0 with the mapped system
    // error. The host build does not change the clock and always refuses.
    INT Set();
};

#endif
