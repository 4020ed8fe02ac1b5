// A walk over a whole package before anything is written from it.
#ifndef PKGCHECK_H
#define PKGCHECK_H

#include "patchrdr.h"

// 1 when every entry record is sound, every chunk keeps the format's limits
// and yields its plainLength bytes, and the entries end exactly at the end
// of the package's `packageSize` bytes. Moves the reader's position: start
// the entries again with FirstEntry.
INT IsPackageIntact(PatchFileReader& reader, ULONG packageSize);

#endif
