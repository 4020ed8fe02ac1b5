// The local clock on the host build: read through the C library's local
// time. The host build never changes the computer's clock.
#include <ctime>

#include "bcltimeos.h"

const CHAR BCL_TIME_OS_SOURCE[] = "posix\\PXTIME";

BCL_ClockTime BCL_ReadLocalClock()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    BCL_ClockTime time;
    time.year = static_cast<USHORT>(local.tm_year + 1900);
    time.month = static_cast<UCHAR>(local.tm_mon + 1);
    time.day = static_cast<UCHAR>(local.tm_mday);
    time.hour = static_cast<UCHAR>(local.tm_hour);
    time.minute = static_cast<UCHAR>(local.tm_min);
    time.second = static_cast<UCHAR>(local.tm_sec);
    time.weekday = static_cast<UCHAR>(local.tm_wday);
    return time;
}

ULONG BCL_SetLocalClock(const BCL_ClockTime&)
{
    constexpr ULONG notSupported = 50; // Windows ERROR_NOT_SUPPORTED
    return notSupported;
}
