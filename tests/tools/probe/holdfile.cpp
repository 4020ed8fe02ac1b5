// holdfile FILE READY RELEASE: holds FILE open as a running program holds
// its files (reading shared, nothing else), makes the file READY once it
// does, and lets go when the file RELEASE appears (at most after a minute).
// The Windows patchtool tests use it for a file in use.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: holdfile FILE READY RELEASE\n");
        return 2;
    }
    HANDLE held = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "holdfile: %s cannot be opened (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (ready == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "holdfile: %s cannot be made (error %lu)\n", argv[2], GetLastError());
        return 1;
    }
    CloseHandle(ready);
    for (int waited = 0; waited < 3000 && GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES; ++waited)
        Sleep(20);
    CloseHandle(held);
    return 0;
}
