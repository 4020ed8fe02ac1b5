// System services on the host build. Ticks, pauses and file copies work as
// on Windows; the Windows-only queries give their "cannot tell" answers.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "bclobj.h"
#include "bclos.h"
#include "bclsys.h"

namespace {

bool SameFile(const CHAR* a, const CHAR* b)
{
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::uint64_t StreamSize(std::FILE* stream)
{
    struct stat info;
    if (fstat(fileno(stream), &info) != 0 || info.st_size < 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// Copies the bytes `existing` holds when it is opened onto `newName`
// opened with `targetMode` ("wb" replaces, "ab" appends). The copy stops at
// that size, so appending a file to itself ends; read and write errors are
// reported, not lost. A file that cannot be opened gives its mapped system
// error with `mapOpenErrors`, otherwise BERR_SYSTEM.
ULONG CopyStream(const CHAR* existing, const CHAR* newName, const char* targetMode, bool mapOpenErrors)
{
    auto openFailure = [&] {
        return mapOpenErrors ? BCL_Object().MapOSError(BCL_QueryOSError()) : BERR_SYSTEM;
    };
    std::FILE* source = std::fopen(existing, "rb");
    if (!source)
        return openFailure();
    std::FILE* target = std::fopen(newName, targetMode);
    if (!target) {
        ULONG code = openFailure();
        std::fclose(source);
        return code;
    }
    ULONG result = BCL_CopyStreamBytes(source, target, StreamSize(source));
    std::fclose(source);
    if (std::fclose(target) != 0 && result == BERR_NONE)
        result = BERR_SYSTEM;
    return result;
}

} // namespace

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
        return CopyStream(existing, newName, "ab", false);
    // Replacing a file with itself would truncate the source first; Windows
    // refuses this copy with a sharing violation, unmapped.
    if (SameFile(existing, newName))
        return BERR_SYSTEM;
    return CopyStream(existing, newName, "wb", true);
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
