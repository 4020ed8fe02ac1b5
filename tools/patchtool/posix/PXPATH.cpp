// POSIX: a path is the system's narrow text as it is (its bytes, UTF-8 by
// convention), and every path has that form.
#include "pathtext.h"

std::filesystem::path PathOfSystemText(const std::string& text)
{
    return std::filesystem::path(text);
}

bool SystemTextOfPath(const std::filesystem::path& path, std::string& text)
{
    text = path.native();
    return true;
}

bool IsSameName(const std::filesystem::path& a, const std::filesystem::path& b)
{
    return a.native() == b.native();
}
