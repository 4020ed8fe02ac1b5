#include "patchspan.h"

#include <cstring>

INT PatchSpanSource::OpenSpan(const void* data, ULONG length)
{
    start = current = static_cast<const unsigned char*>(data);
    spanSize = start ? length : 0;
    sourceSize = spanSize;
    open = 1;
    return 1;
}

INT PatchSpanSource::Rewind()
{
    if (open)
        current = start;
    return open;
}

INT PatchSpanSource::Read(void* destination, ULONG count, ULONG* bytesRead)
{
    if (!open)
        return 0;
    const ULONG left = spanSize - static_cast<ULONG>(current - start);
    const ULONG copied = count < left ? count : left;
    if (copied == 0)
        return 0;
    std::memcpy(destination, current, copied);
    current += copied;
    *bytesRead = copied;
    return 1;
}

INT PatchSpanSource::Close()
{
    if (!open)
        return 0;
    ReleaseBytes();
    start = current = nullptr;
    spanSize = 0;
    open = 0;
    return 1;
}
