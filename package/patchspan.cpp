/*
 * Serves reads from a range of memory that OpenSpan sets, Read walks through and Close forgets
 * after ReleaseBytes.
 */
#include "patchspan.h"

#include <cstring>

INT PatchSpanReader::OpenSpan(const void* data, ULONG length)
{
    start = current = static_cast<const unsigned char*>(data);
    size = start ? length : 0;
    sourceSize = size;
    open = 1;
    return 1;
}

INT PatchSpanReader::Rewind()
{
    if (open)
        current = start;
    return open;
}

INT PatchSpanReader::Read(void* destination, ULONG count, ULONG* bytesRead)
{
    if (!open)
        return 0;
    // current stays within start and start + size, so this cannot wrap. With 10 bytes and 8 read,
    // a request for 5 copies 2.
    const ULONG left = size - static_cast<ULONG>(current - start);
    const ULONG n = count < left ? count : left;
    if (n == 0)
        return 0;
    std::memcpy(destination, current, n);
    current += n;
    *bytesRead = n;
    return 1;
}

INT PatchSpanReader::Close()
{
    if (!open)
        return 0;
    ReleaseBytes();
    start = current = nullptr;
    size = 0;
    open = 0;
    return 1;
}
