#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "bclout.h"
#include "bcloutos.h"

BOUTPUT_STATE BCL_ProbeOutput(const CHAR* name)
{
    HANDLE file = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return BOUTPUT_FREE;
    }
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return BOUTPUT_ABSENT;
    case ERROR_SHARING_VIOLATION:
        return BOUTPUT_IN_USE;
    default:
        return BOUTPUT_DENIED;
    }
}

namespace {

// A stream over a file handle just opened (mode as _fdopen takes it); null
// with the handle closed, and the file removed when `created`, when no
// descriptor or stream is left for it.
std::FILE* StreamOver(HANDLE file, const char* mode, const CHAR* name, bool created)
{
    std::FILE* stream = nullptr;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    if (fd < 0)
        CloseHandle(file);
    else if (!(stream = _fdopen(fd, mode)))
        _close(fd);
    if (stream)
        return stream;
    if (created)
        DeleteFileA(name);
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return nullptr;
}

} // namespace

std::FILE* BCL_CreateNewStream(const CHAR* name)
{
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    return StreamOver(file, "w+b", name, true);
}

// Sharing reading only keeps out every other writer (this process's own
// included), and every removal and move.
std::FILE* BCL_OpenHeldStream(const CHAR* name, INT create)
{
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              create ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    return StreamOver(file, "r+b", name, create != 0);
}

INT BCL_FlushFile(std::FILE* stream)
{
    if (std::fflush(stream) != 0)
        return 0;
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return file != INVALID_HANDLE_VALUE && FlushFileBuffers(file) != 0;
}

INT BCL_ReplaceFile(const CHAR* from, const CHAR* to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// MOVEFILE_WRITE_THROUGH has already put each replacement on the disk.
INT BCL_SyncFolder(const CHAR*)
{
    return 1;
}

INT BCL_ReplaceFileAtRestart(const CHAR* from, const CHAR* to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

INT BCL_RemoveFileAtRestart(const CHAR* name)
{
    return MoveFileExA(name, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

INT BCL_MoveFile(const CHAR* from, const CHAR* to)
{
    return MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) != 0;
}

INT BCL_RemoveFile(const CHAR* name)
{
    SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(name) != 0;
}

INT BCL_CreateFolder(const CHAR* name)
{
    return CreateDirectoryA(name, nullptr) != 0;
}

INT BCL_RemoveFolder(const CHAR* name)
{
    return RemoveDirectoryA(name) != 0;
}
