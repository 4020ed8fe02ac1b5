#include "bclos.h"

#include <cerrno>

namespace {

// Windows system error codes.
constexpr ULONG ERROR_GEN_FAILURE_CODE = 31;
constexpr ULONG ERROR_DISK_FULL_CODE = 112;
constexpr ULONG ERROR_FILE_TOO_LARGE_CODE = 223;

} // namespace

// The C runtime's errno is the one word every system's stream functions set
// on a full disk: the Windows runtime sets ENOSPC when a write stops short
// without a system error.
ULONG BCL_QueryStreamError()
{
    switch (errno) {
    case ENOSPC: return ERROR_DISK_FULL_CODE;
    case EFBIG: return ERROR_FILE_TOO_LARGE_CODE;
    default: break;
    }
    const ULONG error = BCL_QueryOSError();
    return error ? error : ERROR_GEN_FAILURE_CODE;
}
