// Origins of the recordings made for the local-clock units (win32\W32TIME
// and posix\PXTIME, which pass the same ones): identifiers of each recording
// call in the library's error interface, kept as they were numbered; not
// positions in a file. bcltime.cpp makes them under the system unit's name
// (BCL_TIME_OS_SOURCE), so that they do not move.
#ifndef TIMEORIGINS_H
#define TIMEORIGINS_H

#include "bcltypes.h"

namespace DateTimeSystemOrigin {
constexpr INT SET = 69;
} // namespace DateTimeSystemOrigin

#endif
