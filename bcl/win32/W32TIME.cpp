// The local clock on Windows.
#include <windows.h>

#include "bcltime.h"
#include "timeorigins.h"

INT BCL_DateTime_System::Get()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    fields.month = static_cast<UCHAR>(now.wMonth);
    fields.day = static_cast<UCHAR>(now.wDay);
    fields.year = now.wYear;
    fields.hour = static_cast<UCHAR>(now.wHour);
    fields.minute = static_cast<UCHAR>(now.wMinute);
    fields.second = static_cast<UCHAR>(now.wSecond);
    fields.dayOfWeek = static_cast<UCHAR>(now.wDayOfWeek + 1);
    return 1;
}

INT BCL_DateTime_System::Set()
{
    SYSTEMTIME time{};
    time.wYear = fields.year;
    time.wMonth = fields.month;
    time.wDay = fields.day;
    time.wHour = fields.hour;
    time.wMinute = fields.minute;
    time.wSecond = fields.second;
    // wDayOfWeek and wMilliseconds stay 0: the system ignores the former.
    if (!SetLocalTime(&time)) {
        SetError(GetLastError(), "BCL_DateTime_System::Set()", "win32\\W32TIME",
                 DateTimeSystemOrigin::SET, 0);
        return 0;
    }
    return 1;
}
