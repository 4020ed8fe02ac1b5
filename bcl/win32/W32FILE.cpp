// File information and directory search on Windows. File times are UTC;
// the library's dates are local time, converted here in both directions.
#include <windows.h>

#include <io.h>

#include <cstdio>

#include "bclfile.h"

static_assert(sizeof(WIN32_FIND_DATAA) == BFILE_OSINFO_SIZE, "osInfo holds a WIN32_FIND_DATAA");

namespace {

constexpr const CHAR* SOURCE = "win32\\W32FILE";
constexpr const CHAR* GET_SIGNATURE = "BCL_FileInfo::GetFileInfo(const CHAR*)";
constexpr const CHAR* SET_SIGNATURE = "BCL_FileInfo::SetFileInfo()";
constexpr const CHAR* WRITE_TO_SIGNATURE = "BCL_FileInfo::WriteTo(std::FILE*)";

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

} // namespace

INT BCL_FileInfo::GetFileInfo(const CHAR* fileName)
{
    if (!fileName) {
        valid = 0;
        SetError(ERROR_INVALID_NAME, GET_SIGNATURE, SOURCE, 115, 0);
        return 0;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(fileName, &found);
    if (search == INVALID_HANDLE_VALUE) {
        valid = 0;
        SetError(GetLastError(), GET_SIGNATURE, SOURCE, 115, 0);
        return 0;
    }
    FindClose(search);
    if (!AdoptName(fileName)) {
        valid = 0;
        SetError(BERR_NO_MEMORY, GET_SIGNATURE, SOURCE, 115, 1);
        return 0;
    }
    sizeLow = found.nFileSizeLow;
    sizeHigh = found.nFileSizeHigh;
    attributes = BCL_AttrsFromWin32(found.dwFileAttributes);
    // A time that cannot be converted gives a date that was never set.
    auto toLocal = [](const FILETIME& utc, BCL_DateTime& date) {
        SYSTEMTIME t;
        if (SplitLocal(utc, &t))
            StoreDate(date, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wDayOfWeek);
        else
            date = BCL_DateTime();
    };
    toLocal(found.ftCreationTime, created);
    toLocal(found.ftLastAccessTime, accessed);
    toLocal(found.ftLastWriteTime, written);
    CopyMemory(osInfo, &found, sizeof found);
    valid = 1;
    SetError(NO_ERROR, GET_SIGNATURE, SOURCE, 115, 0);
    return 1;
}

// Reached by name, or through an open handle (not INVALID_HANDLE_VALUE):
// the calls on a handle act on the file it was opened on, whatever the
// name now means.
struct BCL_OSFile {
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

INT BCL_FileInfo::SetFileInfo()
{
    return SetInfoOn(BCL_OSFile{name, INVALID_HANDLE_VALUE});
}

INT BCL_FileInfo::WriteTo(std::FILE* stream)
{
    if (!stream) {
        SetError(BERR_INVALID_PARAM, WRITE_TO_SIGNATURE, SOURCE, 160, 1);
        return 0;
    }
    if (std::fflush(stream) != 0) {
        SetError(GetLastError(), WRITE_TO_SIGNATURE, SOURCE, 160, 0);
        return 0;
    }
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (handle == INVALID_HANDLE_VALUE) {
        SetError(ERROR_INVALID_HANDLE, WRITE_TO_SIGNATURE, SOURCE, 160, 0);
        return 0;
    }
    return SetInfoOn(BCL_OSFile{name, handle});
}

INT BCL_FileInfo::SetInfoOn(const BCL_OSFile& file)
{
    // The directory bit is never written. Read-only comes last, once the
    // times are set: a read-only file cannot be opened by name to set them.
    const DWORD target = BCL_AttrsToWin32(attributes) & ~FILE_ATTRIBUTE_DIRECTORY;
    const DWORD first = target & ~FILE_ATTRIBUTE_READONLY;
    auto setAttributes = [&](DWORD windowsAttrs) {
        if (file.SetAttributes(windowsAttrs ? windowsAttrs : FILE_ATTRIBUTE_NORMAL))
            return true;
        SetError(GetLastError(), SET_SIGNATURE, SOURCE, 145, 0);
        return false;
    };
    auto finishAttributes = [&] { return target == first || setAttributes(target); };

    if (!setAttributes(first))
        return 0;
    HANDLE timesHandle = file.OpenForTimes();
    if (timesHandle == INVALID_HANDLE_VALUE) {
        DWORD openError = GetLastError();
        finishAttributes();
        SetError(openError, SET_SIGNATURE, SOURCE, 198, 0);
        return 0;
    }

    // Each date becomes a UTC file time, or null to leave that time alone.
    const BCL_DateTime* dates[3] = {&created, &accessed, &written};
    FILETIME times[3];
    const FILETIME* use[3] = {};
    bool anyInvalid = false;
    for (int i = 0; i < 3; ++i) {
        DateUse kind = ClassifyDate(*dates[i]);
        if (kind == DateUse::Valid && JoinUtc(*dates[i], &times[i]))
            use[i] = &times[i];
        else if (kind != DateUse::Unset)
            anyInvalid = true;
    }
    BOOL timesSet = SetFileTime(timesHandle, use[0], use[1], use[2]);
    DWORD timeError = timesSet ? NO_ERROR : GetLastError();
    file.DoneWithTimes(timesHandle);

    if (!finishAttributes())
        return 0;
    return FinishSetFileInfo(SOURCE, timeError, timesSet, anyInvalid);
}

INT BCL_FileList::ReadEntries()
{
    constexpr const CHAR* signature = "BCL_FileList::ReadEntries()";
    if (!pattern) {
        SetError(BERR_NO_MEMORY, signature, SOURCE, 376, 1);
        return 0;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        SetError(GetLastError(), signature, SOURCE, 376, 0);
        return 0;
    }
    auto toLocal = [](const FILETIME& utc, BCL_DateTime& date) {
        SYSTEMTIME t;
        if (SplitLocal(utc, &t))
            BCL_FileInfo::StoreDate(date, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                                    t.wDayOfWeek);
    };
    do {
        ULONG attrs = BCL_AttrsFromWin32(found.dwFileAttributes);
        if (!Accepts(attrs))
            continue;
        BCL_DateTime createdDate, accessedDate, writtenDate;
        toLocal(found.ftCreationTime, createdDate);
        toLocal(found.ftLastAccessTime, accessedDate);
        toLocal(found.ftLastWriteTime, writtenDate);
        AddEntry(found.cFileName, attrs, found.nFileSizeLow, found.nFileSizeHigh, createdDate,
                 accessedDate, writtenDate, &found);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return 1;
}
