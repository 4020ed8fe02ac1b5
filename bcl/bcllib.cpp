// Module services on every system: the objects' state and the recording of
// each outcome. The system calls are in win32\W32LIB and posix\PXLIB.
#include "bcllib.h"

#include <new>

#include "liborigins.h"
#include "bcllibos.h"
#include "bcltext.h"

// ---- BCL_SharedLib

BCL_SharedLib::BCL_SharedLib(const CHAR* name)
{
    // A name lost to a failed copy would make the object stand for the
    // executable itself: it loads nothing instead.
    moduleName = BCL_CopyText(name);
    nameLost = name && !moduleName;
    Load();
}

BCL_SharedLib::~BCL_SharedLib()
{
    if (module)
        Unload();
    delete[] moduleName;
}

ULONG BCL_SharedLib::Load()
{
    constexpr const CHAR* signature = "BCL_SharedLib::Load()";
    if (nameLost)
        return SetError(BERR_NO_MEMORY, signature, LibSystem::SOURCE, LibOrigin::LIB_NAME_LOST, 1);
    if (!moduleName) {
        module = nullptr;
        return SetError(BERR_NONE, signature, LibSystem::SOURCE, LibOrigin::LIB_LOAD_SELF, 1);
    }
    ULONG osError = 0;
    BHANDLE loaded = LibSystem::LoadModule(moduleName, osError);
    if (loaded) {
        // Loading again holds one reference, not two: the one held before
        // is given back once the new one is had.
        ULONG ignored = 0;
        if (module)
            LibSystem::ReleaseModule(module, ignored);
        module = loaded;
    }
    return SetError(loaded ? 0 : osError, signature, LibSystem::SOURCE, LibOrigin::LIB_LOAD, 0);
}

ULONG BCL_SharedLib::Unload()
{
    constexpr const CHAR* signature = "BCL_SharedLib::Unload()";
    if (!module)
        return QueryError();
    ULONG osError = 0;
    if (LibSystem::ReleaseModule(module, osError)) {
        module = nullptr; // released: the destructor must not free it again
        return SetError(BERR_NONE, signature, LibSystem::SOURCE, LibOrigin::LIB_UNLOAD, 1);
    }
    return SetError(osError, signature, LibSystem::SOURCE, LibOrigin::LIB_UNLOAD_FAILED, 0);
}

INT BCL_SharedLib::IsLoaded()
{
    return moduleName == nullptr || module != nullptr;
}

BHANDLE BCL_SharedLib::QueryHandle()
{
    return module;
}

void* BCL_SharedLib::QueryProc(const CHAR* name)
{
    ULONG osError = 0;
    void* proc = LibSystem::QueryProcByName(module, name, osError);
    if (!proc)
        SetError(osError, "BCL_SharedLib::QueryProc(CHAR*)", LibSystem::SOURCE, LibOrigin::LIB_PROC_BY_NAME, 0);
    return proc;
}

void* BCL_SharedLib::QueryProc(ULONG number)
{
    ULONG osError = 0;
    void* proc = LibSystem::QueryProcByNumber(module, number, osError);
    if (!proc)
        SetError(osError, "BCL_SharedLib::QueryProc(ULONG)", LibSystem::SOURCE, LibOrigin::LIB_PROC_BY_NUMBER, 0);
    return proc;
}

CHAR* BCL_SharedLib::QueryString(ULONG id, CHAR* buffer, ULONG size)
{
    ULONG osError = 0;
    CHAR* result = LibSystem::LoadText(module, id, buffer, size, osError) > 0 ? buffer : nullptr;
    SetError(result ? 0 : osError, "BCL_SharedLib::QueryString(ULONG,CHAR*,ULONG)", LibSystem::SOURCE,
             LibOrigin::LIB_STRING, 0);
    return result;
}

// ---- BCL_Resource

BCL_Resource::BCL_Resource(ULONG type, ULONG name)
    : BCL_Resource(static_cast<BHANDLE>(nullptr), type, name)
{
}

BCL_Resource::BCL_Resource(BCL_SharedLib& library, ULONG type, ULONG name)
    : BCL_Resource(library.QueryHandle(), type, name)
{
}

BCL_Resource::BCL_Resource(BHANDLE owner, ULONG type, ULONG name)
    : module(owner), resType(type), resName(name)
{
    Load();
}

BCL_Resource::~BCL_Resource()
{
    if (data)
        Unload();
}

ULONG BCL_Resource::Load()
{
    ULONG osError = 0;
    data = LibSystem::LoadResourceData(module, resType, resName, size, osError);
    return SetError(data ? 0 : osError, "BCL_Resource::Load()", LibSystem::SOURCE, LibOrigin::RESOURCE_LOAD, 0);
}

void BCL_Resource::Unload()
{
    // The data needs no release: it lives as long as its module.
}

INT BCL_Resource::IsLoaded() { return data != nullptr; }
ULONG BCL_Resource::QueryResType() { return resType; }
ULONG BCL_Resource::QueryResName() { return resName; }
ULONG BCL_Resource::QueryResSize() { return size; }
void* BCL_Resource::QueryResData() { return data; }
void* BCL_Resource::QueryResAddress() { return data; }
