// The stored layout of a patch package, byte for byte:
//
//   PackageHeader                      2556 bytes at offset 0
//   for each file, in the order added:
//     EntryRecord                      37 + n bytes (n = name length)
//     ChunkHeader + data, repeated     until the chunk flagged CHUNK_LAST
//
// All integers are unsigned little-endian; the records are packed (no
// padding, no alignment). There is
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

#include <cstdint>
#include <string>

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
// A file entry's chunks are stored, LZW or LZR, in any mix; LZR chunks come
// in segments (codec/lzr.h): a segment's first chunk says how many chunks
// it has, and they follow it without another chunk between them, all
// within the entry.
constexpr std::uint8_t METHOD_STORED = 0;
constexpr std::uint8_t METHOD_LZW = 1;
// A delta entry rebuilds a changed file from the file of the same name in
// the folder (its base): a first chunk METHOD_DELTA_BASE of DELTA_BASE_SIZE
// stored bytes and no plain bytes (the base's length, 8 bytes, and CRC-32,
// 4 bytes), then one or more chunks of one delta method, slices of one delta
// stream (codec/delta.h) that each yield their plainLength bytes:
// METHOD_DELTA, the first stream (at most CHUNK_SIZE plain bytes), or
// METHOD_DELTA2, stream 2, which writers make now (a run chunk of it may
// yield any number of plain bytes, a coded one at most CHUNK_SIZE). The
// record's contentCrc is never 0: the result is always checked.
// A base chunk may name another file of the folder as the base (a file
// moved or renamed between the versions, a near-copy under another name):
// after its 12 bytes, a 16-bit length and that many bytes of an entry path
// (code page 1252, \ between names), DELTA_BASE_SIZE + 2 + the length
// stored bytes in all. Updaters that know only the 12 bytes refuse such a
// package as damaged.
constexpr std::uint8_t METHOD_DELTA_BASE = 2;
constexpr std::uint8_t METHOD_DELTA = 3;
constexpr std::uint8_t METHOD_DELTA2 = 6;
constexpr std::uint32_t DELTA_BASE_SIZE = 12;
constexpr std::uint32_t DELTA_BASE_NAME_MAX = 1023; // as an entry's name
constexpr std::uint32_t DELTA_BASE_NAMED_MAX = DELTA_BASE_SIZE + 2 + DELTA_BASE_NAME_MAX;
// A removal entry has one chunk, METHOD_REMOVE with no bytes, flagged
// CHUNK_LAST: the apply removes the file of its name. An updater that
// knows none of these methods refuses the whole package as damaged before
// it writes anything.
constexpr std::uint8_t METHOD_REMOVE = 4;
// An LZR chunk: a slice of the LZR stream of a file (codec/lzr.cpp) that
// yields its plainLength bytes (both lengths above 0).
constexpr std::uint8_t METHOD_LZR = 5;

// What an entry does, as its first chunk's method tells.
enum class EntryKind : std::uint8_t { File, Delta, Removal };

// The records as the code holds them. They are never read or written as
// raw memory: patchfmt.cpp turns stored bytes into them and back field by
// field, at the offsets below, so the layout is the same on every host.
struct PackageHeader {
    std::uint32_t size = 0;          // header length; the first record starts here
    std::uint32_t packageCrc = 0;    // 0 in older packages
    std::uint32_t packageLength = 0; // total bytes; 0 in older packages
    std::uint32_t checksums[MAX_CHECKSUMS] = {}; // accepted CRC-32 values; 0 = empty slot
    char targetName[NAME_FIELD_SIZE] = {};
    char secondName[NAME_FIELD_SIZE] = {};
    char description[DESCRIPTION_FIELD_SIZE] = {};
};

