// Library scalar types on POSIX systems: ULONG stays 32 bits wide on LP64;
// and the room the system's lock and condition variable take inside the
// library's (bclthread.h).
#ifndef BCLOSTYPES_H
#define BCLOSTYPES_H

#include <cstdint>

typedef std::uint32_t ULONG;
typedef std::uint16_t USHORT;
typedef std::uint8_t  UCHAR;
typedef char          CHAR;
typedef int           INT;
typedef void*         BHANDLE;

// What separates a folder from a name in a path on this system.
constexpr CHAR BCL_PATH_SEPARATOR = '/';

// Room for a pthread mutex and a condition variable (40 and 48 bytes with
// glibc on x86-64); posix/PXTHREAD checks that they fit.
struct BCL_LockRoom {
    alignas(8) unsigned char bytes[64];
};
struct BCL_ConditionRoom {
    alignas(8) unsigned char bytes[64];
};

#endif
