// The local clock's system calls: win32\W32TIME or posix\PXTIME makes them,
// bcltime.cpp turns them into BCL_DateTime_System's fields and records how
// they went, so each system's unit holds nothing but its calls.
#ifndef BCLTIMEOS_H
#define BCLTIMEOS_H

#include "bcltypes.h"

// A local date and time of day as the clock gives or takes it; `weekday`
// counts from 0 for Sunday (read only: setting the clock ignores it).
struct BCL_ClockTime {
    USHORT year = 0;
    UCHAR month = 0;
    UCHAR day = 0;
    UCHAR hour = 0;
    UCHAR minute = 0;
    UCHAR second = 0; // a leap second may read as 60
    UCHAR weekday = 0;
};

// The local clock now.
BCL_ClockTime BCL_ReadLocalClock();

// Sets the local clock: 0, or the Windows system error code of the refusal
// (never 0).
ULONG BCL_SetLocalClock(const BCL_ClockTime& time);

// The system unit's name, the source in the origins of the recordings made
// for its calls: "win32\W32TIME" or "posix\PXTIME". Each system unit
// defines it.
extern const CHAR BCL_TIME_OS_SOURCE[];

#endif