struct EntryRecord {
    std::uint32_t length = 0;     // ENTRY_FIXED_SIZE + name length
    std::uint32_t contentCrc = 0; // of the plain content; 0 = not recorded (or empty)
    std::uint32_t attributes = 0; // library attribute word
    std::uint8_t created[8] = {}; // packed date-times
    std::uint8_t written[8] = {};
    std::uint8_t accessed[8] = {};
    char name[NAME_FIELD_SIZE] = {}; // NUL-terminated; only length - 36 bytes are stored
};

struct ChunkHeader {
    std::uint8_t flags = 0;
    std::uint8_t method = 0;
    std::uint32_t storedLength = 0; // data bytes after this header
    std::uint32_t plainLength = 0;  // bytes the chunk yields
};

// What a file written from an entry takes from its record besides the
// content: the attribute word and the three packed dates.
struct EntryFileInfo {
    std::uint32_t attributes = 0;
    std::uint8_t created[8] = {};
    std::uint8_t written[8] = {};
    std::uint8_t accessed[8] = {};
};
EntryFileInfo FileInfoOf(const EntryRecord& record);

// Stored offsets of the fields.
namespace HeaderField {
constexpr std::uint32_t SIZE = 0, PACKAGE_CRC = 4, PACKAGE_LENGTH = 8, CHECKSUMS = 12, TARGET_NAME = 268,
                        SECOND_NAME = 1292, DESCRIPTION = 2316;
}
namespace RecordField {
constexpr std::uint32_t LENGTH = 0, CONTENT_CRC = 4, ATTRIBUTES = 8, CREATED = 12, WRITTEN = 20, ACCESSED = 28,
                        NAME = 36;
}
namespace ChunkField {
constexpr std::uint32_t FLAGS = 0, METHOD = 1, STORED_LENGTH = 2, PLAIN_LENGTH = 6;
}
constexpr std::uint32_t CHUNK_HEADER_SIZE = 10;

static_assert(HeaderField::DESCRIPTION + DESCRIPTION_FIELD_SIZE == PACKAGE_HEADER_SIZE);
static_assert(RecordField::NAME + 1 == ENTRY_FIXED_SIZE);

// The header from the first `count` bytes of a package (at most 2556);
// the fields beyond them are cleared. Text fields always end inside their
// field, whatever the bytes say.
void DecodeHeader(const unsigned char* bytes, std::uint32_t count, PackageHeader& header);
// The 2556 stored bytes of a header.
void EncodeHeader(const PackageHeader& header, unsigned char* bytes);

// A record from its stored bytes: `length` bytes from its length word on
// (ENTRY_MIN_LENGTH to ENTRY_MAX_LENGTH). The name takes what follows the
// fixed part; `record.length` is set to `length`.
void DecodeRecord(const unsigned char* bytes, std::uint32_t length, EntryRecord& record);
// The stored bytes of a record, ENTRY_FIXED_SIZE + the name's length of
// them, with the length word computed from the name; returns that length.
std::uint32_t EncodeRecord(const EntryRecord& record, unsigned char* bytes);

// The base a delta applies to: the file's length and CRC-32.
struct DeltaBaseInfo {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};
DeltaBaseInfo DecodeDeltaBase(const unsigned char* bytes); // DELTA_BASE_SIZE bytes
void EncodeDeltaBase(const DeltaBaseInfo& base, unsigned char* bytes);
// The path a base chunk of `storedLength` bytes names ("": none, the base is
// the entry's own file); false when the bytes after the first 12 are not one
// length and that many bytes. The path's rule is the caller's.
bool DecodeDeltaBaseName(const unsigned char* bytes, std::uint32_t storedLength, std::string& name);
// The stored bytes of a base chunk: the 12, and `name` after them unless it
// is empty; returns their count.
std::uint32_t EncodeDeltaBaseChunk(const DeltaBaseInfo& base, const std::string& name, unsigned char* bytes);

EntryKind EntryKindOf(const ChunkHeader& first);

ChunkHeader DecodeChunkHeader(const unsigned char* bytes);
void EncodeChunkHeader(const ChunkHeader& chunk, unsigned char* bytes);

#endif
