#include <cerrno>

#include <unistd.h>

#include "bclos.h"

// errno values onto the Windows system error codes that OSErrorMap lists,
// so that both systems record the same library codes for the same failure.
ULONG BCL_QueryOSError()
{
    switch (errno) {
    case 0: return 0;
    case ENOENT:
    case ENOTDIR: return 2;       // file not found
    case ENOMEM: return 8;        // not enough memory
    case EEXIST: return 80;       // file exists
    case EINVAL: return 87;       // invalid parameter
    case ENAMETOOLONG: return 123; // invalid name
    case EBADF: return 6;         // invalid handle
    case EMFILE:
    case ENFILE: return 4;        // too many open files
    case ETIMEDOUT: return 121;   // time-out
    case EACCES:
    case EPERM: return 5;         // access denied
    case EBUSY:
    case ETXTBSY: return 32;      // sharing violation
    default: return 31;           // a device error: unmapped, BERR_SYSTEM
    }
}

INT BCL_IsTerminal(std::FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}
