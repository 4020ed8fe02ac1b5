#include "patchname.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

bool IsRefusedCharacter(unsigned char c)
{
    return c < 0x20 || std::strchr("\\/:<>\"|?*", c) != nullptr;
}

bool IsDeviceName(const CHAR* name)
{
    // Windows takes the part before the first dot, less trailing spaces and
    // dots, as the device name: "nul.txt" and "COM1 .log" are devices too.
    std::string base(name, std::strcspn(name, "."));
    while (!base.empty() && (base.back() == ' ' || base.back() == '.'))
        base.pop_back();
    for (char& c : base)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : devices)
        if (base == device)
            return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0)
           && base[3] >= '1' && base[3] <= '9';
}

} // namespace

INT IsPlainFileName(const CHAR* name)
{
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return 0;
    for (const CHAR* p = name; *p; ++p)
        if (IsRefusedCharacter(static_cast<unsigned char>(*p)))
            return 0;
    return !IsDeviceName(name);
}

const CHAR* PlainNameOf(const CHAR* path)
{
    const CHAR* name = path;
    for (const CHAR* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            name = p + 1;
    return name;
}
