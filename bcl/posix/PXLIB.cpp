// Executable resources are a Windows matter: the native build can neither
// update nor read them, and says so by failing.
#include <cerrno>

#include "bcllib.h"

INT BCL_UpdateResource(const CHAR*, ULONG, ULONG, const void*, ULONG)
{
    errno = ENOSYS;
    return 0;
}

BCL_ModuleFile::BCL_ModuleFile(const CHAR*) {}
BCL_ModuleFile::~BCL_ModuleFile() = default;

INT BCL_ModuleFile::IsOpen() const
{
    return module != nullptr; // never opened here
}

const void* BCL_ModuleFile::QueryResource(ULONG, ULONG, ULONG*)
{
    return nullptr;
}
