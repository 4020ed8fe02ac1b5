#include "patchexe.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include "bclin.h"
#include "bclperes.h"

namespace {

ExePackage Failed(ExePackageStatus status, int error = 0)
{
    ExePackage failed;
    failed.status = status;
    failed.error = error;
    return failed;
}

// Finds the resource in the held file and opens the reader over it; the
// file stays held until the reader has opened it too.
ExePackage OpenHeld(const CHAR* fileName, std::FILE* held)
{
    BCL_StreamBytes bytes(held);
    if (!bytes.IsValid())
        return Failed(ExePackageStatus::SizeUnknown);
    BCL_PeImage image;
    BCL_PeResources resources;
    ExePackage found;
    if (!image.Read(bytes, found.fault) || !resources.Read(bytes, image, found.fault)) {
        found.status = ExePackageStatus::NotExecutable;
        return found;
    }
    const BCL_ResourceData* package = resources.Find(PACKAGE_RESOURCE, PACKAGE_RESOURCE);
    if (!package)
        return Failed(ExePackageStatus::NoPackage);
    found.reader = std::make_unique<PatchFileReader>(fileName, package->fileOffset, package->size);
    if (const int error = found.reader->QueryOpenError())
        return error == -1 ? Failed(ExePackageStatus::NoHeader) : Failed(ExePackageStatus::CannotOpen, error);
    found.status = ExePackageStatus::Opened;
    return found;
}

} // namespace

ExePackage OpenExePackage(const CHAR* fileName)
{
    std::FILE* held = BCL_OpenHeldInput(fileName);
    if (!held)
        return Failed(ExePackageStatus::CannotOpen, errno);
    ExePackage opened = OpenHeld(fileName, held);
    std::fclose(held);
    return opened;
}
