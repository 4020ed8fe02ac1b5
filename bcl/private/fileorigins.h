// Origins of the recordings made for the file units' system half
// (win32\W32FILE and posix\PXFILE, which give the same ones): identifiers of
// each recording call in the library's error interface, kept as they were
// numbered; not positions in a file. bclfile.cpp makes every one of them
// for the system unit, under the system unit's name, so that they do not
// move.
#ifndef FILEORIGINS_H
#define FILEORIGINS_H

#include "bcltypes.h"

namespace FileInfoSystemOrigin {
constexpr INT GET_FILE_INFO = 115;
constexpr INT SET_FILE_INFO_ATTRIBUTES = 145; // also reading what they are (POSIX)
constexpr INT WRITE_TO = 160;
constexpr INT SET_FILE_INFO_OPEN = 198;       // opening the file to set its times
constexpr INT SET_FILE_INFO_TIMES = 203;
} // namespace FileInfoSystemOrigin

namespace FileListSystemOrigin {
constexpr INT READ_ENTRIES = 376;
} // namespace FileListSystemOrigin

// The system unit's name in those recordings: "win32\W32FILE" or
// "posix\PXFILE". Each system unit defines it.
extern const CHAR* const BCL_FILE_OS_SOURCE;

#endif
