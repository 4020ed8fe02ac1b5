#include "patchres.h"

#include <cerrno>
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
    span.Reset(resource->QueryResData(), resource->QueryResSize());
    sourceSize = span.size;
    open = 1;
    return 1;
}

INT PatchResourceReader::Rewind()
{
    if (open)
        span.Rewind();
    return open;
}

INT PatchResourceReader::Read(void* destination, ULONG count, ULONG* bytesRead)
{
    return open && span.Read(destination, count, bytesRead);
}

INT PatchResourceReader::Close()
{
    if (!open)
        return 0;
    delete resource;
    resource = nullptr;
    span.Reset(nullptr, 0);
    open = 0;
    return 1;
}
