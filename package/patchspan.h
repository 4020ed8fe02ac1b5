// PatchSpanSource: the source of a package that lies in memory, a start, a
// read position and a size, read forward with copies of what is asked for:
// a buffer borrowed as it is (PatchMemorySource, here), or a module's
// resource data (PatchResourceSource, patchres.h). A derived source says
// where the bytes are (its Open ends with OpenSpan) and what to give back
// when it closes (ReleaseBytes).
#ifndef PATCHSPAN_H
#define PATCHSPAN_H

#include "patchsrc.h"

class PatchSpanSource : public PatchSource {
public:
    INT Rewind() override;
    // Copies up to `count` bytes; 0 (bytesRead untouched) when none are left.
    INT Read(void* destination, ULONG count, ULONG* bytesRead) override;
    // ReleaseBytes, then nothing is left to read. 0 when it was not open.
    INT Close() override;

protected:
    PatchSpanSource() = default;

    // Opens the source over `size` bytes at `data` (none when data is null).
    INT OpenSpan(const void* data, ULONG size);
    // Gives back what holds the bytes; called by Close while the source is open.
    virtual void ReleaseBytes() {}

private:
    const unsigned char* start = nullptr;
    const unsigned char* current = nullptr;
    ULONG spanSize = 0;
};

// A buffer in memory, borrowed and never copied.
class PatchMemorySource : public PatchSpanSource {
public:
    PatchMemorySource(const void* data, ULONG size) : data(data), dataSize(size) {}
    ~PatchMemorySource() override { PatchMemorySource::Close(); }

    INT Open() override { return OpenSpan(data, dataSize); }

private:
    const void* data;
    ULONG dataSize;
};

#endif
