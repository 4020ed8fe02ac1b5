// PatchMemoryReader: a package read from a buffer in memory, borrowed and
// never copied. Everything but where the bytes are is PatchSpanReader's.
#ifndef PATCHMEM_H
#define PATCHMEM_H

#include <cstddef>

#include "patchspan.h"

class PatchMemoryReader : public PatchSpanReader {
public:
    // QueryOpenError gives -1 when no header can be read (also for more
    // than 4 GiB).
    PatchMemoryReader(const void* data, std::size_t size);
    virtual ~PatchMemoryReader();

    INT Open() override;

private:
    const void* data;
    ULONG dataSize;
};

#endif
