#include "patchres.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "bcllib.h"

PatchResourceReader::PatchResourceReader(ULONG resourceType)
    : type(resourceType)
{
    if (!Open())
        throw static_cast<int>(errno ? errno : ENOMEM);
    if (!LoadHeader()) {
        Close();
        throw -1;
    }
}

PatchResourceReader::~PatchResourceReader()
{
    PatchResourceReader::Close();
}

INT PatchResourceReader::Open()
{
    open = 0;
    BCL_Resource* found = new (std::nothrow) BCL_Resource(type, PACKAGE_RESOURCE);
    if (!found) {
        errno = ENOMEM;
        return 0;
    }
    delete resource;
    resource = found;
    start = current = static_cast<const unsigned char*>(resource->QueryResData());
    size = start ? resource->QueryResSize() : 0;
    open = 1;
    return 1;
}

INT PatchResourceReader::Rewind()
{
    if (open)
        current = start;
    return open;
}

INT PatchResourceReader::Read(void* destination, ULONG count, ULONG* bytesRead)
{
    if (!open)
        return 0;
    const ULONG left = size - static_cast<ULONG>(current - start);
    const ULONG n = count < left ? count : left;
    if (n == 0)
        return 0;
    std::memcpy(destination, current, n);
    current += n;
    *bytesRead = n;
    return 1;
}

INT PatchResourceReader::Close()
{
    if (!open)
        return 0;
    delete resource;
    resource = nullptr;
    start = current = nullptr;
    size = 0;
    open = 0;
    return 1;
}
