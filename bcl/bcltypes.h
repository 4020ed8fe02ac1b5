// Scalar types of the class library. Their definitions come from the OS unit
// folder the build selects; their widths are the same on every system.
#ifndef BCLTYPES_H
#define BCLTYPES_H

#include "bclostypes.h"

static_assert(sizeof(ULONG) == 4, "ULONG is 32 bits wide");
static_assert(sizeof(USHORT) == 2, "USHORT is 16 bits wide");
static_assert(sizeof(UCHAR) == 1, "UCHAR is 8 bits wide");
static_assert(sizeof(INT) == 4, "INT is 32 bits wide");

#endif
