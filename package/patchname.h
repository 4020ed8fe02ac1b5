// Entry names come from the package: only a plain file name may be written,
// one that cannot reach outside the current directory or name a device.
#ifndef PATCHNAME_H
#define PATCHNAME_H

#include "bcltypes.h"

// 1 for a plain file name: not empty, not "." or "..", none of \ / : and no
// character Windows refuses in a name (< > " | ? * and controls), and not a
// device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, with or
// without an extension, in any case).
INT IsPlainFileName(const CHAR* name);

// The part of a path after its last \, / or : (the whole path when it has none).
const CHAR* PlainNameOf(const CHAR* path);

#endif
