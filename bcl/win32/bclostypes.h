// Library scalar types on Windows: the same spellings as the Windows headers,
// so both can be included in one unit.
#ifndef BCLOSTYPES_H
#define BCLOSTYPES_H

typedef unsigned long  ULONG;
typedef unsigned short USHORT;
typedef unsigned char  UCHAR;
typedef char           CHAR;
typedef int            INT;
typedef void*          BHANDLE;

// What separates a folder from a name in a path on this system.
constexpr CHAR BCL_PATH_SEPARATOR = '\\';

#endif
