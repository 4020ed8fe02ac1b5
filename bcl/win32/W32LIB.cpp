// Module services on Windows: the system's loader, procedures, string
// tables and resources.
#include <windows.h>

#include "bcllibos.h"

namespace {

// Puts a number where Windows expects a name pointer; Windows takes it as a number when the bits
// above the low 16 are zero.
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

const CHAR LibSystem::SOURCE[] = "win32\\W32LIB";

// osError is written on failure and left alone on success, here and in the other calls below.
BHANDLE LibSystem::LoadModule(const CHAR* name, ULONG& osError)
{
    HMODULE loaded = LoadLibraryA(name);
    if (!loaded)
        osError = FailureError();
    return loaded;
}

// Drops one reference; the system unmaps the module once its count reaches zero.
bool LibSystem::ReleaseModule(BHANDLE module, ULONG& osError)
{
    if (FreeLibrary(static_cast<HMODULE>(module)))
        return true;
    osError = FailureError();
    return false;
}

void* LibSystem::QueryProcByName(BHANDLE module, const CHAR* name, ULONG& osError)
{
    FARPROC proc = GetProcAddress(static_cast<HMODULE>(module), name);
    if (!proc)
        osError = FailureError();
    return reinterpret_cast<void*>(proc);
}

void* LibSystem::QueryProcByNumber(BHANDLE module, ULONG number, ULONG& osError)
{
    // The mask keeps the value within the ordinals: 0x10005 asks for ordinal 5, where the unmasked
    // value would be read as the address of a name.
    FARPROC proc = GetProcAddress(static_cast<HMODULE>(module), AsResourceId(number & 0xFFFF));
    if (!proc)
        osError = FailureError();
    return reinterpret_cast<void*>(proc);
}

INT LibSystem::LoadText(BHANDLE module, ULONG id, CHAR* buffer, ULONG size, ULONG& osError)
{
    // The count leaves out the closing zero, and a text longer than size - 1 is cut to fit.
    int copied = buffer ? LoadStringA(static_cast<HINSTANCE>(module), id, buffer, static_cast<int>(size)) : 0;
    if (copied <= 0)
        osError = FailureError();
    return copied;
}

void* LibSystem::LoadResourceData(BHANDLE module, ULONG type, ULONG name, ULONG& size, ULONG& osError)
{
    HMODULE owner = static_cast<HMODULE>(module);
    HRSRC found = FindResourceA(owner, AsResourceId(name), AsResourceId(type));
    void* data = nullptr;
    if (found) {
        size = SizeofResource(owner, found);
        HGLOBAL loaded = LoadResource(owner, found);
        if (loaded)
            data = LockResource(loaded);
    }
    if (!data)
        osError = FailureError();
    // The data lies in the module's own image: the caller frees nothing and must not use it after
    // the module is unloaded.
    return data;
}
