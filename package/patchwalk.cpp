#include "patchwalk.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <set>

#include "crc32.h"
#include "patchname.h"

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

// "0x" and eight lower-case hex digits (by hand: no printf engine in the
// updater).
std::string Hex(std::uint32_t value)
{
    std::string text = "0x00000000";
    for (std::size_t i = 0; i < 8; ++i)
        text[9 - i] = "0123456789abcdef"[(value >> (4 * i)) & 0xF];
    return text;
}

// The CRC-32 of every byte of the package, the four bytes of its own word
// at offset 4 counted as zeros. 0 when the bytes cannot be read.
INT PackageCrcOf(PatchFileReader& reader, unsigned char* buffer, std::uint32_t& crc)
{
    constexpr std::uint64_t WORD_START = offsetof(PackageHeader, packageCrc);
    constexpr std::uint64_t WORD_END = WORD_START + sizeof(std::uint32_t);
    if (!reader.Rewind())
        return 0;
    crc = 0;
    std::uint64_t offset = 0;
    ULONG got = 0;
    while (reader.Read(buffer, CHUNK_SIZE, &got)) {
        for (std::uint64_t at = offset; at < offset + got && at < WORD_END; ++at)
            if (at >= WORD_START)
                buffer[at - offset] = 0;
        crc = Crc32Update(buffer, got, crc);
        offset += got;
    }
    return offset == reader.QuerySize();
}

// The integrity words of the header against the package's bytes: false,
// with the fault in `fault`, when they disagree.
bool IntegrityAgrees(PatchFileReader& reader, unsigned char* buffer, std::string& fault)
{
    const PackageHeader& header = reader.QueryHeader();
    if (header.packageLength != reader.QuerySize()) {
        fault = "the package is " + std::to_string(reader.QuerySize()) + " bytes long, its header says "
                + std::to_string(header.packageLength);
        return false;
    }
    std::uint32_t crc = 0;
    if (!PackageCrcOf(reader, buffer, crc)) {
        fault = "the package cannot be read to its end";
        return false;
    }
    if (crc != header.packageCrc) {
        fault = "the package's CRC-32 is " + Hex(crc) + ", its header says " + Hex(header.packageCrc);
        return false;
    }
    return true;
}

struct Buffers {
    std::unique_ptr<unsigned char[]> input{new (std::nothrow) unsigned char[CHUNK_SIZE]};
    std::unique_ptr<unsigned char[]> expanded{new (std::nothrow) unsigned char[CHUNK_SIZE]};
    std::unique_ptr<LzwWorkArea> area = LzwWorkArea::TryCreate();
};

bool HasIntegrityWords(const PackageHeader& header)
{
    return header.packageLength != 0 || header.packageCrc != 0;
}

PatchWalkResult Walk(PatchFileReader& reader, PATCH_CHECK depth, PatchWalkVisitor* visitor)
{
    Buffers buffers;
    if (!buffers.input || !buffers.expanded || !buffers.area)
        return Fault("", 0, "not enough memory to read the package");
    const std::uint64_t size = reader.QuerySize();

    const PackageHeader& header = reader.QueryHeader();
    const bool integrityWords = HasIntegrityWords(header);
    if (integrityWords) {
        std::string fault;
        if (!IntegrityAgrees(reader, buffers.input.get(), fault))
            return Fault("", 0, fault);
    }
    if (header.targetName[0] && !IsPlainRelativePath(header.targetName))
        return Fault("", offsetof(PackageHeader, targetName),
                     "the target name is not a plain relative path: " + std::string(header.targetName));
    // Without integrity words nothing but the expansion vouches for the data.
    const bool expand = depth == PATCH_CHECK_CONTENT || !integrityWords;

    std::uint64_t offset = header.size;
    if (offset > size)
        return Fault("", 0, "the package ends inside its header");
    std::set<std::string> written;
    CHAR name[NAME_FIELD_SIZE];
    for (CHAR* n = reader.FirstEntry(name); n; n = reader.NextEntry(name)) {
        const EntryRecord& record = reader.QueryEntryRecord();
        if (visitor) {
            if (const char* refused = visitor->OnEntry(n, record, offset))
                return Fault(n, offset, refused);
        }
        if (!IsPlainFileName(n))
            return Fault(n, offset, "the entry's name is not a plain file name");
        if (!written.insert(FoldFileName(n)).second)
            return Fault(n, offset, "an earlier entry writes the same file (names compared without case)");
        const std::uint32_t recordedCrc = record.contentCrc;
        offset += ENTRY_FIXED_SIZE + std::strlen(n);
        ULONG contentCrc = 0;
        for (;;) {
            ChunkHeader chunk;
            const unsigned char* plain = nullptr;
            PATCH_CHUNK_FAULT fault = reader.ReadChunk(chunk, buffers.input.get());
            if (fault == CHUNK_OK && expand)
                fault = DecodeChunk(chunk, buffers.input.get(), buffers.expanded.get(), &plain, *buffers.area);
            if (fault != CHUNK_OK)
                return Fault(n, offset, QueryChunkFaultText(fault));
            if (expand)
                contentCrc = Crc32Update(plain, chunk.plainLength, contentCrc);
            if (visitor)
                visitor->OnChunk(chunk);
            offset += sizeof chunk + chunk.storedLength;
            if (chunk.flags & CHUNK_LAST)
                break;
        }
        if (expand && recordedCrc != 0 && contentCrc != recordedCrc)
            return Fault(n, offset, "the content's CRC-32 is " + Hex(contentCrc) + ", its record says "
                                        + Hex(recordedCrc));
    }
    if (offset != size)
        return Fault("", offset, "no sound entry record here (" + std::to_string(size - offset) + " bytes left)");
    return PatchWalkResult{};
}

} // namespace

PatchWalkResult CheckPackage(PatchFileReader& reader, PATCH_CHECK depth, PatchWalkVisitor* visitor)
{
    PatchWalkResult result = Walk(reader, depth, visitor);
    result.integrityWords = HasIntegrityWords(reader.QueryHeader());
    return result;
}
