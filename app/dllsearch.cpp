#include "dllsearch.h"

#include <cstddef>
#include <cstring>

#include <windows.h>

#include <delayimp.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;

// The load configuration: DependentLoadFlags makes Windows (10 version 1607
// on) resolve the static imports of the DLLs this program loads from the
// system folder only. GNU ld does not point the data directory at it: a
// step after the link does (cmake/load-config.sh). Every other field is 0:
// no security cookie, no table of exception handlers.
constexpr IMAGE_LOAD_CONFIG_DIRECTORY32 LoadConfiguration()
{
    IMAGE_LOAD_CONFIG_DIRECTORY32 configuration = {};
    configuration.Size = sizeof configuration;
    configuration.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32; // DependentLoadFlags
    return configuration;
}

extern "C" const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used = LoadConfiguration();

namespace {

bool g_restricted = false;
// The system has SetDefaultDllDirectories, and LoadLibraryExA its flags.
bool g_searchFlags = false;

template <typename T>
T* AtAddress(DWORD rva)
{
    return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(&__ImageBase) + rva);
}

// What GetProcAddress takes for an entry of a name table: its name, or its
// ordinal.
const CHAR* ProcedureOf(const IMAGE_THUNK_DATA32& entry)
{
    if (IMAGE_SNAP_BY_ORDINAL32(entry.u1.Ordinal))
        return MAKEINTRESOURCEA(IMAGE_ORDINAL32(entry.u1.Ordinal));
    return reinterpret_cast<const CHAR*>(AtAddress<IMAGE_IMPORT_BY_NAME>(entry.u1.AddressOfData)->Name);
}

HMODULE LoadSystemDll(const CHAR* name)
{
    if (g_searchFlags)
        return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    CHAR path[MAX_PATH];
    const UINT folder = GetSystemDirectoryA(path, MAX_PATH);
    const std::size_t length = std::strlen(name);
    if (folder == 0 || folder + 1 + length >= MAX_PATH)
        return nullptr;
    path[folder] = '\\';
    std::memcpy(path + folder + 1, name, length + 1);
    return LoadLibraryA(path);
}

} // namespace

void RestrictDllSearch()
{
    if (g_restricted)
        return;
    g_restricted = true;
    using SetDirectories = BOOL(WINAPI*)(DWORD);
    const auto setDirectories = reinterpret_cast<SetDirectories>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories")));
    g_searchFlags = setDirectories && setDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!g_searchFlags)
        SetDllDirectoryA("");
}

bool PreloadSystemDll(const char* name)
{
    RestrictDllSearch();
    return LoadSystemDll(name) != nullptr;
}

// The delay-load helper of the link's delay-import libraries, in place of
// the C runtime's, which searches the program's folder first. A thread that
// finds the slot empty resolves it; two threads at once both load the DLL
// (the loader counts them) and store the same addresses. A DLL or a
// procedure the system lacks ends the program with the status the loader
// gives one whose static imports it cannot resolve: no call can go on.
extern "C" FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr import, FARPROC* slot)
{
    RestrictDllSearch();
    HMODULE* module = AtAddress<HMODULE>(import->rvaHmod);
    if (!*module) {
        *module = LoadSystemDll(AtAddress<const CHAR>(import->rvaDLLName));
        if (!*module)
            ExitProcess(static_cast<UINT>(STATUS_DLL_NOT_FOUND));
    }
    // The slot's procedure: the entry of the same place in the name table.
    const std::ptrdiff_t place = slot - AtAddress<FARPROC>(import->rvaIAT);
    const FARPROC address = GetProcAddress(*module, ProcedureOf(AtAddress<IMAGE_THUNK_DATA32>(import->rvaINT)[place]));
    if (!address)
        ExitProcess(static_cast<UINT>(STATUS_ENTRYPOINT_NOT_FOUND));
    *slot = address;
    return address;
}
