// PatchMemoryReader: a package read from a buffer in memory, borrowed and
// never copied. Everything but the byte source is PatchFileReader's.
#ifndef PATCHMEM_H
#define PATCHMEM_H

#include <cstddef>

#include "patchrdr.h"

class PatchMemoryReader : public PatchFileReader {
public:
    // Raises int -1 when no header can be read.
    PatchMemoryReader(const void* data, std::size_t size);
    virtual ~PatchMemoryReader();

    INT Open() override;
    INT Rewind() override;
    INT Read(void* destination, ULONG count, ULONG* bytesRead) override;
    INT Close() override;

private:
    const unsigned char* data;
    std::size_t dataSize;
    const unsigned char* start = nullptr;
    const unsigned char* current = nullptr;
    std::size_t size = 0;
};

#endif
