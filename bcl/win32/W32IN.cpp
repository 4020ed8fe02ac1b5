/*
 * Opens an input file that others may read but not change, and gives its size and 64-bit seeks.
 * The size and seek calls answer 1 or 0.
 */
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <io.h>
#include <share.h>

#include "bclin.h"

std::FILE* BCL_OpenHeldInput(const CHAR* name)
{
    // Sharing reading only: writers, renames and deletes fail while it is open.
    return _fsopen(name, "rb", _SH_DENYWR);
}

INT BCL_QueryStreamSize(std::FILE* stream, std::uint64_t* size)
{
    const __int64 length = _filelengthi64(_fileno(stream));
    if (length < 0)
        return 0;
    *size = static_cast<std::uint64_t>(length);
    return 1;
}

INT BCL_SeekStream(std::FILE* stream, std::uint64_t offset)
{
    // _fseeki64 takes a signed offset, so 2^63 or more would turn negative.
    if (offset > static_cast<std::uint64_t>(INT64_MAX))
        return 0;
    return _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) == 0;
}
