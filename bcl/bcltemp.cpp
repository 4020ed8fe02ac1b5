#include "bcltemp.h"

#include "bclos.h"
#include "bclout.h"

namespace {

// 16 hexadecimal digits from the system's random source; empty when it fails.
std::string RandomSuffix()
{
    unsigned char bytes[8];
    if (!BCL_RandomBytes(bytes, sizeof bytes))
        return std::string();
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

} // namespace

std::FILE* BCL_CreateTempBeside(const std::string& target, std::string& created)
{
    // A name taken already (by chance, or by someone who placed a file) is
    // never opened: another random name is tried instead.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string suffix = RandomSuffix();
        if (suffix.empty())
            return nullptr;
        const std::string name = target + "." + suffix + ".tmp";
        INT exists = 0;
        if (std::FILE* stream = BCL_CreateNewFile(name.c_str(), &exists)) {
            created = name;
            return stream;
        }
        if (!exists)
            return nullptr;
    }
    return nullptr;
}
