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
    ArgumentFault fault;
    if (!SystemFileArguments(args, files, fault)) {
        if (fault.noSystemText) {
            Complain(fault.name + ": " + kNoSystemTextReason);
            return EXIT_USAGE;
        }
        Complain(fault.name + ": matches no file");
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
