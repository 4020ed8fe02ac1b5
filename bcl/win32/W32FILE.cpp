// File information and directory search on Windows. File times are UTC;
// the library's dates are local time, converted here in both directions.
#include <windows.h>

#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bclfile.h"
#include "bclfileos.h"
#include "fileorigins.h"

static_assert(sizeof(WIN32_FIND_DATAA) == BFILE_OSINFO_SIZE, "osInfo holds a WIN32_FIND_DATAA");

namespace {

constexpr const CHAR* SOURCE = "win32\\W32FILE";

// The local broken-down time of a UTC file time; false when it has none.
bool SplitLocal(const FILETIME& utc, SYSTEMTIME* local)
{
    FILETIME shifted;
    return FileTimeToLocalFileTime(&utc, &shifted) && FileTimeToSystemTime(&shifted, local);
}

// The UTC file time of a local date; false when the system refuses it.
bool JoinUtc(const BCL_DateTime& date, FILETIME* utc)
{
    SYSTEMTIME t{};
    t.wYear = date.QueryYear();
    t.wMonth = date.QueryMonth();
    t.wDay = date.QueryDay();
    t.wHour = date.QueryHour();
    t.wMinute = date.QueryMinute();
    t.wSecond = date.QuerySecond();
    FILETIME local;
    return SystemTimeToFileTime(&t, &local) && LocalFileTimeToFileTime(&local, utc);
}

// A time that cannot be converted leaves the date never set.
void StoreLocal(const FILETIME& utc, BCL_DateTime& date)
{
    SYSTEMTIME t;
    if (SplitLocal(utc, &t))
        BCL_StoreLocalDate(date, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                           t.wDayOfWeek);
}

// What a find record tells of its file, the record itself included.
void Describe(const WIN32_FIND_DATAA& record, BCL_FoundFile* found)
{
    found->attrs = BCL_AttrsFromWin32(record.dwFileAttributes);
    found->size = (std::uint64_t{record.nFileSizeHigh} << 32) | record.nFileSizeLow;
    StoreLocal(record.ftCreationTime, found->created);
    StoreLocal(record.ftLastAccessTime, found->accessed);
    StoreLocal(record.ftLastWriteTime, found->written);
    found->hasOSInfo = true;
    std::memcpy(found->osInfo, &record, sizeof record);
}

// Reached by name, or through an open handle (not INVALID_HANDLE_VALUE):
// the calls on a handle act on the file it was opened on, whatever the
// name now means.
struct OSFile {
    const CHAR* name;
    HANDLE handle;

    bool ByHandle() const { return handle != INVALID_HANDLE_VALUE; }

    BOOL SetAttributes(DWORD windowsAttrs) const
    {
        if (!ByHandle())
            return SetFileAttributesA(name, windowsAttrs);
        FILE_BASIC_INFO basic{}; // times of 0 are left as they are
        basic.FileAttributes = windowsAttrs;
        return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    }

    // A handle that can take times: the open one, or one opened by name.
    HANDLE OpenForTimes() const
    {
        if (ByHandle())
            return handle;
        return CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    void DoneWithTimes(HANDLE opened) const
    {
        if (!ByHandle())
            CloseHandle(opened);
    }
};

// INVALID_HANDLE_VALUE for a stream without a file handle.
HANDLE HandleOf(std::FILE* stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

} // namespace

const CHAR* const BCL_FILE_OS_SOURCE = SOURCE;

bool BCL_FindFile(const CHAR* name, BCL_FoundFile* found, ULONG* osError)
{
    WIN32_FIND_DATAA record;
    HANDLE search = FindFirstFileA(name, &record);
    if (search == INVALID_HANDLE_VALUE) {
        *osError = GetLastError();
        return false;
    }
    FindClose(search);
    Describe(record, found);
    return true;
}

bool BCL_FindFileIn(std::intptr_t, const CHAR* path, const CHAR* name, BCL_FoundFile* found, BCL_NodeKind* kind,
                    ULONG* osError)
{
    std::string full = path;
    if (!full.empty() && full.back() != '\\')
        full += '\\';
    full += name;
    if (!BCL_FindFile(full.c_str(), found, osError))
        return false;
    const DWORD attributes = reinterpret_cast<const WIN32_FIND_DATAA*>(found->osInfo)->dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        *kind = BCL_NodeKind::Link;
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        *kind = BCL_NodeKind::Folder;
    else if (attributes & FILE_ATTRIBUTE_DEVICE)
        *kind = BCL_NodeKind::Other;
    else
        *kind = BCL_NodeKind::File;
    return true;
}

bool BCL_FindEntries(const CHAR* pattern, BCL_FoundEntryTaker take, void* context, ULONG* osError)
{
    WIN32_FIND_DATAA record;
    HANDLE search = FindFirstFileA(pattern, &record);
    if (search == INVALID_HANDLE_VALUE) {
        *osError = GetLastError();
        return false;
    }
    do {
        BCL_FoundFile found;
        Describe(record, &found);
        take(context, record.cFileName, found);
    } while (FindNextFileA(search, &record));
    FindClose(search);
    return true;
}

BCL_FileInfoWritten BCL_WriteFileInfo(const BCL_FileInfoWrite& what)
{
    BCL_FileInfoWritten outcome;
    auto refuse = [&outcome](BCL_FileInfoStep step, DWORD osError) {
        outcome.failed = step;
        outcome.osError = osError;
        return outcome;
    };
    const HANDLE given = what.handle != -1 ? reinterpret_cast<HANDLE>(what.handle) : INVALID_HANDLE_VALUE;
    const OSFile file{what.name, what.stream ? HandleOf(what.stream) : given};
    if ((what.stream || what.handle != -1) && !file.ByHandle())
        return refuse(BCL_FileInfoStep::HANDLE, ERROR_INVALID_HANDLE);
    // Read-only comes last, once the times are set: a read-only file cannot
    // be opened by name to set them.
    const DWORD target = BCL_AttrsToWin32(what.attrs) & ~FILE_ATTRIBUTE_DIRECTORY;
    const DWORD first = target & ~FILE_ATTRIBUTE_READONLY;
    auto setAttributes = [&](DWORD windowsAttrs) {
        return file.SetAttributes(windowsAttrs ? windowsAttrs : FILE_ATTRIBUTE_NORMAL) != 0;
    };
    auto finishAttributes = [&] { return target == first || setAttributes(target); };

    if (!setAttributes(first))
        return refuse(BCL_FileInfoStep::ATTRIBUTES, GetLastError());
    HANDLE timesHandle = file.OpenForTimes();
    if (timesHandle == INVALID_HANDLE_VALUE) {
        const DWORD openError = GetLastError();
        finishAttributes();
        return refuse(BCL_FileInfoStep::OPEN, openError);
    }

    // Each date becomes a UTC file time, or null to leave that time alone.
    const BCL_DateTime* dates[3] = {what.created, what.accessed, what.written};
    FILETIME times[3];
    const FILETIME* use[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (!dates[i])
            continue;
        if (JoinUtc(*dates[i], &times[i]))
            use[i] = &times[i];
        else
            outcome.dateRefused = true;
    }
    outcome.timesSet = SetFileTime(timesHandle, use[0], use[1], use[2]) != 0;
    outcome.timesError = outcome.timesSet ? NO_ERROR : GetLastError();
    file.DoneWithTimes(timesHandle);

    if (!finishAttributes())
        return refuse(BCL_FileInfoStep::ATTRIBUTES, GetLastError());
    return outcome;
}

ULONG BCL_QueryKeptAttrs()
{
    return BATTR_READONLY | BATTR_HIDDEN | BATTR_SYSTEM;
}
