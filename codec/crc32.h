// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, preset and final
// inversion) over buffers and whole files, and a one-byte additive checksum.
// All of it keeps its state in locals: any thread may call it at any time.
#ifndef CRC32_H
#define CRC32_H

#include "bcltypes.h"

// The CRC-32 of the data that gave `previous` followed by the buffer.
// `previous` is a finished CRC: 0 starts a new computation.
ULONG Crc32Update(const void* buffer, ULONG length, ULONG previous);

// The CRC-32 of a whole file, read in 32 KiB blocks without denying other
// openers. Returns 1 with the CRC in `result`, or 0 with `result` 0 when
// the file cannot be opened. A read failure ends the data like the end of
// the file does.
INT FileCrc32(const CHAR* fileName, ULONG& result);

// NOT of the low byte of (`start` + the sum of the bytes), in 32 bits: bits
// 8 to 31 of the result are always set.
ULONG ByteSumChecksum(const void* buffer, ULONG length, ULONG start);

#endif
