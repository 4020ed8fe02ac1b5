/*
 * Opens, reads and closes files through bare descriptors; failures return -1 with the reason in
 * errno.
 */
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bcllowio.h"

INT BCL_LowOpenRead(const CHAR* name)
{
    int fd;
    do
        fd = open(name, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;

    // A directory opens here but not on Windows; refuse it the same way.
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        // Set after close, which may change errno itself.
        errno = EACCES;
        return -1;
    }
    return fd;
}

INT BCL_LowRead(INT handle, void* buffer, ULONG count)
{
    // Keeps the byte count within INT; a larger request gets a short read.
    if (count > INT_MAX)
        count = INT_MAX;
    ssize_t got;
    do
        got = read(handle, buffer, count);
    while (got < 0 && errno == EINTR);
    return static_cast<INT>(got);
}

INT BCL_LowClose(INT handle)
{
    // Not repeated on EINTR: Linux has already freed the descriptor, and its number may be in use
    // again.
    return close(handle);
}
