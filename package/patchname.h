// Entry names come from the package: only a plain file name may be written,
// one that cannot reach outside the current directory or name a device.
#ifndef PATCHNAME_H
#define PATCHNAME_H

#include <string>

#include "bcltypes.h"

// 1 for a plain file name: not empty, not "." or "..", none of \ / : and no
// character Windows refuses in a name (< > " | ? * and controls), not ending
// in a dot or a space (Windows strips them, so "a.txt." writes a.txt), and
// not a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, COM and LPT with the
// superscript digits 1-3 of the ANSI code page, CONIN$, CONOUT$, with or
// without an extension, in any case).
INT IsPlainFileName(const CHAR* name);

// 1 for a relative path of plain file names separated by \ or /: no root,
// drive or UNC prefix, no "." or ".." component, no device.
INT IsPlainRelativePath(const CHAR* path);

// The name as Windows compares it: letters of the ANSI code page in upper
// case. Two entries with the same folded name write the same file.
std::string FoldFileName(const CHAR* name);

// The part of a path after its last \, / or : (the whole path when it has none).
const CHAR* PlainNameOf(const CHAR* path);

#endif
