// File information and directory listing on the host build.
//
// What POSIX offers in place of the Windows attributes: directories read as
// BATTR_DIRECTORY, every other file as BATTR_ARCHIVE (as Windows reports
// files written since their last backup), and a file without any write bit
// as BATTR_READONLY. Hidden and system are neither read nor written.
// POSIX keeps no settable creation time: the creation date reads as the
// last-write date, and SetFileInfo and WriteTo set last access and last
// write only.
// Times are converted between UTC and local time with localtime_r and
// mktime, so the zone's daylight-saving rules apply per date.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "bclfile.h"
#include "bclfileos.h"
#include "bclos.h"
#include "fileorigins.h"

namespace {

constexpr const CHAR* SOURCE = "posix\\PXFILE";
constexpr ULONG ERROR_FILE_NOT_FOUND_CODE = 2;
constexpr ULONG ERROR_INVALID_HANDLE_CODE = 6;
constexpr mode_t WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH;

ULONG AttrsOf(const struct stat& info)
{
    ULONG attrs = S_ISDIR(info.st_mode) ? BATTR_DIRECTORY : BATTR_ARCHIVE;
    if (!(info.st_mode & WRITE_BITS))
        attrs |= BATTR_READONLY;
    return attrs;
}

// Directories have no size of their own, as on Windows.
std::uint64_t SizeOf(const struct stat& info)
{
    return S_ISDIR(info.st_mode) || info.st_size < 0 ? 0 : static_cast<std::uint64_t>(info.st_size);
}

// The local broken-down time of a UTC instant; false when it has none.
bool SplitLocal(const timespec& utc, std::tm* local)
{
    std::time_t seconds = utc.tv_sec;
    return localtime_r(&seconds, local) != nullptr;
}

// The UTC instant of a local date. An hour that occurs twice at the end of
// daylight-saving time takes whichever mktime picks; both read back as
// the same local date.
bool JoinUtc(const BCL_DateTime& date, timespec* utc)
{
    std::tm local{};
    local.tm_year = date.QueryYear() - 1900;
    local.tm_mon = date.QueryMonth() - 1;
    local.tm_mday = date.QueryDay();
    local.tm_hour = date.QueryHour();
    local.tm_min = date.QueryMinute();
    local.tm_sec = date.QuerySecond();
    local.tm_isdst = -1; // the zone's rule for that date decides
    errno = 0;
    std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1) && errno != 0)
        return false;
    utc->tv_sec = seconds;
    utc->tv_nsec = 0;
    return true;
}

// A time that cannot be converted leaves the date never set.
void StoreLocal(const timespec& utc, BCL_DateTime& date)
{
    std::tm t;
    if (SplitLocal(utc, &t))
        BCL_StoreLocalDate(date, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                           t.tm_sec > 59 ? 59 : t.tm_sec, t.tm_wday);
}

// POSIX keeps no creation time: the last write stands in for it.
void Describe(const struct stat& info, BCL_FoundFile* found)
{
    found->attrs = AttrsOf(info);
    found->size = SizeOf(info);
    StoreLocal(info.st_mtim, found->created);
    StoreLocal(info.st_atim, found->accessed);
    StoreLocal(info.st_mtim, found->written);
}

// Windows wildcards: "*" any run of characters, "?" any one; "*.*" is
// every name, as on Windows.
bool MatchesWildcard(const char* pattern, const char* name)
{
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

// Reached by name, or through an open descriptor (fd >= 0): the calls on a
// descriptor act on the file it was opened on, whatever the name now means.
struct OSFile {
    const CHAR* name;
    int fd;

    int Stat(struct stat* info) const { return fd >= 0 ? fstat(fd, info) : stat(name, info); }
    int Chmod(mode_t mode) const { return fd >= 0 ? fchmod(fd, mode) : chmod(name, mode); }
    int SetTimes(const timespec times[2]) const
    {
        return fd >= 0 ? futimens(fd, times) : utimensat(AT_FDCWD, name, times, 0);
    }
};

} // namespace

const CHAR* const BCL_FILE_OS_SOURCE = SOURCE;

