#include "patchmem.h"

PatchMemoryReader::PatchMemoryReader(const void* bytes, std::size_t length)
    : data(bytes), dataSize(static_cast<ULONG>(length))
{
    if (length > 0xFFFFFFFFu)
        throw -1;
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
    span.Reset(data, dataSize);
    sourceSize = dataSize;
    open = 1;
    return 1;
}

INT PatchMemoryReader::Rewind()
{
    if (open)
        span.Rewind();
    return open;
}

INT PatchMemoryReader::Read(void* destination, ULONG count, ULONG* bytesRead)
{
    return open && span.Read(destination, count, bytesRead);
}

INT PatchMemoryReader::Close()
{
    if (!open)
        return 0;
    span.Reset(nullptr, 0);
    open = 0;
    return 1;
}
