// Windows only: the replacements and removals the system will perform at
// the next restart, as the registry lists them: pairs of NUL-terminated
// names, the second empty for a removal.
#ifndef TEST_PENDINGRENAMES_H
#define TEST_PENDINGRENAMES_H

#include <windows.h>

#include <string>

inline std::string PendingRenames()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return {};
    DWORD size = 0, type = 0;
    std::string value;
    if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        value.resize(size);
        RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                         &size);
    }
    RegCloseKey(key);
    return value;
}

#endif
