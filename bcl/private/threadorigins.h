// Origins of the recordings of the system's thread unit (win32\W32THREAD and
// posix\PXTHREAD pass the same ones): identifiers of each recording call in
// the library's error interface, numbered when the family was added; not
// positions in a file.
#ifndef THREADORIGINS_H
#define THREADORIGINS_H

#include "bcltypes.h"

namespace ThreadOrigin {

constexpr INT THREAD_START = 10;
constexpr INT THREAD_START_NO_FUNCTION = 12;
constexpr INT THREAD_START_RUNNING = 14;
constexpr INT THREAD_JOIN = 20;
constexpr INT THREAD_JOIN_NONE = 22;
constexpr INT THREAD_JOIN_SELF = 24;

constexpr INT LOCK_MAKE = 40;

constexpr INT CONDITION_MAKE = 60;

} // namespace ThreadOrigin

#endif
