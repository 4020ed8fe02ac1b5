// What patchtool shows of a package: a summary of every entry, from a walk
// over every record and chunk.
#ifndef PATCHTOOL_WALK_H
#define PATCHTOOL_WALK_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "patchwalk.h"

struct EntrySummary {
    std::string name;
    std::uint64_t offset = 0; // of its record in the package
    EntryFileInfo info;       // attributes and the three packed dates
    std::uint32_t contentCrc = 0;
    std::uint64_t size = 0;   // bytes the entry yields
    std::uint64_t storedSize = 0;
    std::uint32_t chunks = 0;
    bool stored = false, lzw = false, lzr = false; // the methods of a file's chunks
    bool delta = false, removal = false; // the kinds of entry the other methods make
    bool delta2 = false;                 // a delta of stream 2
    std::string baseName;                // a delta's base, when another file than its own
};

struct PackageSummary {
    std::vector<EntrySummary> entries;
    PatchWalkResult walk; // sound, or where and why not
};

// Checks the package (see CheckPackage) and sums up each entry it reaches.
// `onEntry` is called with each entry's name as it is reached.
PackageSummary SummarizePackage(PatchFileReader& reader, PATCH_CHECK depth,
                                const std::function<void(const std::string&)>& onEntry = {});

#endif
