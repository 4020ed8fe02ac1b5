// A walk over a whole package from its first entry: every record, every
// chunk within the format's limits and, when asked, every expansion. The
// walk follows the byte offsets, so that entries that stop early (at a
// record that is not sound) are told from the true end of the package.
#ifndef PATCHWALK_H
#define PATCHWALK_H

#include <cstdint>
#include <string>

#include "patchrdr.h"

class PatchWalkVisitor {
public:
    virtual ~PatchWalkVisitor() = default;
    // An entry's record was read at `offset`. A text returned stops the walk
    // with that fault.
    virtual const char* OnEntry(const CHAR* name, const EntryRecord& record, std::uint64_t offset) = 0;
    // A sound chunk of the entry last reached.
    virtual void OnChunk(const ChunkHeader& chunk) = 0;
};

struct PatchWalkResult {
    INT sound = 1;
    std::string faultEntry; // empty when the fault lies outside any entry
    std::uint64_t faultOffset = 0;
    std::string fault;
};

// Walks the `size` bytes of the package. With `expand`, every compressed
// chunk is expanded and must yield exactly its plainLength. Moves the
// reader's position: start the entries again with FirstEntry.
PatchWalkResult WalkPackage(PatchFileReader& reader, std::uint64_t size, INT expand,
                            PatchWalkVisitor* visitor = nullptr);

#endif
