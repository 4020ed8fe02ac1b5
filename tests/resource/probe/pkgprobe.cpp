// A stand-in for the updater in tests: reads the package it carries from its
// own resources and checks every chunk, printing what it found.
#include <cstdio>

#include "bcllib.h"
#include "patchres.h"
#include "patchwalk.h"

namespace {

class Counter : public PatchWalkVisitor {
public:
    const char* OnEntry(const CHAR*, const EntryRecord&, std::uint64_t) override
    {
        ++entries;
        return nullptr;
    }
    void OnChunk(const ChunkHeader& chunk) override { bytes += chunk.plainLength; }

    unsigned long entries = 0;
    unsigned long long bytes = 0;
};

} // namespace

int main()
{
    PatchResourceReader reader(PACKAGE_RESOURCE);
    if (const int error = reader.QueryOpenError()) {
        std::printf("no package (%d)\n", error);
        return 3;
    }
    {
        Counter counter;
        PatchWalkResult walk = CheckPackage(reader, PATCH_CHECK_CONTENT, &counter);
        if (!walk.sound) {
            std::printf("damaged in %s: %s\n", walk.faultEntry.c_str(), walk.fault.c_str());
            return 3;
        }
        std::printf("entries %lu bytes %llu\n", counter.entries, counter.bytes);
        return 0;
    }
}
