// The operating-system seam of the class library: what portable units need
// from the system, declared once. bcl/win32 and bcl/posix each implement it;
// the build links the folder of its system.
#ifndef BCLOS_H
#define BCLOS_H

#include <cstddef>
#include <cstdio>

#include "bcltypes.h"

// The calling thread's last system error as a Windows system error code
// (GetLastError on Windows; errno translated on POSIX), for MapOSError.
ULONG BCL_QueryOSError();

// The Windows system error code for a C stream operation (fopen, fwrite,
// fflush, fclose) that has just failed, read before anything else can
// change errno or the system's last error: a full disk is always
// ERROR_DISK_FULL (112) and a file over the size limit ERROR_FILE_TOO_LARGE
// (223), whatever else the runtime left in the system's last error (the
// Windows runtime may leave it 0 there); otherwise BCL_QueryOSError, and
// ERROR_GEN_FAILURE (31) when that is 0, so that a failure never reads as
// a success.
ULONG BCL_QueryStreamError();

// 1 when the stream is an interactive terminal (for progress output).
INT BCL_IsTerminal(std::FILE* stream);

// Fills `buffer` with bytes from the system's cryptographic random source,
// which no other process can predict (for names that must not be guessed).
// 1 on success.
INT BCL_RandomBytes(void* buffer, std::size_t count);

#endif
