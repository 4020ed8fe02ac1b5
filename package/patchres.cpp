#include "patchres.h"

#include <cerrno>
#include <new>

#include "bcllib.h"

PatchResourceSource::~PatchResourceSource()
{
    PatchResourceSource::Close();
    delete resource; // left by an Open that failed after an earlier one
}

INT PatchResourceSource::Open()
{
    open = 0;
    BCL_Resource* found = new (std::nothrow) BCL_Resource(type, PACKAGE_RESOURCE);
    if (!found) {
        errno = ENOMEM;
        return 0;
    }
    delete resource;
    resource = found;
    return OpenSpan(resource->QueryResData(), resource->QueryResSize());
}

void PatchResourceSource::ReleaseBytes()
{
    delete resource;
    resource = nullptr;
}

PatchResourceReader::PatchResourceReader(ULONG resourceType)
    : PatchFileReader(std::make_unique<PatchResourceSource>(resourceType), ENOMEM)
{
}

PatchResourceReader::~PatchResourceReader() = default;
