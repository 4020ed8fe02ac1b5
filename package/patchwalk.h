// The one rule for a sound package, checked before anything is written: a
// walk over the whole package from its first entry that follows the byte
// offsets, so that entries that stop early (at a record that is not sound)
// are told from the true end of the package. The updater's check before it
// applies its package and every patchtool command use it alike.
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
    // The entry last reached is a delta: the size and CRC-32 of the file it
    // applies to, and that file's path when it is not the entry's own ("":
    // it is; called before its base chunk's OnChunk).
    virtual void OnDeltaBase(const DeltaBaseInfo& base, const std::string& baseName)
    {
        (void)base;
        (void)baseName;
    }
    // The entry's last chunk has been read. `contentCrc` is the CRC-32 of
    // its plain content, as recorded or, where the walk expanded it, as
    // computed; `known` is false when neither is at hand (an older package
    // whose chunks a standard check did not expand).
    virtual void OnEntryEnd(std::uint32_t contentCrc, bool known)
    {
        (void)contentCrc;
        (void)known;
    }
};

struct PatchWalkResult {
    INT sound = 1;
    INT integrityWords = 0; // the package records its length and CRC-32
    std::string faultEntry; // empty when the fault lies outside any entry
    std::uint64_t faultOffset = 0;
    std::string fault;
};

enum PATCH_CHECK {
    // Integrity words and structure; chunks are expanded only in an older
    // package without integrity words, where nothing else vouches for them.
    PATCH_CHECK_STANDARD = 0,
    // Also expands every chunk and compares each entry's content with the
    // CRC-32 its record carries.
    PATCH_CHECK_CONTENT = 1,
};

// A package is damaged, and nothing of it may be written, when
// - its length or CRC-32 words, where recorded, disagree with its bytes;
// - its target name is neither empty nor a plain relative path;
// - a record is not sound, or its name is not a plain relative path, or two
//   names write the same file on Windows (compared without case), or one
//   entry's path is a folder of another's (EntryPathSet);
// - a chunk breaks the format's limits, or its method does not belong where
//   it stands (a file's chunks, a delta's base then delta chunks, a
//   removal's one chunk), or (where expanded) a file chunk does not expand
//   to its plainLength, or an entry's content misses its recorded CRC-32;
// - a delta entry records no CRC-32 of its result;
// - bytes remain after the last sound entry;
// - the package's bytes cannot be read to their end (a read error).
// Moves the reader's position: start the entries again with FirstEntry.
// The path a delta's base chunk of `storedLength` bytes names ("": the
// entry's own file), held to the entry name rule; false when its bytes name
// no plain relative path.
bool DeltaBasePathOf(const unsigned char* bytes, std::uint32_t storedLength, std::string& name);

PatchWalkResult CheckPackage(PatchFileReader& reader, PATCH_CHECK depth = PATCH_CHECK_STANDARD,
                             PatchWalkVisitor* visitor = nullptr);

#endif
