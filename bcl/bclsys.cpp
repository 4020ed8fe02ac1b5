#include "bclsys.h"

#include <memory>
#include <new>

#include "bclobj.h"
#include "bclos.h"
#include "bclsysos.h"

namespace {

// At most `size` bytes from `source` to `target` through a 32 KiB buffer.
ULONG CopyStreamBytes(std::FILE* source, std::FILE* target, std::uint64_t size)
{
    constexpr std::size_t kBufferSize = 0x8000;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferSize]);
    if (!buffer)
        return BERR_NO_MEMORY;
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

} // namespace

ULONG BCL_CopyFileBytes(const CHAR* existing, const CHAR* newName, const char* targetMode,
                        BCL_OpenFailure openFailure)
{
    // Read before anything is closed, which may change the system's error.
    auto openError = [openFailure] {
        return openFailure == BCL_OpenFailure::Mapped ? BCL_Object().MapOSError(BCL_QueryOSError())
                                                      : BERR_SYSTEM;
    };
    std::FILE* source = std::fopen(existing, "rb");
    if (!source)
        return openError();
    std::FILE* target = std::fopen(newName, targetMode);
    if (!target) {
        ULONG code = openError();
        std::fclose(source);
        return code;
    }
    // The size is taken once the source is open, so appending a file to
    // itself ends.
    ULONG result = CopyStreamBytes(source, target, BCL_QueryCopySize(source));
    std::fclose(source);
    if (std::fclose(target) != 0 && result == BERR_NONE)
        result = BERR_SYSTEM;
    return result;
}
