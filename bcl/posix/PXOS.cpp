#include <cerrno>

#include <sys/random.h>
#include <unistd.h>

#include "bclos.h"

// errno values onto the Windows system error codes: those OSErrorMap lists,
// so that both systems record the same library codes for the same failure,
// and the others that tell a reader why a file could not be written.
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
    case ETXTBSY:
    case EWOULDBLOCK: return 32;  // sharing violation (EAGAIN: a lock held by another)
    case EISDIR: return 5;        // access denied, as Windows gives for a folder
    case EXDEV: return 17;        // not the same device
    case EROFS: return 19;        // write protected
    case ENOSYS:
    case ENOTSUP: return 50;      // not supported (EOPNOTSUPP too)
    case ENOSPC:
    case EDQUOT: return 112;      // disk full, for this user too
    case ENOTEMPTY: return 145;   // folder not empty
    case EFBIG: return 223;       // file too large
    case EIO: return 1117;        // I/O device error
    default: return 31;           // a device error: unmapped, BERR_SYSTEM
    }
}

INT BCL_IsTerminal(std::FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}

INT BCL_RandomBytes(void* buffer, std::size_t count)
{
    auto* at = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        const ssize_t got = getrandom(at, count, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        at += got;
        count -= static_cast<std::size_t>(got);
    }
    return 1;
}
