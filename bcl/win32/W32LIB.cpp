#include <windows.h>

#include <cstring>

#include "bcllib.h"

namespace {

constexpr const CHAR* kSource = "win32\\W32LIB";

LPCSTR AsResourceId(ULONG value)
{
    return reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(value));
}

// The last system error, never 0 after a failure.
ULONG FailureError()
{
    DWORD error = GetLastError();
    return error ? error : ERROR_GEN_FAILURE;
}

} // namespace

// ---- BCL_SharedLib

BCL_SharedLib::BCL_SharedLib(const CHAR* name)
{
    if (name) {
        moduleName = new CHAR[std::strlen(name) + 1];
        std::strcpy(moduleName, name);
    }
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
    if (!moduleName) {
        module = nullptr;
        return SetError(BERR_NONE, "BCL_SharedLib::Load()", kSource, 53, 1);
    }
    HMODULE loaded = LoadLibraryA(moduleName);
    if (loaded)
        module = loaded;
    return SetError(loaded ? 0 : FailureError(), "BCL_SharedLib::Load()", kSource, 46, 0);
}

ULONG BCL_SharedLib::Unload()
{
    if (!module)
        return QueryError();
    if (FreeLibrary(static_cast<HMODULE>(module))) {
        module = nullptr; // released: the destructor must not free it again
        return SetError(BERR_NONE, "BCL_SharedLib::Unload()", kSource, 66, 1);
    }
    return SetError(FailureError(), "BCL_SharedLib::Unload()", kSource, 70, 0);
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
    FARPROC proc = GetProcAddress(static_cast<HMODULE>(module), name);
    if (!proc)
        SetError(FailureError(), "BCL_SharedLib::QueryProc(CHAR*)", kSource, 89, 0);
    return reinterpret_cast<void*>(proc);
}

void* BCL_SharedLib::QueryProc(ULONG number)
{
    FARPROC proc = GetProcAddress(static_cast<HMODULE>(module), AsResourceId(number & 0xFFFF));
    if (!proc)
        SetError(FailureError(), "BCL_SharedLib::QueryProc(ULONG)", kSource, 108, 0);
    return reinterpret_cast<void*>(proc);
}

CHAR* BCL_SharedLib::QueryString(ULONG id, CHAR* buffer, ULONG size)
{
    int copied = buffer ? LoadStringA(static_cast<HINSTANCE>(module), id, buffer, static_cast<int>(size)) : 0;
    CHAR* result = copied > 0 ? buffer : nullptr;
    SetError(result ? 0 : FailureError(), "BCL_SharedLib::QueryString(ULONG,CHAR*,ULONG)", kSource, 134, 0);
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
    HMODULE owner = static_cast<HMODULE>(module);
    HRSRC found = FindResourceA(owner, AsResourceId(resName), AsResourceId(resType));
    if (found) {
        size = SizeofResource(owner, found);
        HGLOBAL loaded = LoadResource(owner, found);
        if (loaded)
            data = LockResource(loaded);
    }
    return SetError(data ? 0 : FailureError(), "BCL_Resource::Load()", kSource, 177, 0);
}

void BCL_Resource::Unload()
{
    // A locked resource needs no release: it lives as long as its module.
}

INT BCL_Resource::IsLoaded() { return data != nullptr; }
ULONG BCL_Resource::QueryResType() { return resType; }
ULONG BCL_Resource::QueryResName() { return resName; }
ULONG BCL_Resource::QueryResSize() { return size; }
void* BCL_Resource::QueryResData() { return data; }
void* BCL_Resource::QueryResAddress() { return data; }
