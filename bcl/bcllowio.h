// Low-level, handle-based file reading for readers that must not lock other
// openers out: the file is opened read-only, without text translation,
// sharing reading and writing with everyone. bcl/win32 and bcl/posix each
// implement it.
#ifndef BCLLOWIO_H
#define BCLLOWIO_H

#include "bcltypes.h"

// Opens an existing file (not a directory) for reading. Returns a handle
// (0 or more), or -1 when the file cannot be opened.
INT BCL_LowOpenRead(const CHAR* name);

// Reads up to `count` bytes. Returns the number read, 0 at the end of the
// file, or -1 on failure.
INT BCL_LowRead(INT handle, void* buffer, ULONG count);

// Closes a handle of BCL_LowOpenRead. Returns 0, or -1 on failure.
INT BCL_LowClose(INT handle);

#endif
