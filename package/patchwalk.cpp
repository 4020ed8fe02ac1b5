#include "patchwalk.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

PatchWalkResult Fault(const std::string& entry, std::uint64_t offset, const std::string& what)
{
    PatchWalkResult result;
    result.sound = 0;
    result.faultEntry = entry;
    result.faultOffset = offset;
    result.fault = what;
    return result;
}

} // namespace

PatchWalkResult WalkPackage(PatchFileReader& reader, std::uint64_t size, INT expand, PatchWalkVisitor* visitor)
{
    std::unique_ptr<unsigned char[]> input(new (std::nothrow) unsigned char[CHUNK_SIZE]);
    std::unique_ptr<unsigned char[]> expanded(new (std::nothrow) unsigned char[CHUNK_SIZE]);
    if (!input || !expanded)
        return Fault("", 0, "not enough memory to read the package");

    std::uint64_t offset = reader.QueryHeader().size;
    if (offset > size)
        return Fault("", 0, "the package ends inside its header");
    CHAR name[NAME_FIELD_SIZE];
    for (CHAR* n = reader.FirstEntry(name); n; n = reader.NextEntry(name)) {
        if (visitor) {
            if (const char* refused = visitor->OnEntry(n, reader.QueryEntryRecord(), offset))
                return Fault(n, offset, refused);
        }
        offset += ENTRY_FIXED_SIZE + std::strlen(n);
        for (;;) {
            ChunkHeader chunk;
            const unsigned char* plain = nullptr;
            PATCH_CHUNK_FAULT fault = reader.ReadChunk(chunk, input.get());
            if (fault == CHUNK_OK && expand)
                fault = DecodeChunk(chunk, input.get(), expanded.get(), &plain);
            if (fault != CHUNK_OK)
                return Fault(n, offset, QueryChunkFaultText(fault));
            if (visitor)
                visitor->OnChunk(chunk);
            offset += sizeof chunk + chunk.storedLength;
            if (chunk.flags & CHUNK_LAST)
                break;
        }
    }
    if (offset != size)
        return Fault("", offset, "no sound entry record here (" + std::to_string(size - offset) + " bytes left)");
    return PatchWalkResult{};
}
