#include "pkgcheck.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Reads and decodes the chunks of the entry just reached, adding their
// bytes to `offset`; false at the first fault.
bool ChunksAreSound(PatchFileReader& reader, unsigned char* input, unsigned char* expanded,
                    unsigned long long& offset)
{
    for (;;) {
        ChunkHeader chunk;
        const unsigned char* plain = nullptr;
        if (reader.ReadChunk(chunk, input) != CHUNK_OK
            || DecodeChunk(chunk, input, expanded, &plain) != CHUNK_OK)
            return false;
        offset += sizeof chunk + chunk.storedLength;
        if (chunk.flags & CHUNK_LAST)
            return true;
    }
}

} // namespace

INT IsPackageIntact(PatchFileReader& reader, ULONG packageSize)
{
    std::unique_ptr<unsigned char[]> input(new (std::nothrow) unsigned char[CHUNK_SIZE]);
    std::unique_ptr<unsigned char[]> expanded(new (std::nothrow) unsigned char[CHUNK_SIZE]);
    if (!input || !expanded)
        return 0;

    // The walk stops at the first record that is not sound; only the byte
    // count tells such a stop from the true end of the entries.
    unsigned long long offset = reader.QueryHeader().size;
    if (offset > packageSize)
        return 0;
    CHAR name[NAME_FIELD_SIZE];
    for (CHAR* n = reader.FirstEntry(name); n; n = reader.NextEntry(name)) {
        offset += ENTRY_FIXED_SIZE + std::strlen(n);
        if (!ChunksAreSound(reader, input.get(), expanded.get(), offset))
            return 0;
    }
    return offset == packageSize;
}
