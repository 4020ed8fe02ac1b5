// Windows: a path holds UTF-16, the system's narrow text is the ANSI code
// page, and the two convert through the system's own tables, as the narrow
// calls convert the names they are given.
#include "pathtext.h"

#include <climits>
#include <windows.h>

namespace {

// `wide` in the ANSI code page, with WideCharToMultiByte's `flags` and
// report of a default character; empty when it fails.
std::string AnsiOf(const std::wstring& wide, DWORD flags, BOOL* usedDefault)
{
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_ACP, flags, wide.data(), size, nullptr, 0, nullptr, usedDefault);
    if (length <= 0)
        return std::string();
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, flags, wide.data(), size, text.data(), length, nullptr, usedDefault);
    return text;
}

} // namespace

std::filesystem::path PathOfSystemText(const std::string& text)
{
    if (text.empty() || text.size() > INT_MAX)
        return std::filesystem::path();
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    if (length <= 0)
        return std::filesystem::path();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
    return std::filesystem::path(wide);
}

bool SystemTextOfPath(const std::filesystem::path& path, std::string& text)
{
    const std::wstring& wide = path.native();
    text.clear();
    if (wide.empty())
        return true;
    if (wide.size() > INT_MAX)
        return false;
    if (GetACP() == CP_UTF8) {
        // UTF-8 lacks only lone surrogates, takes no default character and
        // says so by failing: then the text with U+FFFD for them, for a message.
        text = AnsiOf(wide, WC_ERR_INVALID_CHARS, nullptr);
        if (!text.empty())
            return true;
        text = AnsiOf(wide, 0, nullptr);
        return false;
    }
    // No best fit: a name with "é" must not become one with "e", which
    // would open another file.
    BOOL usedDefault = FALSE;
    text = AnsiOf(wide, WC_NO_BEST_FIT_CHARS, &usedDefault);
    return !text.empty() && !usedDefault;
}

bool IsSameName(const std::filesystem::path& a, const std::filesystem::path& b)
{
    // As the file system compares names: ordinal, without case.
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}
