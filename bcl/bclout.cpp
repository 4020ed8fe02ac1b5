/*
 * Wraps two system-level opens and turns a failure into a yes-or-no reason, taken from the system
 * error right after the call.
 */
#include "bclout.h"

#include "bclos.h"
#include "bcloutos.h"

namespace {

// Windows system error codes.
constexpr ULONG ERROR_SHARING_VIOLATION_CODE = 32;
constexpr ULONG ERROR_FILE_EXISTS_CODE = 80;
constexpr ULONG ERROR_ALREADY_EXISTS_CODE = 183;

} // namespace

std::FILE* BCL_CreateNewFile(const CHAR* name, INT* exists)
{
    std::FILE* stream = BCL_CreateNewStream(name);
    // After a success the last error may be left over from earlier, so 0 replaces it.
    const ULONG osError = stream ? 0 : BCL_QueryOSError();
    *exists = osError == ERROR_FILE_EXISTS_CODE || osError == ERROR_ALREADY_EXISTS_CODE;
    return stream;
}

std::FILE* BCL_OpenLockedFile(const CHAR* name, INT create, INT* busy)
{
    std::FILE* stream = BCL_OpenHeldStream(name, create);
    *busy = !stream && BCL_QueryOSError() == ERROR_SHARING_VIOLATION_CODE;
    return stream;
}
