// System services on the host build. Ticks, pauses and file copies work as
// on Windows; the Windows-only queries give their "cannot tell" answers.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "bclobj.h"
#include "bclsys.h"
#include "bclsysos.h"

namespace {

bool SameFile(const CHAR* a, const CHAR* b)
{
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

std::uint64_t BCL_QueryCopySize(std::FILE* source)
{
    struct stat info;
    if (fstat(fileno(source), &info) != 0 || info.st_size < 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

UCHAR BCL_QueryOSVersion(ULONG*, ULONG*)
{
    return BOS_UNKNOWN;
}

UCHAR BCL_QueryDriveType(const CHAR* path)
{
    if (path && path[0] == '\\' && path[1] == '\\')
        return BDRIVE_REMOTE;
    return BDRIVE_UNKNOWN;
}

ULONG BCL_CopyFile(const CHAR* existing, const CHAR* newName, INT append)
{
    if (append)
        return BCL_CopyFileBytes(existing, newName, "ab", BCL_OpenFailure::Unmapped);
    // Replacing a file with itself would truncate the source first; Windows
    // refuses this copy with a sharing violation, unmapped.
    if (SameFile(existing, newName))
        return BERR_SYSTEM;
    return BCL_CopyFileBytes(existing, newName, "wb", BCL_OpenFailure::Mapped);
}

INT BCL_QueryFreeSpace(const CHAR* folder, std::uint64_t* bytes)
{
    struct statvfs volume;
    if (statvfs(folder, &volume) != 0)
        return 0;
    *bytes = static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
    return 1;
}

ULONG BCL_QueryTicks()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
    return static_cast<ULONG>(ms);
}

INT BCL_Beep(ULONG, ULONG)
{
    return 0;
}

void BCL_Sleep(ULONG milliseconds)
{
    timespec rest{static_cast<std::time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}
