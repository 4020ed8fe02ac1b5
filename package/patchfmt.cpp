#include "patchfmt.h"

#include <cstring>

#include "bclle.h"

namespace {

// A text field read from stored bytes: at most the field less its NUL.
void DecodeText(const unsigned char* bytes, std::size_t fieldSize, char* field)
{
    // The scan stops one byte short of the field, so the fill below always writes at least one
    // NUL.
    std::size_t n = 0;
    while (n < fieldSize - 1 && bytes[n] != 0)
        ++n;
    std::memcpy(field, bytes, n);
    std::memset(field + n, 0, fieldSize - n);
}

// The bytes after a field's NUL carry no meaning but are stored as they
// stand, so that a header read and written again keeps its bytes.
void EncodeText(const char* field, std::size_t fieldSize, unsigned char* bytes)
{
    std::memcpy(bytes, field, fieldSize);
}

} // namespace

void DecodeHeader(const unsigned char* bytes, std::uint32_t count, PackageHeader& header)
{
    // Bytes beyond `count` read as zeros, so that a shorter header leaves
    // the fields beyond it empty.
    const std::uint32_t stored = count < PACKAGE_HEADER_SIZE ? count : PACKAGE_HEADER_SIZE;
    // A word counts only if all four bytes are there. With `count` 10, the words at 0 and 4 are
    // read, but the one at 8 would need 12 bytes and reads as 0.
    auto word = [&](std::uint32_t at) { return at + 4 <= stored ? BCL_Get32(bytes + at) : 0u; };
    auto text = [&](std::uint32_t at, std::size_t fieldSize, char* field) {
        std::memset(field, 0, fieldSize);
        // DecodeText reads at most one byte less than the size it gets, hence the + 1 for a field
        // cut short. With `count` 300, the target name at 268 has 32 bytes left; 33 is passed and
        // up to 32 are read. The rest of the field was cleared above.
        if (at < stored)
            DecodeText(bytes + at, stored - at < fieldSize ? stored - at + 1 : fieldSize, field);
    };
    header.size = word(HeaderField::SIZE);
    header.packageCrc = word(HeaderField::PACKAGE_CRC);
    header.packageLength = word(HeaderField::PACKAGE_LENGTH);
    for (std::uint32_t slot = 0; slot < MAX_CHECKSUMS; ++slot)
        header.checksums[slot] = word(HeaderField::CHECKSUMS + 4 * slot);
    text(HeaderField::TARGET_NAME, NAME_FIELD_SIZE, header.targetName);
    text(HeaderField::SECOND_NAME, NAME_FIELD_SIZE, header.secondName);
    text(HeaderField::DESCRIPTION, DESCRIPTION_FIELD_SIZE, header.description);
}

void EncodeHeader(const PackageHeader& header, unsigned char* bytes)
{
    // The fields adjoin without gaps: 64 checksums from 12 end at 268, the names end at 1292 and
    // 2316, and the description at 2556. Every byte of the output is therefore set, and the buffer
    // must hold them all.
    BCL_Put32(bytes + HeaderField::SIZE, header.size);
    BCL_Put32(bytes + HeaderField::PACKAGE_CRC, header.packageCrc);
    BCL_Put32(bytes + HeaderField::PACKAGE_LENGTH, header.packageLength);
    for (std::uint32_t slot = 0; slot < MAX_CHECKSUMS; ++slot)
        BCL_Put32(bytes + HeaderField::CHECKSUMS + 4 * slot, header.checksums[slot]);
    EncodeText(header.targetName, NAME_FIELD_SIZE, bytes + HeaderField::TARGET_NAME);
    EncodeText(header.secondName, NAME_FIELD_SIZE, bytes + HeaderField::SECOND_NAME);
    EncodeText(header.description, DESCRIPTION_FIELD_SIZE, bytes + HeaderField::DESCRIPTION);
}

void DecodeRecord(const unsigned char* bytes, std::uint32_t length, EntryRecord& record)
{
    // The length comes from the caller; the stored length word is not looked at here.
    record.length = length;
    record.contentCrc = BCL_Get32(bytes + RecordField::CONTENT_CRC);
    record.attributes = BCL_Get32(bytes + RecordField::ATTRIBUTES);
    std::memcpy(record.created, bytes + RecordField::CREATED, sizeof record.created);
    std::memcpy(record.written, bytes + RecordField::WRITTEN, sizeof record.written);
    std::memcpy(record.accessed, bytes + RecordField::ACCESSED, sizeof record.accessed);
    // A length of 41 leaves 5 bytes, four characters and their NUL. A length below 36 would wrap
    // to a huge count, so the caller must keep to ENTRY_MIN_LENGTH.
    const std::uint32_t nameBytes = length - RecordField::NAME; // the name and its NUL
    std::memset(record.name, 0, sizeof record.name);
    std::memcpy(record.name, bytes + RecordField::NAME, nameBytes < NAME_FIELD_SIZE ? nameBytes : NAME_FIELD_SIZE);
    // Needed when a full-size name is stored without a NUL.
    record.name[NAME_FIELD_SIZE - 1] = '\0';
}

