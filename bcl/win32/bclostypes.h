// Library scalar types on Windows: the same spellings as the Windows headers,
// so both can be included in one unit; and the room the system's lock and
// condition variable take inside the library's (bclthread.h).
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

// A slim reader/writer lock and a condition variable are a pointer each.
struct BCL_LockRoom {
    void* words[1];
};
struct BCL_ConditionRoom {
    void* words[1];
};

#endif
