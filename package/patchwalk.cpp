#include "patchwalk.h"

#include <cstring>
#include <memory>
#include <new>

#include "lzw.h"
#include "patchcrc.h"
#include "patchname.h"
#include "crc32.h"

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
    // Digits are filled in from the right: 0x1F puts 'f' at index 9 and '1' at index 8, giving
    // 0x0000001f.
    std::string text = "0x00000000";
    for (std::size_t i = 0; i < 8; ++i)
        text[9 - i] = "0123456789abcdef"[(value >> (4 * i)) & 0xF];
    return text;
}

// The package's CRC-32 by the one rule of its header word; false when the
// bytes cannot all be read.
bool PackageCrcOf(PatchFileReader& reader, unsigned char* buffer, std::uint32_t& crc)
{
    if (!reader.Rewind())
        return false;
    PackageCrc sum;
    ULONG got = 0;
    // The loop ends at the package's size or at the first failed Read; the length comparison below
    // tells the two apart.
    while (sum.Length() < reader.QuerySize() && reader.Read(buffer, CHUNK_SIZE, &got))
        sum.Add(buffer, got);
    crc = sum.Value();
    return sum.Length() == reader.QuerySize();
}

// The integrity words of the header against the package's bytes: false,
// with the fault in `fault`, when they disagree.
bool IntegrityAgrees(PatchFileReader& reader, unsigned char* buffer, std::string& fault)
{
    const PackageHeader& header = reader.QueryHeader();
    // The length is compared first, as it needs no pass over the bytes.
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

// What the walk reads into; what it expands into only when it expands.
struct Buffers {
    explicit Buffers(bool expand)
    {
        if (expand) {
            expanded.reset(new (std::nothrow) unsigned char[CHUNK_SIZE]);
            area = LzwWorkArea::TryCreate();
        }
    }
    bool Valid(bool expand) const { return input && (!expand || (expanded && area)); }
    // The LZR decoder, made at the first LZR chunk expanded.
    LzrDecoder* Lzr()
    {
        if (!lzr)
            lzr = LzrDecoder::TryCreate();
        return lzr.get();
    }

    std::unique_ptr<unsigned char[]> input{new (std::nothrow) unsigned char[CHUNK_SIZE]};
    std::unique_ptr<unsigned char[]> expanded;
    std::unique_ptr<LzwWorkArea> area;
    std::unique_ptr<LzrDecoder> lzr;
};

// The segments of an entry's LZR chunks (codec/lzr.h): each says at its
// first chunk how many it has, and those follow it directly.
class SegmentWalk {
public:
    // Why the chunk breaks its entry's segments, or nullptr.
    const char* Next(const ChunkHeader& chunk, const unsigned char* stored)
    {
        if (chunk.method != METHOD_LZR) {
            if (left > 0)
                return "an LZR segment that ends before its last chunk";
            return nullptr;
        }
        const LzrChunkHead head = LzrReadChunkHead(stored, chunk.storedLength);
        if (!head.sound)
            return "an LZR chunk whose first byte neither starts nor continues a segment";
        if (head.starts && left > 0)
            return "an LZR segment that ends before its last chunk";
        if (!head.starts && left == 0)
            return "an LZR chunk that continues no segment";
        left = head.starts ? head.chunks - 1 : left - 1;
        if ((chunk.flags & CHUNK_LAST) && left > 0)
            return "an entry that ends inside an LZR segment";
        return nullptr;
    }

private:
    unsigned left = 0;
};

// Why a chunk does not belong where it stands in an entry of its kind, or
// nullptr: a file's chunks are stored or LZW; a delta is its base chunk, then
// chunks of one delta method (`deltaMethod`: that of its first, 0 before
// it); a removal is its one chunk.
const char* ChunkOutOfPlace(EntryKind kind, const ChunkHeader& chunk, bool first, std::uint8_t deltaMethod)
{
    const bool last = (chunk.flags & CHUNK_LAST) != 0;
    switch (kind) {
    case EntryKind::File:
        return chunk.method == METHOD_STORED || chunk.method == METHOD_LZW || chunk.method == METHOD_LZR
                   ? nullptr
                   : "a delta or removal chunk inside a file's chunks";
    case EntryKind::Delta:
        if (first)
            return last ? "a delta entry without delta chunks" : nullptr;
        if (chunk.method != METHOD_DELTA && chunk.method != METHOD_DELTA2)
            return "a chunk of another method inside a delta";
        return deltaMethod == 0 || chunk.method == deltaMethod ? nullptr : "chunks of both delta streams in one delta";
    case EntryKind::Removal:
        return last ? nullptr : "a removal entry with more than one chunk";
    }
    return nullptr;
}

bool HasIntegrityWords(const PackageHeader& header)
{
    // One nonzero word is enough: a header with a length but a zero CRC still has both compared.
    return header.packageLength != 0 || header.packageCrc != 0;
}

PatchWalkResult Walk(PatchFileReader& reader, PATCH_CHECK depth, PatchWalkVisitor* visitor)
{
    const PackageHeader& header = reader.QueryHeader();
    const bool integrityWords = HasIntegrityWords(header);
    // Without integrity words nothing but the expansion vouches for the data.
    const bool expand = depth == PATCH_CHECK_CONTENT || !integrityWords;
    Buffers buffers(expand);
    if (!buffers.Valid(expand))
        return Fault("", 0, "not enough memory to read the package");

    if (integrityWords) {
        std::string fault;
        if (!IntegrityAgrees(reader, buffers.input.get(), fault))
            return Fault("", 0, fault);
    }
    if (header.targetName[0] && !IsPlainRelativePath(header.targetName))
        return Fault("", HeaderField::TARGET_NAME,
                     "the target name is not a plain relative path: " + std::string(header.targetName));

    PatchCursor& cursor = reader.QueryCursor();
    PackageHeader read;
    if (cursor.ReadHeader(read, true) != PatchStep::Found)
        return Fault("", cursor.FaultOffset(), cursor.FaultText());
    EntryPathSet paths;
    auto record = std::make_unique<EntryRecord>();
    for (;;) {
        const std::uint64_t offset = cursor.Offset();
        const PatchStep step = cursor.NextRecord(*record);
        if (step == PatchStep::End)
            break;
        if (step == PatchStep::Fault)
            return Fault("", cursor.FaultOffset(), cursor.FaultText());
        const CHAR* n = record->name;
        if (visitor) {
            if (const char* refused = visitor->OnEntry(n, *record, offset))
                return Fault(n, offset, refused);
        }
        if (!IsPlainEntryPath(n))
            return Fault(n, offset, "the entry's name is not a plain relative path");
        if (const char* clash = paths.Add(n))
            return Fault(n, offset, std::string(clash) + ": " + paths.Conflict());
        ULONG contentCrc = 0;
        EntryKind kind = EntryKind::File;
        SegmentWalk segments;
        std::uint8_t deltaMethod = 0;
        for (bool first = true;; first = false) {
            ChunkHeader chunk;
            if (cursor.NextChunk(chunk, buffers.input.get()) != PatchStep::Found)
                return Fault(n, cursor.FaultOffset(), cursor.FaultText());
            const std::uint64_t chunkOffset = cursor.Offset() - CHUNK_HEADER_SIZE - chunk.storedLength;
            if (first)
                kind = EntryKindOf(chunk);
            if (const char* wrong = ChunkOutOfPlace(kind, chunk, first, deltaMethod))
                return Fault(n, chunkOffset, wrong);
            if (kind == EntryKind::File)
                if (const char* broken = segments.Next(chunk, buffers.input.get()))
                    return Fault(n, chunkOffset, broken);
            if (kind == EntryKind::Delta && !first)
                deltaMethod = chunk.method;
            if (kind == EntryKind::Delta && first) {
                std::string baseName;
                if (!DeltaBasePathOf(buffers.input.get(), chunk.storedLength, baseName))
                    return Fault(n, chunkOffset, "the delta's base is named by no plain relative path");
                if (visitor)
                    visitor->OnDeltaBase(DecodeDeltaBase(buffers.input.get()), baseName);
            }
            if (expand && kind == EntryKind::File) {
                const unsigned char* plain = nullptr;
                LzrDecoder* lzr = chunk.method == METHOD_LZR ? buffers.Lzr() : nullptr;
                if (chunk.method == METHOD_LZR && !lzr)
                    return Fault(n, chunkOffset, "not enough memory to expand the package");
                const PATCH_CHUNK_FAULT fault = DecodeChunk(chunk, buffers.input.get(), buffers.expanded.get(),
                                                            &plain, *buffers.area, lzr);
                if (fault != CHUNK_OK)
                    return Fault(n, chunkOffset, QueryChunkFaultText(fault));
                contentCrc = Crc32Update(plain, chunk.plainLength, contentCrc);
            }
            if (visitor)
                visitor->OnChunk(chunk);
            if (chunk.flags & CHUNK_LAST)
                break;
        }
        if (kind == EntryKind::Delta && record->contentCrc == 0)
            return Fault(n, offset, "a delta entry that records no CRC-32 of its result");
        // A delta's result is checked as the apply makes it, from its base.
        const bool computed = expand && kind == EntryKind::File;
        if (computed && record->contentCrc != 0 && contentCrc != record->contentCrc)
            return Fault(n, cursor.Offset(), "the content's CRC-32 is " + Hex(contentCrc) + ", its record says "
                                                 + Hex(record->contentCrc));
        if (visitor) {
            if (computed || record->contentCrc != 0 || kind == EntryKind::Removal)
                visitor->OnEntryEnd(computed ? contentCrc : record->contentCrc, true);
            else
                visitor->OnEntryEnd(0, false);
        }
    }
    return PatchWalkResult{};
}

} // namespace

bool DeltaBasePathOf(const unsigned char* bytes, std::uint32_t storedLength, std::string& name)
{
    return DecodeDeltaBaseName(bytes, storedLength, name) && (name.empty() || IsPlainEntryPath(name.c_str()));
}

PatchWalkResult CheckPackage(PatchFileReader& reader, PATCH_CHECK depth, PatchWalkVisitor* visitor)
{
    PatchWalkResult result = Walk(reader, depth, visitor);
    // Set after the walk so that results with a fault carry it too.
    result.integrityWords = HasIntegrityWords(reader.QueryHeader());
    return result;
}
