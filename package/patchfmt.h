// The stored layout of a patch package, byte for byte:
//
//   PackageHeader                      2556 bytes at offset 0
//   for each file, in the order added:
//     EntryRecord                      37 + n bytes (n = name length)
//     ChunkHeader + data, repeated     until the chunk flagged CHUNK_LAST
//
// All integers are unsigned little-endian; the records are packed. There is
// no magic number, entry count or end marker: the entries end where no bytes
// remain for the next record's length word.
//
// Integrity words live in fields that older writers left 0: the header's
// packageLength and packageCrc (the CRC-32 of the whole package, its own four
// bytes counted as zeros), and each record's contentCrc (the CRC-32 of the
// entry's plain content). 0 means "not recorded"; a package whose two header
// words are 0 is an older package without them.
#ifndef PATCHFMT_H
#define PATCHFMT_H

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the package records are read and written in place: little-endian hosts only");

constexpr std::uint32_t CHUNK_SIZE = 0x20000;

constexpr std::uint32_t PACKAGE_HEADER_SIZE = 2556;
constexpr std::uint64_t PACKAGE_MAX_LENGTH = 0xFFFFFFFFu; // offsets are 32 bits
constexpr std::uint32_t MAX_CHECKSUMS = 64;
constexpr std::uint32_t NAME_FIELD_SIZE = 1024;       // names: at most 1023 characters
constexpr std::uint32_t DESCRIPTION_FIELD_SIZE = 240; // at most 239 characters

constexpr std::uint32_t ENTRY_FIXED_SIZE = 37;        // the record without its name characters
constexpr std::uint32_t ENTRY_MIN_LENGTH = ENTRY_FIXED_SIZE + 1; // a one-character name
constexpr std::uint32_t ENTRY_MAX_LENGTH = ENTRY_FIXED_SIZE + NAME_FIELD_SIZE - 1;
constexpr std::uint32_t ENTRY_BUFFER_SIZE = ENTRY_MAX_LENGTH + 1; // 1061

constexpr std::uint8_t CHUNK_LAST = 0x01;
constexpr std::uint8_t METHOD_STORED = 0;
constexpr std::uint8_t METHOD_LZW = 1;

#pragma pack(push, 1)

struct PackageHeader {
    std::uint32_t size;       // header length; the first record starts here
    std::uint32_t packageCrc;    // 0 in older packages
    std::uint32_t packageLength; // total bytes; 0 in older packages
    std::uint32_t checksums[MAX_CHECKSUMS]; // accepted CRC-32 values; 0 = empty slot
    char targetName[NAME_FIELD_SIZE];
    char secondName[NAME_FIELD_SIZE];
    char description[DESCRIPTION_FIELD_SIZE];
};

struct EntryRecord {
    std::uint32_t length;     // ENTRY_FIXED_SIZE + name length
    std::uint32_t contentCrc; // of the plain content; 0 = not recorded (or empty)
    std::uint32_t attributes; // library attribute word
    std::uint8_t created[8];  // packed date-times
    std::uint8_t written[8];
    std::uint8_t accessed[8];
    char name[NAME_FIELD_SIZE]; // NUL-terminated; only length - 36 bytes are stored
};

struct ChunkHeader {
    std::uint8_t flags;
    std::uint8_t method;
    std::uint32_t storedLength; // data bytes after this header
    std::uint32_t plainLength;  // bytes the chunk yields
};

#pragma pack(pop)

static_assert(sizeof(PackageHeader) == PACKAGE_HEADER_SIZE);
static_assert(offsetof(PackageHeader, size) == 0);
static_assert(offsetof(PackageHeader, packageCrc) == 4);
static_assert(offsetof(PackageHeader, packageLength) == 8);
static_assert(offsetof(PackageHeader, checksums) == 12);
static_assert(offsetof(PackageHeader, targetName) == 268);
static_assert(offsetof(PackageHeader, secondName) == 1292);
static_assert(offsetof(PackageHeader, description) == 2316);

static_assert(offsetof(EntryRecord, length) == 0);
static_assert(offsetof(EntryRecord, contentCrc) == 4);
static_assert(offsetof(EntryRecord, attributes) == 8);
static_assert(offsetof(EntryRecord, created) == 12);
static_assert(offsetof(EntryRecord, written) == 20);
static_assert(offsetof(EntryRecord, accessed) == 28);
static_assert(offsetof(EntryRecord, name) == 36);
static_assert(sizeof(EntryRecord) == ENTRY_MAX_LENGTH);

static_assert(sizeof(ChunkHeader) == 10);
static_assert(offsetof(ChunkHeader, storedLength) == 2);
static_assert(offsetof(ChunkHeader, plainLength) == 6);

#endif
