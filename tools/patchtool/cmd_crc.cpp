#include <cstdio>

#include "args.h"
#include "crc32.h"
#include "tool.h"

// patchtool crc FILE...
int RunCrc(const Args& args)
{
    if (args.empty())
        return UsageError("crc: name at least one file");
    Args files;
    std::string unmatched;
    if (!SystemFileArguments(args, files, unmatched)) {
        Complain(unmatched + ": matches no file");
        return EXIT_ERROR;
    }
    int result = EXIT_OK;
    for (const std::string& name : files) {
        ULONG crc = 0;
        if (!FileCrc32(name.c_str(), crc)) {
            Complain(name + ": cannot be read");
            result = EXIT_ERROR;
            continue;
        }
        std::printf("0x%08lx  %s\n", static_cast<unsigned long>(crc), name.c_str());
    }
    return result;
}
