#include "patchmem.h"

#include <cstring>

PatchMemoryReader::PatchMemoryReader(const void* bytes, std::size_t length)
    : data(static_cast<const unsigned char*>(bytes)), dataSize(length)
{
    Open();
    if (!LoadHeader()) {
        Close();
        throw -1;
    }
}

PatchMemoryReader::~PatchMemoryReader()
{
    PatchMemoryReader::Close();
}

INT PatchMemoryReader::Open()
{
    start = current = data;
    size = dataSize;
    open = 1;
    return 1;
}

INT PatchMemoryReader::Rewind()
{
    if (open)
        current = start;
    return open;
}

INT PatchMemoryReader::Read(void* destination, ULONG count, ULONG* bytesRead)
{
    if (!open)
        return 0;
    std::size_t left = size - static_cast<std::size_t>(current - start);
    std::size_t n = count < left ? count : left;
    if (n == 0)
        return 0;
    std::memcpy(destination, current, n);
    current += n;
    *bytesRead = static_cast<ULONG>(n);
    return 1;
}

INT PatchMemoryReader::Close()
{
    if (!open)
        return 0;
    start = current = nullptr;
    size = 0;
    open = 0;
    return 1;
}
