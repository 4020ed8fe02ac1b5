// The local clock on Windows.
#include <windows.h>

#include "bcltimeos.h"

const CHAR BCL_TIME_OS_SOURCE[] = "win32\\W32TIME";

// One system call fills the whole record, so its fields belong to the same moment. Month to
// weekday fit a UCHAR, the largest possible value being 59; Sunday is weekday 0.
BCL_ClockTime BCL_ReadLocalClock()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    BCL_ClockTime time;
    time.year = now.wYear;
    time.month = static_cast<UCHAR>(now.wMonth);
    time.day = static_cast<UCHAR>(now.wDay);
    time.hour = static_cast<UCHAR>(now.wHour);
    time.minute = static_cast<UCHAR>(now.wMinute);
    time.second = static_cast<UCHAR>(now.wSecond);
    time.weekday = static_cast<UCHAR>(now.wDayOfWeek);
    return time;
}

ULONG BCL_SetLocalClock(const BCL_ClockTime& time)
{
    SYSTEMTIME local{};
    local.wYear = time.year;
    local.wMonth = time.month;
    local.wDay = time.day;
    local.wHour = time.hour;
    local.wMinute = time.minute;
    local.wSecond = time.second;
    // wDayOfWeek and wMilliseconds stay 0: the system ignores the former.
    if (SetLocalTime(&local))
        return ERROR_SUCCESS;
    // Returning 0 would read as ERROR_SUCCESS, so a refusal without an error number becomes
    // ERROR_GEN_FAILURE.
    const DWORD error = GetLastError();
    return error ? error : ERROR_GEN_FAILURE;
}
