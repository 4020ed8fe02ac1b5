// Reading a package file: what is checked once must read the same when it is
// applied, so the file is held against writers where the system allows it.
#ifndef BCLIN_H
#define BCLIN_H

#include <cstdint>
#include <cstdio>

#include "bcltypes.h"

// Opens an existing file for buffered binary reading. Where the system allows
// it, nobody may write, rename or delete the file while it is open; others may
// still read it. Null (errno set) when it cannot be opened.
std::FILE* BCL_OpenHeldInput(const CHAR* name);

// The size in bytes of the file behind an open stream: 1 with `*size` set,
// 0 when the system cannot tell.
INT BCL_QueryStreamSize(std::FILE* stream, std::uint64_t* size);

// Moves an input stream to `offset` bytes from the start of its file, which
// may lie beyond what a long can count (a file over 2 GiB on Windows).
// 1 on success.
INT BCL_SeekStream(std::FILE* stream, std::uint64_t offset);

#endif
