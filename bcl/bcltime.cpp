/*
 * Keeps a date and time in fields laid out like the 8-byte packed form. The date setters,
 * SetPacked and Parse recompute the weekday after a change, while the constructor and SetDayOfWeek
 * take it as given. Date arithmetic runs through one day count: QueryDayNumber turns the fields
 * into it, SetDayNumber turns it back, and AddDays, SubtractDays and AddTime build on that pair.
 * Format writes percent directives through a bounded sink; Parse reads the numeric ones and %p
 * back. The system variant fills the same fields from the local clock or hands them to it.
 */
#include "bcltime.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "bcltimeos.h"
#include "timeorigins.h"

static_assert(std::endian::native == std::endian::little,
              "QueryPackedForm hands out the fields as they lie in memory");

namespace {

constexpr const CHAR* SOURCE = "bcltime";

// Origins of this unit's recordings: identifiers of each recording call in
// the library's error interface, kept as they were numbered; not positions
// in this file.
namespace DateTimeOrigin {
constexpr INT SET_DAY_NUMBER = 307;
constexpr INT ADD_DAYS = 333;
constexpr INT SUBTRACT_DAYS = 343;
constexpr INT ADD_TIME = 352;
constexpr INT SET_MONTH = 499;
constexpr INT SET_HOUR = 562;
constexpr INT SET_MINUTE = 580;
constexpr INT SET_SECOND = 598;
constexpr INT SET_DAY_OF_WEEK = 616;
} // namespace DateTimeOrigin

// The checked setters: a value within low..high is stored in `field`;
// otherwise `owner` records BERR_INVALID_PARAM and nothing changes.
bool StoreInRange(BCL_Object& owner, UCHAR& field, INT value, INT low, INT high,
                  const CHAR* signature, INT origin)
{
    // Compared as INT before the cast below, which would otherwise fold a value such as 256 into 0
    // and let it pass.
    if (value < low || value > high) {
        owner.SetError(BERR_INVALID_PARAM, signature, SOURCE, origin, 1);
        return false;
    }
    field = static_cast<UCHAR>(value);
    return true;
}

const CHAR* const MonthNames[13] = {
    "Unknown", "January", "February", "March", "April", "May", "June",
    "July", "August", "September", "October", "November", "December"};

const CHAR* const WeekdayNames[8] = {
    "Unknown", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday",
    "Friday", "Saturday"};

// February's entry is never used: its length comes from the leap-year rule.
const UCHAR DaysInMonthTable[13] = {31, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// A damaged packed form can hold any byte: names beyond the tables are
// "Unknown" rather than a read past them.
const CHAR* MonthName(UCHAR month) { return MonthNames[month <= 12 ? month : 0]; }
const CHAR* WeekdayName(UCHAR day) { return WeekdayNames[day <= 7 ? day : 0]; }

// Year 0 counts as a leap year here; 2000 is one, 1900 is not.
bool IsLeap(ULONG year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

INT MonthLength(ULONG year, UCHAR month)
{
    if (month > 12)
        return 0;
    if (month == 2)
        return IsLeap(year) ? 29 : 28;
    return DaysInMonthTable[month];
}

// Days in the years 1 to `years`.
ULONG DaysInYears(ULONG years) { return 365 * years + years / 4 - years / 100 + years / 400; }

// The last day number whose year still fits the 16-bit year field.
const ULONG MaxDayNumber = DaysInYears(0xFFFF);

// Appends to a caller's buffer without ever passing `limit` characters.
class TextSink {
public:
    TextSink(CHAR* out, INT limit) : out(out), limit(limit) {}

    void Append(const CHAR* text, std::size_t length)
    {
        // What does not fit is dropped without a sign, so count never passes limit and an
        // expansion can end in the middle of a word.
        while (length-- && count < limit)
            out[count++] = *text++;
    }
    void Append(const CHAR* text) { Append(text, std::strlen(text)); }
    // Decimal, zero-padded to `width` digits (by hand: no printf engine in
    // the updater).
    void AppendNumber(ULONG value, INT width)
    {
        CHAR digits[16];
        INT n = 0;
        do {
            // Digits fill the array from its end, as the lowest comes first: 5 with width 2 stores
            // '5', then '0', and reads "05". The width is a minimum; a longer number keeps all its
            // digits.
            digits[sizeof digits - ++n] = static_cast<CHAR>('0' + value % 10);
            value /= 10;
        } while ((value || n < width) && n < static_cast<INT>(sizeof digits));
        Append(digits + sizeof digits - n, static_cast<std::size_t>(n));
    }
    // The first three letters of a name in capitals.
    void AppendAbbreviation(const CHAR* name)
    {
        for (INT i = 0; i < 3 && name[i]; ++i) {
            CHAR c = name[i];
            if (c >= 'a' && c <= 'z')
                c = static_cast<CHAR>(c - 'a' + 'A');
            Append(&c, 1);
        }
    }
    bool Full() const { return count >= limit; }
    INT Count() const { return count; }

private:
    CHAR* out;
    INT limit;
    INT count = 0;
};

bool IsDigit(CHAR c) { return c >= '0' && c <= '9'; }

CHAR Upper(CHAR c) { return (c >= 'a' && c <= 'z') ? static_cast<CHAR>(c - 'a' + 'A') : c; }

// A decimal number of any length: its value saturated at the ULONG range
// for range checks, and its value modulo 65536 for the 16-bit year.
struct ParsedNumber {
    ULONG value = 0;
    USHORT low16 = 0;
};

// Moves the caller's pointer past the whole run of digits, so adjoining numbers are not told
// apart: "%Y%o%e" on "20240131" gives all eight digits to the year and leaves month and day at 0.
ParsedNumber ReadNumber(const CHAR*& text)
{
    ParsedNumber number;
    std::uint64_t value = 0;
    for (; IsDigit(*text); ++text) {
        ULONG digit = static_cast<ULONG>(*text - '0');
        // Stops growing once past 32 bits. The largest step, 0xFFFFFFFF * 10 + 9, still fits 64
        // bits, so a text of any length cannot overflow it.
        if (value <= 0xFFFFFFFFu)
            value = value * 10 + digit;
        // Keeps wrapping where value saturates: "65537" leaves value 65537 and low16 1.
        number.low16 = static_cast<USHORT>(number.low16 * 10 + digit);
    }
    number.value = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ULONG>(value);
    return number;
}

// Two characters of text compared with a two-letter capital word.
bool MatchesWord(const CHAR* text, const CHAR* word)
{
    // The zero tests come first, so a text of one character or none is not read past its end.
    return text[0] && text[1] && Upper(text[0]) == word[0] && Upper(text[1]) == word[1];
}

} // namespace

BCL_DateTime::BCL_DateTime(const void* packed) : fields{}
{
    if (packed) {
        const auto* bytes = static_cast<const UCHAR*>(packed);
        fields.month = bytes[0];
        fields.day = bytes[1];
        fields.hour = bytes[2];
        fields.minute = bytes[3];
        fields.second = bytes[4];
        fields.dayOfWeek = bytes[5];
        // Built from single bytes, low byte first: 0xCF, 0x07 gives 0x07CF, which is 1999. No
        // field is range-checked here, so later code must cope with any byte.
        fields.year = static_cast<USHORT>(bytes[6] | (bytes[7] << 8));
    }
}

// The base is constructed afresh: the copy takes the date but not the error state of the other
// object.
BCL_DateTime::BCL_DateTime(const BCL_DateTime& other) : BCL_Object(), fields(other.fields) {}

BCL_DateTime& BCL_DateTime::operator=(const BCL_DateTime& other)
{
    fields = other.fields;
    return *this;
}

BCL_DateTime::~BCL_DateTime() = default;

void BCL_DateTime::QueryPacked(void* out8) const
{
    auto* bytes = static_cast<UCHAR*>(out8);
    bytes[0] = fields.month;
    bytes[1] = fields.day;
    bytes[2] = fields.hour;
    bytes[3] = fields.minute;
    bytes[4] = fields.second;
    bytes[5] = fields.dayOfWeek;
    bytes[6] = static_cast<UCHAR>(fields.year & 0xFF);
    bytes[7] = static_cast<UCHAR>(fields.year >> 8);
}

BCL_DateTime& BCL_DateTime::SetPacked(const void* packed8)
{
    // The temporary reuses the constructor's decoding and its handling of null. Its weekday byte
    // is then replaced by the computed one.
    fields = BCL_DateTime(packed8).fields;
    ComputeDayOfWeek();
    return *this;
}

const void* BCL_DateTime::QueryPackedForm() const
{
    // Points into this object: the caller sees later changes and must not use the pointer after
    // the object is gone.
    return &fields;
}

// Zeller's congruence. A date that names no calendar day (month outside
// 1..12, day 0 or past the month's end) gets "Unknown".
void BCL_DateTime::ComputeDayOfWeek()
{
    if (fields.month < 1 || fields.month > 12 || fields.day < 1 ||
        fields.day > MonthLength(fields.year, fields.month)) {
        fields.dayOfWeek = BWEEKDAY_UNKNOWN;
        return;
    }
    INT m = fields.month;
    INT y = fields.year;
    // The formula counts January and February as months 13 and 14 of the year before, which puts
    // the leap day at the end of its year.
    if (m < 3) {
        m += 12;
        y -= 1;
    }
    if (y < 0)
        y += 400; // January and February of year 0: one 400-year cycle is whole weeks
    // The term 125 * y / 100 equals y + y / 4. The result counts 1 for Sunday to 6 for Friday,
    // matching BWEEKDAY, with 0 for Saturday. For 1 January 2000, m is 13 and y 1999: 1 + 36 +
    // 2498 + 4 - 19 = 2520, remainder 0, a Saturday.
    INT h = (fields.day + (26 * (m + 1)) / 10 + (125 * y) / 100 + y / 400 - y / 100) % 7;
    fields.dayOfWeek = static_cast<UCHAR>(h == 0 ? BWEEKDAY_SATURDAY : h);
}

INT BCL_DateTime::SetMonth(BMONTH month)
{
    if (!StoreInRange(*this, fields.month, month, 1, 12, "BCL_DateTime::SetMonth(BMONTH)",
                      DateTimeOrigin::SET_MONTH))
        return 0;
    // From 31 January, setting April leaves day 0 and an unknown weekday. Callers that set a whole
    // date should therefore set the day after the month.
    if (fields.day > MonthLength(fields.year, month))
        fields.day = 0;
    ComputeDayOfWeek();
    return 1;
}

INT BCL_DateTime::SetDay(INT day)
{
    // The day is not compared with the month, so one that does not exist is kept, with an unknown
    // weekday; 256 is stored as 0.
    fields.day = static_cast<UCHAR>(day & 0xFF);
    ComputeDayOfWeek();
    return 1;
}

INT BCL_DateTime::SetYear(USHORT year)
{
    // The day stays even if the new year lacks it: 29 February 2000 moved to 2001 keeps day 29 and
    // gets an unknown weekday.
    fields.year = year;
    ComputeDayOfWeek();
    return 1;
}

INT BCL_DateTime::SetHour(INT hour)
{
    return StoreInRange(*this, fields.hour, hour, 0, 23, "BCL_DateTime::SetHour(INT)",
                        DateTimeOrigin::SET_HOUR);
}

INT BCL_DateTime::SetMinute(INT minute)
{
    return StoreInRange(*this, fields.minute, minute, 0, 59, "BCL_DateTime::SetMinute(INT)",
                        DateTimeOrigin::SET_MINUTE);
}

INT BCL_DateTime::SetSecond(INT second)
{
    return StoreInRange(*this, fields.second, second, 0, 59, "BCL_DateTime::SetSecond(INT)",
                        DateTimeOrigin::SET_SECOND);
}

INT BCL_DateTime::SetDayOfWeek(BWEEKDAY dayOfWeek)
{
    return StoreInRange(*this, fields.dayOfWeek, dayOfWeek, 1, 7,
                        "BCL_DateTime::SetDayOfWeek(BWEEKDAY)", DateTimeOrigin::SET_DAY_OF_WEEK);
}

BMONTH BCL_DateTime::QueryMonth(CHAR* name) const
{
    if (name)
        std::strcpy(name, MonthName(fields.month));
    return static_cast<BMONTH>(fields.month);
}

BWEEKDAY BCL_DateTime::QueryDayOfWeek(CHAR* name) const
{
    if (name)
        std::strcpy(name, WeekdayName(fields.dayOfWeek));
    return static_cast<BWEEKDAY>(fields.dayOfWeek);
}

INT BCL_DateTime::IsLeapYear() const
{
    return IsLeap(fields.year);
}

INT BCL_DateTime::QueryDaysInMonth(BMONTH month) const
{
    return MonthLength(fields.year, month);
}

INT BCL_DateTime::QueryDayOfYear() const
{
    bool inYear = fields.month >= 1 && fields.month <= 12;
    // For a month outside 1..12 the loop adds up all twelve months, and the day is left out of the
    // result.
    INT lastWholeMonth = inYear ? fields.month - 1 : 12;
    INT days = 0;
    for (INT m = 1; m <= lastWholeMonth; ++m)
        days += MonthLength(fields.year, static_cast<UCHAR>(m));
    return inYear ? days + fields.day : days;
}

ULONG BCL_DateTime::QueryDayNumber() const
{
    if (fields.year == 0 || fields.month < 1 || fields.month > 12)
        return 0;
    ULONG month = fields.month;
    // The quotient gives the days before a month as if February had 30: 0, 31, 61, 92 for January
    // to April. From March on, the surplus is taken off again: 1 March of year 1 is 61 + 1 - 2 =
    // 60. The day itself is not checked, so day 0 counts as the last day of the month before.
    ULONG dayOfYear = (3057 * month - 3007) / 100 + fields.day;
    if (month > 2)
        dayOfYear -= IsLeap(fields.year) ? 1 : 2;
    return DaysInYears(fields.year - 1u) + dayOfYear;
}

INT BCL_DateTime::SetDayNumber(ULONG dayNumber)
{
    if (dayNumber < 1 || dayNumber > MaxDayNumber) {
        SetError(BERR_INVALID_PARAM, "BCL_DateTime::SetDayNumber(ULONG)", SOURCE,
                 DateTimeOrigin::SET_DAY_NUMBER, 1);
        return 0;
    }
    // The estimate never exceeds the year; step up to it.
    ULONG year = static_cast<ULONG>((400ull * dayNumber) / 146097);
    // For small numbers the estimate is 0. DaysInYears(0) is 0, below any accepted day number, so
    // the loop runs at least once and year - 1 below cannot wrap.
    while (DaysInYears(year) < dayNumber)
        ++year;
    // Day of the year, counted from 1.
    ULONG c = dayNumber - DaysInYears(year - 1);
    // Shift March onwards as if February had 30 days.
    if (c > 59) {
        c += 2;
        // Leap years really have a day 60 in February. There 60 becomes 62 and goes back to 60,
        // which is 29 February; 61 becomes 63, then 62, which is 1 March.
        if (IsLeap(year))
            c -= c <= 62 ? 2 : 1;
    }
    // Inverse of the formula in QueryDayNumber; the two must change together. In a common year day
    // 60 arrives as c = 62: month 9207 / 3057 = 3, day 62 - 61 = 1.
    ULONG month = (100 * c + 3007) / 3057;
    fields.month = static_cast<UCHAR>(month);
    fields.day = static_cast<UCHAR>(c - (3057 * month - 3007) / 100);
    fields.year = static_cast<USHORT>(year);
    ComputeDayOfWeek();
    return 1;
}

INT BCL_DateTime::AddDays(ULONG days)
{
    ULONG dayNumber = QueryDayNumber();
    // The room left is found by subtraction, because dayNumber + days could wrap in 32 bits. Day
    // number 0 means that there is no date to move.
    if (dayNumber == 0 || days > MaxDayNumber - dayNumber) {
        SetError(BERR_INVALID_PARAM, "BCL_DateTime::AddDays(ULONG)", SOURCE,
                 DateTimeOrigin::ADD_DAYS, 1);
        return 0;
    }
    return SetDayNumber(dayNumber + days);
}

INT BCL_DateTime::SubtractDays(ULONG days)
{
    ULONG dayNumber = QueryDayNumber();
    // Equality is refused as well: the earliest result is day number 1, 1 January of year 1.
    if (dayNumber == 0 || days >= dayNumber) {
        SetError(BERR_INVALID_PARAM, "BCL_DateTime::SubtractDays(ULONG)", SOURCE,
                 DateTimeOrigin::SUBTRACT_DAYS, 1);
        return 0;
    }
    return SetDayNumber(dayNumber - days);
}

INT BCL_DateTime::AddTime(INT hours, INT minutes, INT seconds)
{
    if (hours < 0 || minutes < 0 || seconds < 0) {
        SetError(BERR_INVALID_PARAM, "BCL_DateTime::AddTime(INT,INT,INT)", SOURCE,
                 DateTimeOrigin::ADD_TIME, 1);
        return 0;
    }
    // 64 bits: the carries of three full INT spans cannot overflow.
    std::int64_t s = fields.second + static_cast<std::int64_t>(seconds);
    // Each unit passes its whole quotient upwards: 23:59:59 plus one second gives s = 60, m = 60,
    // h = 24 and so one day, with 00:00:00 left. If no day is carried, the date is not consulted
    // and may be unset.
    std::int64_t m = fields.minute + static_cast<std::int64_t>(minutes) + s / 60;
    std::int64_t h = fields.hour + static_cast<std::int64_t>(hours) + m / 60;
    std::int64_t days = h / 24;
    // The date moves first, so that a date that cannot move changes nothing.
    if (days > 0 && !AddDays(static_cast<ULONG>(days)))
        return 0;
    fields.second = static_cast<UCHAR>(s % 60);
    fields.minute = static_cast<UCHAR>(m % 60);
    fields.hour = static_cast<UCHAR>(h % 24);
    return 1;
}

namespace {
std::uint64_t SortKey(USHORT year, UCHAR month, UCHAR day, UCHAR hour, UCHAR minute, UCHAR second)
{
    // Every field has bits of its own, a full byte or, for the year, 16 bits, so even out-of-range
    // values cannot spill into the next field. The most significant unit lies highest, and
    // comparing two keys compares the dates in order.
    return (std::uint64_t{year} << 40) | (std::uint64_t{month} << 32) | (std::uint64_t{day} << 24) |
           (std::uint64_t{hour} << 16) | (std::uint64_t{minute} << 8) | second;
}
} // namespace

bool BCL_DateTime::operator==(const BCL_DateTime& other) const
{
    return (*this <=> other) == 0;
}

std::strong_ordering BCL_DateTime::operator<=>(const BCL_DateTime& other) const
{
    const Fields& a = fields;
    const Fields& b = other.fields;
    return SortKey(a.year, a.month, a.day, a.hour, a.minute, a.second) <=>
           SortKey(b.year, b.month, b.day, b.hour, b.minute, b.second);
}

INT BCL_DateTime::Format(const CHAR* format, CHAR* buffer, INT size) const
{
    if (!buffer || size < 1)
        return 0;
    // Set before the format is looked at, so a null or empty format still leaves a valid empty
    // string.
    buffer[0] = '\0';
    if (!format || !*format || size - 1 <= 0)
        return 0;

    // One character is held back, which guarantees room for the terminating zero written at the
    // end.
    TextSink sink(buffer, size - 1);
    for (const CHAR* f = format; *f && !sink.Full(); ++f) {
        if (*f != '%') {
            sink.Append(f, 1);
            continue;
        }
        CHAR directive = *++f;
        switch (directive) {
        case 'D': sink.Append(WeekdayName(fields.dayOfWeek)); break;
        case 'd': sink.AppendAbbreviation(WeekdayName(fields.dayOfWeek)); break;
        case 'N': sink.Append(MonthName(fields.month)); break;
        case 'n': sink.AppendAbbreviation(MonthName(fields.month)); break;
        case 'o': sink.AppendNumber(fields.month, 2); break;
        case 'e': sink.AppendNumber(fields.day, 2); break;
        case 'Y': sink.AppendNumber(fields.year, 4); break;
        case 'y': sink.AppendNumber(fields.year % 100, 2); break;
        case 'H': sink.AppendNumber(fields.hour, 2); break;
        // Twelve-hour clock: 0 and 12 both show as 12, 13 as 01.
        case 'h': sink.AppendNumber(fields.hour % 12 == 0 ? 12 : fields.hour % 12, 2); break;
        case 'm': sink.AppendNumber(fields.minute, 2); break;
        case 's': sink.AppendNumber(fields.second, 2); break;
        case 'p': sink.Append(fields.hour <= 11 ? "AM" : "PM"); break;
        case '%': sink.Append("%"); break;
        case '\0':
            // A lone "%" ends the format and is written as it is.
            sink.Append("%");
            // Steps back so that the loop's own increment lands on the terminator again instead of
            // behind it.
            --f;
            break;
        default:
            sink.Append("%");
            sink.Append(&directive, 1);
            break;
        }
    }
    buffer[sink.Count()] = '\0';
    return sink.Count();
}

BCL_DateTime& BCL_DateTime::Parse(const CHAR* format, const CHAR* text)
{
    // Filled separately and stored only at the end; fields that the format does not name become 0.
    Fields parsed{};
    if (!text)
        text = "";
    for (const CHAR* f = format ? format : ""; *f; ++f) {
        if (*f != '%')
            continue; // literal format characters consume no text
        CHAR directive = *++f;
        // Must come before the loop's increment, which would step past the end, and before strchr,
        // which would find the terminating zero.
        if (directive == '\0')
            break;
        if (directive == 'p') {
            // Works on the hour read so far, so %p has to follow %H or %h in the format, and the
            // word must stand exactly where the last number ended. "1:05PM" with "%h:%m%p" gives
            // 13; 12AM gives 0, and 12PM stays 12.
            if (MatchesWord(text, "AM") && parsed.hour >= 12) {
                parsed.hour = static_cast<UCHAR>(parsed.hour - 12);
                text += 2;
            } else if (MatchesWord(text, "PM") && parsed.hour <= 11) {
                parsed.hour = static_cast<UCHAR>(parsed.hour + 12);
                text += 2;
            }
            continue;
        }
        if (!std::strchr("HhmsoeYy", directive))
            continue;
        // Skips separators of any kind, a minus sign included, so numbers are read without sign.
        while (*text && !IsDigit(*text))
            ++text;
        // With no digits left the field stays 0; the fallback values below apply only to a number
        // that was read but is out of range.
        if (!*text)
            continue;
        ParsedNumber n = ReadNumber(text);
        auto inRange = [&](ULONG low, ULONG high, UCHAR otherwise) {
            return static_cast<UCHAR>(n.value >= low && n.value <= high ? n.value : otherwise);
        };
        switch (directive) {
        case 'H': parsed.hour = inRange(0, 23, 0); break;
        case 'h': parsed.hour = inRange(1, 12, 12); break;
        case 'm': parsed.minute = inRange(0, 59, 0); break;
        case 's': parsed.second = inRange(0, 59, 0); break;
        case 'o': parsed.month = inRange(1, 12, 1); break;
        case 'e': parsed.day = inRange(1, 31, 1); break;
        case 'Y': parsed.year = n.low16; break;
        // Adds 1900 without a pivot year: 99 gives 1999 and 5 gives 1905. Only 1900 to 1999
        // survive being written and read back with %y.
        case 'y': parsed.year = static_cast<USHORT>(n.low16 + 1900); break;
        }
    }
    fields = parsed;
    ComputeDayOfWeek();
    return *this;
}

BCL_DateTime_System::BCL_DateTime_System() : BCL_DateTime(nullptr)
{
    Get();
}

BCL_DateTime_System::~BCL_DateTime_System() = default;

INT BCL_DateTime_System::Get()
{
    const BCL_ClockTime now = BCL_ReadLocalClock();
    fields.month = now.month;
    fields.day = now.day;
    fields.year = now.year;
    fields.hour = now.hour;
    fields.minute = now.minute;
    fields.second = now.second > 59 ? 59 : now.second; // a leap second
    // Shifted by one because BWEEKDAY keeps 0 for an unknown day and starts with Sunday at 1.
    fields.dayOfWeek = static_cast<UCHAR>(now.weekday + 1);
    return 1;
}

// Recorded under the system unit's name, which the origin belongs to.
INT BCL_DateTime_System::Set()
{
    BCL_ClockTime time;
    time.year = fields.year;
    time.month = fields.month;
    time.day = fields.day;
    time.hour = fields.hour;
    time.minute = fields.minute;
    time.second = fields.second;
    const ULONG osError = BCL_SetLocalClock(time);
    // The fields are passed on unchecked; a refusal leaves them as they were and is recorded on
    // this object.
    if (osError != 0) {
        SetError(osError, "BCL_DateTime_System::Set()", BCL_TIME_OS_SOURCE, DateTimeSystemOrigin::SET, 0);
        return 0;
    }
    return 1;
}
