// The definition of MakeLinkForTest on Windows, under Wine (testlinks.h): included by one
// unit of each test program that uses it.
#ifndef TEST_TESTLINKS_WIN32_H
#define TEST_TESTLINKS_WIN32_H

#include <windows.h>

#include <string>

#include "testlinks.h"

namespace {

// Wine's own name of a path on the host.
std::string HostPath(const std::string& path)
{
    using UnixName = char*(__cdecl*)(const WCHAR*);
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_unix_file_name")));
    WCHAR wide[MAX_PATH * 4];
    if (!unixName || !MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH * 4))
        return std::string();
    char* name = unixName(wide);
    if (!name)
        return std::string();
    std::string text = name;
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

} // namespace

// Wine starts a host program for a host executable; its end is not
// reported, so the link is waited for.
bool MakeLinkForTest(const std::string& target, const std::string& link)
{
    const std::string from = HostPath(target), to = HostPath(link);
    if (from.empty() || to.empty())
        return false;
    std::string command = "/bin/ln -s \"" + from + "\" \"" + to + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA("Z:\\bin\\ln", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    const std::string parent = link.substr(0, link.find_last_of('\\'));
    const std::string name = link.substr(link.find_last_of('\\') + 1);
    for (int i = 0; i < 500; ++i) {
        WIN32_FIND_DATAA record;
        HANDLE search = FindFirstFileA((parent + "\\*").c_str(), &record);
        bool found = false;
        if (search != INVALID_HANDLE_VALUE) {
            do
                found = found || lstrcmpiA(record.cFileName, name.c_str()) == 0;
            while (FindNextFileA(search, &record));
            FindClose(search);
        }
        if (found)
            return true;
        Sleep(10);
    }
    return false;
}

#endif
