#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "bclout.h"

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
        return BOUTPUT_FREE;
    case ERROR_SHARING_VIOLATION:
        return BOUTPUT_IN_USE;
    default:
        return BOUTPUT_DENIED;
    }
}

std::FILE* BCL_CreateNewFile(const CHAR* name, INT* exists)
{
    *exists = 0;
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        *exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        DeleteFileA(name);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "w+b");
    if (!stream) {
        _close(fd);
        DeleteFileA(name);
    }
    return stream;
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

INT BCL_RemoveFile(const CHAR* name)
{
    SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(name) != 0;
}
