#include "tool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "bclos.h"

void Complain(const std::string& message)
{
    std::fprintf(stderr, "patchtool: %s\n", message.c_str());
}

int UsageError(const std::string& message)
{
    Complain(message);
    std::fprintf(stderr, "Try 'patchtool --help'.\n");
    return EXIT_USAGE;
}

int OpenPackage(const std::string& name, OpenedPackage& out)
{
    std::error_code error;
    if (std::filesystem::is_directory(name, error)) {
        Complain(name + ": is a folder, not a package");
        return EXIT_ERROR;
    }
    try {
        out.reader = std::make_unique<PatchFileReader>(name.c_str());
    } catch (int e) {
        if (e == -1) {
            Complain(name + ": not a package (no readable header)");
            return EXIT_DAMAGED;
        }
        Complain(name + ": " + std::strerror(e));
        return EXIT_ERROR;
    }
    out.size = std::filesystem::file_size(name, error);
    if (error) {
        Complain(name + ": " + error.message());
        return EXIT_ERROR;
    }
    return EXIT_OK;
}

Progress::Progress(const char* what, std::size_t count)
    : shown(BCL_IsTerminal(stderr) != 0), verb(what), total(count)
{
}

Progress::~Progress()
{
    if (shown && done)
        std::fprintf(stderr, "\r\033[K");
}

void Progress::Step(const std::string& name)
{
    ++done;
    if (!shown)
        return;
    if (total)
        std::fprintf(stderr, "\r\033[K%s %zu/%zu %s", verb, done, total, name.c_str());
    else
        std::fprintf(stderr, "\r\033[K%s %zu %s", verb, done, name.c_str());
}

bool ParseChecksum(const std::string& text, std::uint32_t& value)
{
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull)
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}