bool BCL_FindFile(const CHAR* name, BCL_FoundFile* found, ULONG* osError)
{
    struct stat info;
    if (stat(name, &info) != 0) {
        *osError = BCL_QueryOSError();
        return false;
    }
    Describe(info, found);
    return true;
}

bool BCL_FindFileIn(std::intptr_t folder, const CHAR*, const CHAR* name, BCL_FoundFile* found, BCL_NodeKind* kind,
                    ULONG* osError)
{
    struct stat info;
    if (fstatat(static_cast<int>(folder), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        *osError = BCL_QueryOSError();
        return false;
    }
    Describe(info, found);
    if (S_ISLNK(info.st_mode))
        *kind = BCL_NodeKind::Link;
    else if (S_ISDIR(info.st_mode))
        *kind = BCL_NodeKind::Folder;
    else if (S_ISREG(info.st_mode))
        *kind = BCL_NodeKind::File;
    else
        *kind = BCL_NodeKind::Other;
    return true;
}

bool BCL_FindEntries(const CHAR* pattern, BCL_FoundEntryTaker take, void* context, ULONG* osError)
{
    const std::string text(pattern);
    const std::size_t slash = text.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : text.substr(0, slash == 0 ? 1 : slash);
    std::string leaf = slash == std::string::npos ? text : text.substr(slash + 1);
    if (leaf == "*.*")
        leaf = "*";

    DIR* directory = opendir(folder.c_str());
    if (!directory) {
        *osError = BCL_QueryOSError();
        return false;
    }
    bool anyMatch = false;
    while (const dirent* entry = readdir(directory)) {
        if (!MatchesWildcard(leaf.c_str(), entry->d_name))
            continue;
        anyMatch = true;
        struct stat info;
        if (stat((folder + "/" + entry->d_name).c_str(), &info) != 0)
            continue;
        BCL_FoundFile found;
        Describe(info, &found);
        take(context, entry->d_name, found);
    }
    closedir(directory);
    if (!anyMatch) {
        *osError = ERROR_FILE_NOT_FOUND_CODE;
        return false;
    }
    return true;
}

BCL_FileInfoWritten BCL_WriteFileInfo(const BCL_FileInfoWrite& what)
{
    BCL_FileInfoWritten outcome;
    auto refuse = [&outcome](BCL_FileInfoStep step, ULONG osError) {
        outcome.failed = step;
        outcome.osError = osError;
        return outcome;
    };
    // A stream without a descriptor (one over memory) is refused as Windows
    // refuses a stream without a handle, never taken as the name's file.
    const int descriptor = what.stream ? fileno(what.stream) : static_cast<int>(what.handle);
    if ((what.stream || what.handle != -1) && descriptor < 0)
        return refuse(BCL_FileInfoStep::HANDLE, ERROR_INVALID_HANDLE_CODE);
    const OSFile file{what.name, descriptor};
    struct stat info;
    if (file.Stat(&info) != 0)
        return refuse(BCL_FileInfoStep::ATTRIBUTES, BCL_QueryOSError());
    // Read-only comes last, once the times are set, as on Windows.
    const mode_t current = info.st_mode & 07777;
    const mode_t writable = (current & WRITE_BITS) ? current : (current | S_IWUSR);
    const bool readOnly = (what.attrs & BATTR_READONLY) != 0;
    if (writable != current && file.Chmod(writable) != 0)
        return refuse(BCL_FileInfoStep::ATTRIBUTES, BCL_QueryOSError());

    // Creation has no settable time here.
    timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    const BCL_DateTime* dates[2] = {what.accessed, what.written};
    for (int i = 0; i < 2; ++i) {
        if (dates[i] && !JoinUtc(*dates[i], &times[i])) {
            times[i] = {0, UTIME_OMIT};
            outcome.dateRefused = true;
        }
    }
    outcome.timesSet = file.SetTimes(times) == 0;
    outcome.timesError = outcome.timesSet ? 0 : BCL_QueryOSError();

    if (readOnly && file.Chmod(writable & ~WRITE_BITS) != 0)
        return refuse(BCL_FileInfoStep::ATTRIBUTES, BCL_QueryOSError());
    return outcome;
}

ULONG BCL_QueryKeptAttrs()
{
    return BATTR_READONLY;
}
