#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bclout.h"
#include "bcloutos.h"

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
    return errno == ENOENT ? BOUTPUT_ABSENT : BOUTPUT_DENIED;
}

namespace {

// Removes a file this unit has just created and could not hand out, the
// reason for the failure kept.
void RemoveCreated(const CHAR* name)
{
    const int error = errno;
    unlink(name);
    errno = error;
}

// A stream over a descriptor just opened (mode as fdopen takes it); null
// with the descriptor closed, and the file removed when `created`, when none
// can be had.
std::FILE* StreamOver(int fd, const char* mode, const CHAR* name, bool created)
{
    std::FILE* stream = fdopen(fd, mode);
    if (stream)
        return stream;
    const int error = errno;
    close(fd);
    errno = error;
    if (created)
        RemoveCreated(name);
    return nullptr;
}

} // namespace

std::FILE* BCL_CreateNewStream(const CHAR* name)
{
    const int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY, 0666);
    if (fd < 0)
        return nullptr;
    return StreamOver(fd, "w+b", name, true);
}

// flock conflicts between two open file descriptions, in one process too.
// O_CLOEXEC: a program started from here does not inherit the hold.
std::FILE* BCL_OpenHeldStream(const CHAR* name, INT create)
{
    const int flags = O_RDWR | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0);
    const int fd = open(name, flags, 0666);
    if (fd < 0)
        return nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        // A new file that another process holds by now is left to it.
        if (create && error != EWOULDBLOCK)
            RemoveCreated(name);
        return nullptr;
    }
    return StreamOver(fd, "r+b", name, create != 0);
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

INT BCL_RemoveFileAtRestart(const CHAR*)
{
    errno = ENOSYS;
    return 0;
}

// Like BCL_ReplaceFile, on the disk once the folder is synced.
INT BCL_MoveFile(const CHAR* from, const CHAR* to)
{
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
}

INT BCL_RemoveFile(const CHAR* name)
{
    return unlink(name) == 0;
}

INT BCL_CreateFolder(const CHAR* name)
{
    return mkdir(name, 0777) == 0; // less the umask, as every new folder
}

INT BCL_RemoveFolder(const CHAR* name)
{
    return rmdir(name) == 0;
}
