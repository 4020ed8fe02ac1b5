// Origins of the module units' recordings (win32\W32LIB and posix\PXLIB pass
// the same ones): identifiers of each recording call in the library's error
// interface, kept as they were numbered; not positions in a file.
#ifndef LIBORIGINS_H
#define LIBORIGINS_H

#include "bcltypes.h"

namespace LibOrigin {
constexpr INT LIB_LOAD = 46;              // BCL_SharedLib::Load
constexpr INT LIB_LOAD_SELF = 53;         // ... for the executable itself
constexpr INT LIB_UNLOAD = 66;            // BCL_SharedLib::Unload
constexpr INT LIB_UNLOAD_FAILED = 70;     // ... when the system keeps the module
constexpr INT LIB_PROC_BY_NAME = 89;      // BCL_SharedLib::QueryProc(const CHAR*)
constexpr INT LIB_PROC_BY_NUMBER = 108;   // BCL_SharedLib::QueryProc(ULONG)
constexpr INT LIB_STRING = 134;           // BCL_SharedLib::QueryString
constexpr INT RESOURCE_LOAD = 177;        // BCL_Resource::Load
constexpr INT LIB_NAME_LOST = 190;        // BCL_SharedLib::Load, its name not copied
} // namespace LibOrigin

#endif
