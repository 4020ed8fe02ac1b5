// PatchMemoryReader: a package read from a buffer in memory, borrowed and
// never copied. Everything but the byte source is PatchFileReader's.
#ifndef PATCHMEM_H
#define PATCHMEM_H

#include <cstddef>

#include "patchrdr.h"
#include "patchspan.h"

class PatchMemoryReader : public PatchFileReader {
public:
    // Raises int -1 when no header can be read (also for more than 4 GiB).
    PatchMemoryReader(const void* data, std::size_t size);
    virtual ~PatchMemoryReader();

    INT Open() override;
    INT Rewind() override;
    INT Read(void* destination, ULONG count, ULONG* bytesRead) override;
    INT Close() override;

private:
    const void* data;
    ULONG dataSize;
    PatchByteSpan span;
};

#endif
