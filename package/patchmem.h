// PatchMemoryReader: a package read from a buffer in memory, borrowed and
// never copied (PatchMemorySource, patchspan.h).
#ifndef PATCHMEM_H
#define PATCHMEM_H

#include <cstddef>

#include "patchrdr.h"

class PatchMemoryReader : public PatchFileReader {
public:
    // QueryOpenError gives -1 when no header can be read (also for more
    // than 4 GiB).
    PatchMemoryReader(const void* data, std::size_t size);
    virtual ~PatchMemoryReader();
};

#endif
