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

// 1 when the stream is an interactive terminal (for progress output).
INT BCL_IsTerminal(std::FILE* stream);

// Fills `buffer` with bytes from the system's cryptographic random source,
// which no other process can predict (for names that must not be guessed).
// 1 on success.
INT BCL_RandomBytes(void* buffer, std::size_t count);

#endif