std::uint32_t EncodeRecord(const EntryRecord& record, unsigned char* bytes)
{
    // The name's own length decides, not `record.length`, so a changed name needs no other update.
    // Eight characters give 45; the limit of 1023 gives 1060, which ENTRY_BUFFER_SIZE can hold.
    const std::uint32_t nameLength = static_cast<std::uint32_t>(strnlen(record.name, NAME_FIELD_SIZE - 1));
    const std::uint32_t length = ENTRY_FIXED_SIZE + nameLength;
    BCL_Put32(bytes + RecordField::LENGTH, length);
    BCL_Put32(bytes + RecordField::CONTENT_CRC, record.contentCrc);
    BCL_Put32(bytes + RecordField::ATTRIBUTES, record.attributes);
    std::memcpy(bytes + RecordField::CREATED, record.created, sizeof record.created);
    std::memcpy(bytes + RecordField::WRITTEN, record.written, sizeof record.written);
    std::memcpy(bytes + RecordField::ACCESSED, record.accessed, sizeof record.accessed);
    std::memcpy(bytes + RecordField::NAME, record.name, nameLength);
    // This NUL is the last of the 37 fixed bytes, so it is already counted in `length`.
    bytes[RecordField::NAME + nameLength] = 0;
    return length;
}

EntryFileInfo FileInfoOf(const EntryRecord& record)
{
    EntryFileInfo info;
    info.attributes = record.attributes;
    std::memcpy(info.created, record.created, sizeof info.created);
    std::memcpy(info.written, record.written, sizeof info.written);
    std::memcpy(info.accessed, record.accessed, sizeof info.accessed);
    return info;
}

ChunkHeader DecodeChunkHeader(const unsigned char* bytes)
{
    // The two lengths start at offsets 2 and 6, where a plain struct would not put them, so the
    // bytes cannot be copied over it whole. Values are returned as stored, unchecked.
    ChunkHeader chunk;
    chunk.flags = bytes[ChunkField::FLAGS];
    chunk.method = bytes[ChunkField::METHOD];
    chunk.storedLength = BCL_Get32(bytes + ChunkField::STORED_LENGTH);
    chunk.plainLength = BCL_Get32(bytes + ChunkField::PLAIN_LENGTH);
    return chunk;
}

void EncodeChunkHeader(const ChunkHeader& chunk, unsigned char* bytes)
{
    bytes[ChunkField::FLAGS] = chunk.flags;
    bytes[ChunkField::METHOD] = chunk.method;
    BCL_Put32(bytes + ChunkField::STORED_LENGTH, chunk.storedLength);
    BCL_Put32(bytes + ChunkField::PLAIN_LENGTH, chunk.plainLength);
}

DeltaBaseInfo DecodeDeltaBase(const unsigned char* bytes)
{
    DeltaBaseInfo base;
    base.size = BCL_Get32(bytes) | (static_cast<std::uint64_t>(BCL_Get32(bytes + 4)) << 32);
    base.crc = BCL_Get32(bytes + 8);
    return base;
}

void EncodeDeltaBase(const DeltaBaseInfo& base, unsigned char* bytes)
{
    BCL_Put32(bytes, static_cast<std::uint32_t>(base.size));
    BCL_Put32(bytes + 4, static_cast<std::uint32_t>(base.size >> 32));
    BCL_Put32(bytes + 8, base.crc);
}

bool DecodeDeltaBaseName(const unsigned char* bytes, std::uint32_t storedLength, std::string& name)
{
    name.clear();
    if (storedLength == DELTA_BASE_SIZE)
        return true;
    if (storedLength < DELTA_BASE_SIZE + 2 || storedLength > DELTA_BASE_NAMED_MAX)
        return false;
    const std::uint32_t length = BCL_Get16(bytes + DELTA_BASE_SIZE);
    if (length == 0 || DELTA_BASE_SIZE + 2 + length != storedLength)
        return false;
    name.assign(reinterpret_cast<const char*>(bytes + DELTA_BASE_SIZE + 2), length);
    return name.find('\0') == std::string::npos;
}

std::uint32_t EncodeDeltaBaseChunk(const DeltaBaseInfo& base, const std::string& name, unsigned char* bytes)
{
    EncodeDeltaBase(base, bytes);
    if (name.empty())
        return DELTA_BASE_SIZE;
    BCL_Put16(bytes + DELTA_BASE_SIZE, static_cast<std::uint16_t>(name.size()));
    std::memcpy(bytes + DELTA_BASE_SIZE + 2, name.data(), name.size());
    return DELTA_BASE_SIZE + 2 + static_cast<std::uint32_t>(name.size());
}

EntryKind EntryKindOf(const ChunkHeader& first)
{
    if (first.method == METHOD_DELTA_BASE)
        return EntryKind::Delta;
    if (first.method == METHOD_REMOVE)
        return EntryKind::Removal;
    return EntryKind::File;
}
