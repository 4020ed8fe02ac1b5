// The options of `build`, as its command line gives them, checked against
// each other before anything is read.
#ifndef PATCHTOOL_BUILDOPTIONS_H
#define PATCHTOOL_BUILDOPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "args.h"
#include "patchwrt.h"

struct BuildOptions {
    std::string output, target, description, secondName;
    std::string base; // the old version's folder (--base)
    bool hasTarget = false, hasBase = false, noTarget = false;
    bool noDelta = false, keepRemoved = false;
    PatchMethod method = PatchMethod::Smallest; // --method; without it each run the smaller of LZR and LZW
    std::vector<std::uint32_t> accepted;
    Args acceptFiles; // --accept-file, as given
    Args files;       // the FILE arguments
    Args fileLists;   // --files-from
};

// EXIT_OK with `options` filled in, or the exit code after the usage error was
// told.
int ParseBuild(const Args& args, BuildOptions& options);

#endif
