// System services on Windows.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <io.h>

#include "bclobj.h"
#include "bclsys.h"
#include "bclsysos.h"

namespace {

// Case-insensitive comparison of a registry text with "SERVERNT".
bool IsServerProduct(const CHAR* productType)
{
    const CHAR* server = "SERVERNT";
    // A shorter text ends the loop at its own zero, which matches no letter, so nothing is read
    // past its end.
    for (; *server; ++server, ++productType) {
        CHAR c = *productType;
        if (c >= 'a' && c <= 'z')
            c = static_cast<CHAR>(c - 'a' + 'A');
        if (c != *server)
            return false;
    }
    // Refuses a longer text that merely begins with the name.
    return *productType == '\0';
}

// NT family: a server only when the product type says so; BOS_WINNT when it
// cannot be read.
UCHAR QueryNTProduct()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\ProductOptions", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return BOS_WINNT;
    CHAR productType[20] = {};
    DWORD size = sizeof productType - 1; // room for a zero the value may lack
    // A value that does not fit in 19 bytes makes the query fail, and the answer is then
    // BOS_WINNT.
    LONG read = RegQueryValueExA(key, "ProductType", nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(productType), &size);
    RegCloseKey(key);
    if (read == ERROR_SUCCESS && IsServerProduct(productType))
        return BOS_WINNT_SERVER;
    return BOS_WINNT;
}

} // namespace

std::uint64_t BCL_QueryCopySize(std::FILE* source)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(source)));
    DWORD high = 0;
    DWORD low = GetFileSize(handle, &high);
    // 0xFFFFFFFF is also the true low half of some sizes, such as 4,294,967,295 bytes, so the last
    // error has to tell that from a failure. A failure gives 0, the same as an empty file.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return 0;
    return (std::uint64_t{high} << 32) | low;
}

UCHAR BCL_QueryOSVersion(ULONG* major, ULONG* minor)
{
    OSVERSIONINFOA info{};
    // The system checks this size to know which structure it was given, so it must be set before
    // the call.
    info.dwOSVersionInfoSize = sizeof info;
    static_assert(sizeof(OSVERSIONINFOA) == 148);
    if (!GetVersionExA(&info))
        return BOS_UNKNOWN;
    // Either pointer may be null when the caller wants just the family; both targets stay
    // untouched if the query fails.
    if (major)
        *major = info.dwMajorVersion;
    if (minor)
        *minor = info.dwMinorVersion;
    switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32_WINDOWS: return BOS_WINDOWS;
    case VER_PLATFORM_WIN32_NT: return QueryNTProduct();
    default: return BOS_UNKNOWN;
    }
}

UCHAR BCL_QueryDriveType(const CHAR* path)
{
    if (!path || !path[0])
        return BDRIVE_UNKNOWN;
    // A network path has no drive letter to look up, so its two leading backslashes decide.
    if (path[0] == '\\' && path[1] == '\\')
        return BDRIVE_REMOTE;
    CHAR letter = path[0];
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<CHAR>(letter - 'a' + 'A');
    INT index = letter - 'A';
    // Bit 0 of the drive mask is A, so "d:\\x" gives index 3 and tests bit 8. The range test comes
    // first because shifting by a negative count or by more than 31 is undefined.
    if (index < 0 || index > 31 || !(GetLogicalDrives() & (1u << index)))
        return BDRIVE_UNKNOWN;
    CHAR root[] = {path[0], ':', '\\', '\0'};
    switch (GetDriveTypeA(root)) {
    case DRIVE_REMOVABLE: return BDRIVE_REMOVABLE;
    case DRIVE_FIXED: return BDRIVE_FIXED;
    case DRIVE_REMOTE: return BDRIVE_REMOTE;
    case DRIVE_CDROM: return BDRIVE_CDROM;
    case DRIVE_RAMDISK: return BDRIVE_RAMDISK;
    case DRIVE_NO_ROOT_DIR:
        // Taken as a fixed drive on the Windows 95 family only.
        return BCL_QueryOSVersion(nullptr, nullptr) == BOS_WINDOWS ? BDRIVE_FIXED : BDRIVE_UNKNOWN;
    default: return BDRIVE_UNKNOWN;
    }
}

ULONG BCL_CopyFile(const CHAR* existing, const CHAR* newName, INT append)
{
    // Appending goes through the byte copy, as CopyFileA can replace a file but not add to one.
    if (append)
        return BCL_CopyFileBytes(existing, newName, "ab", BCL_OpenFailure::Unmapped);
    // A replacement Windows makes itself, attributes and times with it.
    if (CopyFileA(existing, newName, FALSE))
        return BERR_NONE;
    // The result is a library error code, so the Windows number is mapped before it is returned.
    return BCL_Object().MapOSError(GetLastError());
}

// Gives what the calling user may still use, which a quota can make less than the free space of
// the whole disk. The target is unchanged on failure.
INT BCL_QueryFreeSpace(const CHAR* folder, std::uint64_t* bytes)
{
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(folder, &available, nullptr, nullptr))
        return 0;
    *bytes = available.QuadPart;
    return 1;
}

// Milliseconds since the system started, back to 0 after about 49.7 days. An unsigned difference
// survives one wrap: from 0xFFFFFFF0 to 0x10 is 32.
ULONG BCL_QueryTicks()
{
    return GetTickCount();
}

INT BCL_Beep(ULONG frequency, ULONG duration)
{
    return Beep(frequency, duration);
}

void BCL_Sleep(ULONG milliseconds)
{
    Sleep(milliseconds);
}
