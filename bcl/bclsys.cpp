#include "bclsys.h"

#include <memory>
#include <new>

#include "bclobj.h"

ULONG BCL_CopyStreamBytes(std::FILE* source, std::FILE* target, std::uint64_t size)
{
    constexpr std::size_t kBufferSize = 0x8000;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferSize]);
    if (!buffer)
        return BERR_NO_MEMORY;
    // The size is taken when the source is opened, so appending a file to
    // itself ends.
    for (std::uint64_t remaining = size; remaining > 0;) {
        const std::size_t want = remaining < kBufferSize ? static_cast<std::size_t>(remaining) : kBufferSize;
        const std::size_t got = std::fread(buffer.get(), 1, want, source);
        if (std::fwrite(buffer.get(), 1, got, target) != got)
            return BERR_SYSTEM;
        remaining -= got;
        if (got < want)
            break;
    }
    return std::ferror(source) ? BERR_SYSTEM : BERR_NONE;
}
