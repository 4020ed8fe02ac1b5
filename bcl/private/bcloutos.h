// What bclout.cpp and the system units of bclout.h (W32OUT, PXOUT) share:
// the system calls behind the services whose rules are written once in
// bclout.cpp.
#ifndef BCLOUTOS_H
#define BCLOUTOS_H

#include <cstdio>

#include "bcltypes.h"

// Creates `name` exclusively, as BCL_CreateNewFile describes. Null on
// failure, with the system's last error telling why (BCL_QueryOSError).
std::FILE* BCL_CreateNewStream(const CHAR* name);

// Opens `name` for binary reading and writing, held for this stream alone
// as BCL_OpenLockedFile describes (`create` 1: created exclusively). Null
// on failure, with the system's last error telling why (BCL_QueryOSError:
// ERROR_SHARING_VIOLATION when another process holds the file); a file
// created here is removed again as BCL_OpenLockedFile describes.
std::FILE* BCL_OpenHeldStream(const CHAR* name, INT create);

#endif
