// Origins of the recordings of the local-clock units (win32\W32TIME and
// posix\PXTIME), which pass the same ones: identifiers of each recording
// call in the library's error interface, kept as they were numbered; not
// positions in a file.
#ifndef TIMEORIGINS_H
#define TIMEORIGINS_H

#include "bcltypes.h"

namespace DateTimeSystemOrigin {
constexpr INT SET = 69;
} // namespace DateTimeSystemOrigin

#endif
