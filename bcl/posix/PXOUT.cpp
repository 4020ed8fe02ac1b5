#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bclout.h"

// POSIX has no mandatory sharing: a file is never "in use" here.
BOUTPUT_STATE BCL_ProbeOutput(const CHAR* name)
{
    int fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        struct stat st;
        bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        close(fd);
        return regular ? BOUTPUT_FREE : BOUTPUT_DENIED;
    }
    return errno == ENOENT ? BOUTPUT_FREE : BOUTPUT_DENIED;
}

std::FILE* BCL_CreateNewFile(const CHAR* name, INT* exists)
{
    *exists = 0;
    int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY, 0666);
    if (fd < 0) {
        *exists = errno == EEXIST;
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, "w+b");
    if (!stream) {
        close(fd);
        unlink(name);
    }
    return stream;
}

// fdatasync: the data and what reading it back needs (its size, its
// blocks), without the dates, which are only set after it anyway.
INT BCL_FlushFile(std::FILE* stream)
{
    return std::fflush(stream) == 0 && fdatasync(fileno(stream)) == 0;
}

// A rename is on the disk only once its folder is synced (BCL_SyncFolder).
INT BCL_ReplaceFile(const CHAR* from, const CHAR* to)
{
    return std::rename(from, to) == 0;
}

INT BCL_SyncFolder(const CHAR* folder)
{
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

INT BCL_ReplaceFileAtRestart(const CHAR*, const CHAR*)
{
    errno = ENOSYS;
    return 0;
}

INT BCL_RemoveFile(const CHAR* name)
{
    return unlink(name) == 0;
}
