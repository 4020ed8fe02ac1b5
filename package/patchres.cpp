#include "patchres.h"

#include <cerrno>
#include <new>

#include "bcllib.h"

PatchResourceReader::PatchResourceReader(ULONG resourceType)
    : type(resourceType)
{
    if (!Open()) {
        OpenFailed(errno ? errno : ENOMEM);
        return;
    }
    if (!LoadHeader()) {
        Close();
        OpenFailed(-1);
    }
}

PatchResourceReader::~PatchResourceReader()
{
    PatchResourceReader::Close();
    delete resource; // left by an Open that failed after an earlier one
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
    return OpenSpan(resource->QueryResData(), resource->QueryResSize());
}

void PatchResourceReader::ReleaseBytes()
{
    delete resource;
    resource = nullptr;
}
