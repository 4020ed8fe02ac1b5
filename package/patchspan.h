// PatchSpanReader: the byte source of the readers whose package lies in
// memory (a buffer, a module's resource data): a start, a read position and
// a size, read forward with copies of what is asked for. A derived reader
// says where the bytes are (its Open ends with OpenSpan) and what to give
// back when it closes (ReleaseBytes).
#ifndef PATCHSPAN_H
#define PATCHSPAN_H

#include "patchrdr.h"

class PatchSpanReader : public PatchFileReader {
public:
    INT Rewind() override;
    // Copies up to `count` bytes; 0 (bytesRead untouched) when none are left.
    INT Read(void* destination, ULONG count, ULONG* bytesRead) override;
    // ReleaseBytes, then nothing is left to read. 0 when it was not open.
    INT Close() override;

protected:
    PatchSpanReader() = default;

    // Opens the reader over `size` bytes at `data` (none when data is null).
    INT OpenSpan(const void* data, ULONG size);
    // Gives back what holds the bytes; called by Close while the reader is open.
    virtual void ReleaseBytes() {}

private:
    const unsigned char* start = nullptr;
    const unsigned char* current = nullptr;
    ULONG size = 0;
};

#endif
