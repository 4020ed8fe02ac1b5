// The local clock on the host build: read through the C library's local
// time. The host build never changes the computer's clock.
#include <ctime>

#include "bcltime.h"
#include "timeorigins.h"

INT BCL_DateTime_System::Get()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    fields.month = static_cast<UCHAR>(local.tm_mon + 1);
    fields.day = static_cast<UCHAR>(local.tm_mday);
    fields.year = static_cast<USHORT>(local.tm_year + 1900);
    fields.hour = static_cast<UCHAR>(local.tm_hour);
    fields.minute = static_cast<UCHAR>(local.tm_min);
    fields.second = static_cast<UCHAR>(local.tm_sec > 59 ? 59 : local.tm_sec); // leap second
    fields.dayOfWeek = static_cast<UCHAR>(local.tm_wday + 1);
    return 1;
}

INT BCL_DateTime_System::Set()
{
    constexpr ULONG notSupported = 50; // Windows ERROR_NOT_SUPPORTED
    SetError(notSupported, "BCL_DateTime_System::Set()", "posix\\PXTIME",
             DateTimeSystemOrigin::SET, 0);
    return 0;
}
