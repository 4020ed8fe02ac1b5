// A DLL planted where a program may load it from, under the name of a system
// DLL: loaded into a process, it says so in a file beside itself,
// NAME.dll.loaded, a line with the path of the program that loaded it. It
// exports nothing, so a program that goes on to call into it fails; the
// marker is written first.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    CHAR marker[MAX_PATH + 8];
    CHAR program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(self, marker, MAX_PATH);
    const DWORD programLength = GetModuleFileNameA(nullptr, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return TRUE;
    lstrcpyA(marker + length, ".loaded");
    HANDLE file = CreateFileA(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return TRUE;
    DWORD written = 0;
    WriteFile(file, program, programLength, &written, nullptr);
    WriteFile(file, "\r\n", 2, &written, nullptr);
    CloseHandle(file);
    return TRUE;
}
