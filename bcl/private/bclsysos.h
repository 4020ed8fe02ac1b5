// What bclsys.cpp and the system units of bclsys.h (W32SYS, PXSYS) share:
// the byte copy behind BCL_CopyFile, the same on every system.
#ifndef BCLSYSOS_H
#define BCLSYSOS_H

#include <cstdint>
#include <cstdio>

#include "bcltypes.h"

// How many bytes a copy takes from `source`, read once it is open: 0 when
// the system cannot tell. Each system unit defines it.
std::uint64_t BCL_QueryCopySize(std::FILE* source);

// What a copy gives when `existing` or `newName` cannot be opened:
// BERR_SYSTEM, or the library code of the system's error.
enum class BCL_OpenFailure { Unmapped, Mapped };

// Copies the bytes `existing` holds when it is opened onto `newName` opened
// with `targetMode` ("wb" replaces, "ab" appends). The copy stops at that
// size, so appending a file to itself ends. BERR_NONE; a read, write or
// close error is BERR_SYSTEM, a missing buffer BERR_NO_MEMORY.
ULONG BCL_CopyFileBytes(const CHAR* existing, const CHAR* newName, const char* targetMode,
                        BCL_OpenFailure openFailure);

#endif
