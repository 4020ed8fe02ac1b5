// Origins of the recordings of the system's semaphore unit (win32\W32SEM and
// posix\PXSEM pass the same ones): identifiers of each recording call in the
// library's error interface, kept as they were numbered; not positions in a
// file.
#ifndef SEMORIGINS_H
#define SEMORIGINS_H

#include "bcltypes.h"

namespace SemOrigin {

constexpr INT EVENT_OPEN = 79;
constexpr INT EVENT_CLOSE = 94;
constexpr INT EVENT_WAIT_TIMEOUT = 127;
constexpr INT EVENT_WAIT_FAILED = 131;
constexpr INT EVENT_QUERY = 155;
constexpr INT EVENT_QUERY_FAILED = 166;
constexpr INT EVENT_RESET = 188;
constexpr INT EVENT_SET = 204;

constexpr INT MUTEX_OPEN = 246;
constexpr INT MUTEX_CLOSE = 261;
constexpr INT MUTEX_QUERY_FAILED = 287;
constexpr INT MUTEX_QUERY = 292;
constexpr INT MUTEX_REQUEST_TIMEOUT = 330;
constexpr INT MUTEX_REQUEST = 341;
constexpr INT MUTEX_RELEASE = 357;

constexpr INT MUXWAIT_OPEN = 393;
constexpr INT MUXWAIT_ADD_NO_TABLE = 446;
constexpr INT MUXWAIT_ADD_NO_HANDLE = 449;
constexpr INT MUXWAIT_ADD_FULL = 454;
constexpr INT MUXWAIT_WAIT_NO_TABLE = 566;
constexpr INT MUXWAIT_WAIT_EMPTY = 570;
constexpr INT MUXWAIT_WAIT_TIMEOUT = 584;
constexpr INT MUXWAIT_WAIT_FAILED = 588;
constexpr INT MUXWAIT_WAIT_OWNER_DIED = 607;

} // namespace SemOrigin

#endif
