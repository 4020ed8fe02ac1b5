#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <sys/stat.h>

#include "bclin.h"

std::FILE* BCL_OpenHeldInput(const CHAR* name)
{
    // POSIX has no sharing modes: the one open file serves every later read,
    // so a file renamed over this name meanwhile is never read, and the entry
    // checksums catch a file rewritten in place.
    return std::fopen(name, "rb");
}

INT BCL_QueryStreamSize(std::FILE* stream, std::uint64_t* size)
{
    struct stat info;
    if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    *size = static_cast<std::uint64_t>(info.st_size);
    return 1;
}

INT BCL_SeekStream(std::FILE* stream, std::uint64_t offset)
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX))
        return 0;
    return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}
