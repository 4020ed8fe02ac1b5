#include "folder.h"

#include <cstdlib>
#include <cstring>

#include <windows.h>

namespace {

constexpr const CHAR* FOLDER_VARIABLE = "QNII_InstPath";
constexpr const CHAR* PRODUCT_KEY = "Software\\Veltrix\\QNII_Eval";
constexpr const CHAR* FOLDER_VALUE = "InstallPath";

// A text read from the registry need not end with a NUL: ends it within the
// buffer, or refuses a text that fills the buffer without one.
bool EndRegistryText(CHAR* text, DWORD length)
{
    if (length < FOLDER_BUFFER_SIZE) {
        text[length] = '\0';
        return true;
    }
    return text[FOLDER_BUFFER_SIZE - 1] == '\0';
}

void ReadRegistryFolder(CHAR* folder)
{
    // Creating the key (empty) when it is missing is harmless, and the only
    // way older setups were found; the value itself is only read.
    HKEY key = nullptr;
    DWORD disposition = 0;
    CHAR keyClass[] = "l";
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, PRODUCT_KEY, 0, keyClass, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS)
        return;
    DWORD type = 0;
    DWORD length = FOLDER_BUFFER_SIZE;
    const LONG result = RegQueryValueExA(key, FOLDER_VALUE, nullptr, &type,
                                         reinterpret_cast<BYTE*>(folder), &length);
    if (result != ERROR_SUCCESS || type != REG_SZ || !EndRegistryText(folder, length))
        folder[0] = '\0';
    RegCloseKey(key);
}

} // namespace

void LookupInstallFolder(CHAR* folder)
{
    folder[0] = '\0';
    // A value too long for the buffer is not cut into another path: it
    // counts as not set.
    const CHAR* value = std::getenv(FOLDER_VARIABLE);
    if (value && std::strlen(value) < FOLDER_BUFFER_SIZE) {
        std::strcpy(folder, value);
        return;
    }
    ReadRegistryFolder(folder);
}
