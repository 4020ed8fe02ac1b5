// Library scalar types on POSIX systems: ULONG stays 32 bits wide on LP64.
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

#endif
