// The byte source of the readers whose package lies in memory: a start, a
// read position and a size, read forward with copies of what is asked for.
#ifndef PATCHSPAN_H
#define PATCHSPAN_H

#include <cstring>

#include "bcltypes.h"

struct PatchByteSpan {
    const unsigned char* start = nullptr;
    const unsigned char* current = nullptr;
    ULONG size = 0;

    void Reset(const void* data, ULONG length)
    {
        start = current = static_cast<const unsigned char*>(data);
        size = start ? length : 0;
    }

    void Rewind() { current = start; }

    // Copies up to `count` bytes; 0 (bytesRead untouched) when none are left.
    INT Read(void* destination, ULONG count, ULONG* bytesRead)
    {
        const ULONG left = size - static_cast<ULONG>(current - start);
        const ULONG n = count < left ? count : left;
        if (n == 0)
            return 0;
        std::memcpy(destination, current, n);
        current += n;
        *bytesRead = n;
        return 1;
    }
};

#endif
