// Walks a whole package: every entry, every chunk, every limit.
#ifndef PATCHTOOL_WALK_H
#define PATCHTOOL_WALK_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "patchrdr.h"

struct EntrySummary {
    std::string name;
    std::uint64_t offset = 0; // of its record in the package
    EntryRecord record{};     // attributes and the three packed dates
    std::uint64_t size = 0;   // bytes the entry yields
    std::uint64_t storedSize = 0;
    std::uint32_t chunks = 0;
    bool stored = false, lzw = false; // the methods its chunks use
};

struct PackageSummary {
    std::vector<EntrySummary> entries;
    bool sound = true;
    std::string faultEntry;     // empty when the fault lies outside any entry
    std::uint64_t faultOffset = 0;
    std::string fault;
};

// Walks from the first entry to the end of the `size` bytes of the package.
// With `expand`, every compressed chunk is expanded and checked against its
// stated length. `onEntry` is called with each entry's name as it is reached.
PackageSummary WalkPackage(PatchFileReader& reader, std::uint64_t size, bool expand,
                           const std::function<void(const std::string&)>& onEntry = {});

#endif
