/*
 * Serves range-checked reads from borrowed memory or a borrowed stream: each ReadAt tests the
 * range with Inside first, against a size fixed at construction.
 */
#include "bclbytes.h"

#include <cstring>

#include "bclin.h"

BCL_MemoryBytes::BCL_MemoryBytes(const void* bytes, std::size_t length)
    : data(static_cast<const unsigned char*>(bytes)), size(bytes ? length : 0)
{
}

INT BCL_MemoryBytes::ReadAt(std::uint64_t offset, void* destination, std::size_t count)
{
    if (!Inside(offset, count, size))
        return 0;
    // A source made from a null pointer has size 0, and memcpy must not get null even for zero
    // bytes.
    if (count)
        std::memcpy(destination, data + offset, count);
    return 1;
}

BCL_StreamBytes::BCL_StreamBytes(std::FILE* input)
    : stream(input)
{
    valid = stream && BCL_QueryStreamSize(stream, &size);
}

INT BCL_StreamBytes::ReadAt(std::uint64_t offset, void* destination, std::size_t count)
{
    if (!valid || !Inside(offset, count, size))
        return 0;
    if (count == 0)
        return 1;
    std::clearerr(stream);
    return BCL_SeekStream(stream, offset) && std::fread(destination, 1, count, stream) == count;
}
