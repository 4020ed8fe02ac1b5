#include "walk.h"

#include <cstring>
#include <memory>

#include "patchname.h"

namespace {

void Fault(PackageSummary& summary, const std::string& entry, std::uint64_t offset,
           const std::string& what)
{
    summary.sound = false;
    summary.faultEntry = entry;
    summary.faultOffset = offset;
    summary.fault = what;
}

// Reads the chunks of the entry just reached; false after a fault.
bool WalkChunks(PatchFileReader& reader, EntrySummary& entry, std::uint64_t& offset, bool expand,
                unsigned char* input, unsigned char* expanded, PackageSummary& summary)
{
    for (;;) {
        ChunkHeader chunk;
        PATCH_CHUNK_FAULT fault = reader.ReadChunk(chunk, input);
        const unsigned char* plain = nullptr;
        if (fault == CHUNK_OK && expand)
            fault = DecodeChunk(chunk, input, expanded, &plain);
        if (fault != CHUNK_OK) {
            Fault(summary, entry.name, offset, QueryChunkFaultText(fault));
            return false;
        }
        ++entry.chunks;
        entry.size += chunk.plainLength;
        entry.storedSize += chunk.storedLength;
        (chunk.method == METHOD_LZW ? entry.lzw : entry.stored) = true;
        offset += sizeof chunk + chunk.storedLength;
        if (chunk.flags & CHUNK_LAST)
            return true;
    }
}

} // namespace

PackageSummary WalkPackage(PatchFileReader& reader, std::uint64_t size, bool expand,
                           const std::function<void(const std::string&)>& onEntry)
{
    PackageSummary summary;
    std::unique_ptr<unsigned char[]> input(new unsigned char[CHUNK_SIZE]);
    std::unique_ptr<unsigned char[]> expanded(new unsigned char[CHUNK_SIZE]);

    const std::uint32_t headerSize = reader.QueryHeader().size;
    if (headerSize > size) {
        Fault(summary, "", 0, "the package ends inside its header");
        return summary;
    }
    std::uint64_t offset = headerSize;
    CHAR name[NAME_FIELD_SIZE];
    for (CHAR* n = reader.FirstEntry(name); n; n = reader.NextEntry(name)) {
        EntrySummary entry;
        entry.name = n;
        entry.offset = offset;
        std::memcpy(&entry.record, &reader.QueryEntryRecord(), sizeof entry.record);
        entry.record.length = static_cast<std::uint32_t>(ENTRY_FIXED_SIZE + entry.name.size());
        if (onEntry)
            onEntry(entry.name);
        if (!IsPlainFileName(n)) {
            Fault(summary, entry.name, offset, "the entry's name is not a plain file name");
            return summary;
        }
        offset += entry.record.length;
        const bool ok = WalkChunks(reader, entry, offset, expand, input.get(), expanded.get(), summary);
        summary.entries.push_back(entry);
        if (!ok)
            return summary;
    }
    if (offset != size)
        Fault(summary, "", offset, "no sound entry record here (" + std::to_string(size - offset)
                                       + " bytes left)");
    return summary;
}
