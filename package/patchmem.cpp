#include "patchmem.h"

PatchMemoryReader::PatchMemoryReader(const void* bytes, std::size_t length)
    : data(bytes), dataSize(static_cast<ULONG>(length))
{
    if (length > 0xFFFFFFFFu) {
        OpenFailed(-1);
        return;
    }
    Open();
    if (!LoadHeader()) {
        Close();
        OpenFailed(-1);
    }
}

PatchMemoryReader::~PatchMemoryReader()
{
    PatchMemoryReader::Close();
}

INT PatchMemoryReader::Open()
{
    return OpenSpan(data, dataSize);
}
