// The system calls behind BCL_SharedLib and BCL_Resource: win32\W32LIB and
// posix\PXLIB each implement them, bcllib.cpp records their outcomes. A call
// that fails sets `osError` to the Windows system error code of the failure
// (never 0), for MapOSError.
#ifndef BCLLIBOS_H
#define BCLLIBOS_H

#include "bcltypes.h"

namespace LibSystem {

// The unit named in the origins of the recordings.
extern const CHAR SOURCE[];

// The handle of the named module; null when it cannot be loaded.
BHANDLE LoadModule(const CHAR* name, ULONG& osError);
// Releases a module LoadModule gave; false when the system keeps it.
bool ReleaseModule(BHANDLE module, ULONG& osError);
// The address of a procedure of `module` (null: the executable itself).
void* QueryProcByName(BHANDLE module, const CHAR* name, ULONG& osError);
void* QueryProcByNumber(BHANDLE module, ULONG number, ULONG& osError);
// Copies text `id` of the module's string table into `buffer` as LoadStringA
// does: cut to size - 1 characters and ended by a NUL. The characters
// copied; 0 or less when there is no text.
INT LoadText(BHANDLE module, ULONG id, CHAR* buffer, ULONG size, ULONG& osError);
// The bytes of resource type/name of `module`; null when they cannot be had.
// `size` is set once the resource is found, and left alone before.
void* LoadResourceData(BHANDLE module, ULONG type, ULONG name, ULONG& size, ULONG& osError);

} // namespace LibSystem

#endif
