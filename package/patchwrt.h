// PatchWriter: builds a package file. Construction writes a placeholder
// header; AddFile appends one file at a time, its record carrying the CRC-32
// of its content; destruction writes the final header (texts and checksums
// as set by then, the package's length and CRC-32) and closes the file.
#ifndef PATCHWRT_H
#define PATCHWRT_H

#include <cstdint>
#include <cstdio>
#include <memory>

#include "lzw.h"
#include "patchpkg.h"

// The record of the file at `path` as the entry `entryName`; 0 when there
// is no such file, it is a folder, or the name would make no sound entry.
INT BuildRecord(const CHAR* path, const CHAR* entryName, EntryRecord& record);

// How AddFileAs packs a file's chunks.
enum class PatchMethod {
    Lzw,      // each chunk LZW where that is smaller, stored otherwise (the packages of every writer before)
    Lzr,      // LZR segments (codec/lzr.h), a chunk that would not shrink stored
    Smallest, // for each run of up to 8 chunks, whichever of the two is smaller
};

class PatchWriter : public PatchPackage {
public:
    // Creates (or empties) the package file; raises int errno when it cannot.
    // When `sound` is given, the destructor stores there 1 when every write
    // to the package succeeded and 0 otherwise, so that a caller can tell a
    // complete package from one that must not be shipped.
    explicit PatchWriter(const CHAR* fileName, INT* sound = nullptr);
    // Writes the package into `stream`, a new file open for reading and
    // writing, which the writer closes (a temporary file made exclusively).
    explicit PatchWriter(std::FILE* stream, INT* sound = nullptr);
    virtual ~PatchWriter();

    // Appends the file at `path` as the next entry, named after the part of
    // the path behind its last \, / or : in code page 1252 (BCL_PackageTextOf).
    // 0 when the file cannot be read, its name has no form in 1252, or the
    // package cannot be written; nothing is added for a missing file.
    virtual INT AddFile(const CHAR* path);
    // Appends the file at `path` as the entry `entryName`: a relative path
    // with \ between its components, in code page 1252 (IsPlainEntryPath).
    INT AddFileAs(const CHAR* path, const CHAR* entryName);
    // Appends a removal entry: the apply removes the file `entryName`.
    INT AddRemoval(const CHAR* entryName);
    // Appends the file at `path` as the entry `entryName`, stored as a
    // delta against the file at `basePath` (its old version, which the
    // apply finds under the same name) where that is smaller than the file
    // packed whole, and whole otherwise; `*storedAsDelta` tells which.
    // Needs the delta encoder (patchwrtdelta.cpp, codec_delta_encoder).
    INT AddFileAgainst(const CHAR* path, const CHAR* entryName, const CHAR* basePath, INT* storedAsDelta = nullptr);
    // The same against the old file of another entry path, `baseEntryName`
    // (a file moved or renamed, a near-copy), which the delta names so that
    // the apply reads that file as its base.
    INT AddFileFrom(const CHAR* path, const CHAR* entryName, const CHAR* basePath, const CHAR* baseEntryName,
                    INT* storedAsDelta = nullptr);

    // The method of the files added after it (Lzw at first), and how many
    // threads LZR encoding may use (the bytes do not depend on it).
    void SetMethod(PatchMethod m) { method = m; }
    void SetThreads(unsigned count) { threads = count ? count : 1; }

    // Refuses a 65th value: the header has 64 slots.
    INT AddChecksum(ULONG value) override;

    // 0 once a write to the package has failed.
    INT QuerySound() const { return !writeFailed; }
    // 1 once an entry would have taken the package to 4 GiB or more: the
    // format's offsets and length word are 32 bits. The package is unsound.
    INT QueryTooLarge() const { return tooLarge; }

private:
    INT WriteOut(const void* data, std::size_t length);
    // Writes the header image as it stands.
    INT WriteHeader();
    // Writes the record's first words again, now that the CRC is known.
    INT PatchRecord(const std::fpos_t& at, const EntryRecord& record);
    // The CRC-32 of the finished package, its own word counted as zeros.
    INT ComputePackageCrc(std::uint32_t& crc);
    void FinishHeader();
    // The chunks of the file from `source` (the first `n` bytes of it read
    // into `first`) packed by `method` (Lzr or Smallest), the last flagged;
    // its CRC-32 in `contentCrc`. patchwrtlzr.cpp.
    INT WriteLzrChunks(std::FILE* source, const unsigned char* first, std::size_t n, ULONG& contentCrc);

    std::FILE* stream = nullptr;
    INT* soundOut;
    INT writeFailed = 0;
    INT tooLarge = 0;
    std::uint64_t packageLength = 0; // bytes written so far
    std::unique_ptr<LzwWorkArea> lzwArea = LzwWorkArea::TryCreate();
    PatchMethod method = PatchMethod::Lzw;
    unsigned threads = 1;

public:
    // The bytes a file of `content` takes packed whole by the writer's
    // method, chunk headers included (patchwrtlzr.cpp for Lzr and Smallest);
    // by LZW alone, and by LZR (or the smaller, for Smallest) alone.
    std::uint64_t PackedSize(const unsigned char* content, std::size_t size);
    std::uint64_t LzwPackedSize(const unsigned char* content, std::size_t size);
    std::uint64_t LzrPackedSize(const unsigned char* content, std::size_t size);
    // Whether a delta of `deltaSize` bytes is smaller than `content` packed
    // whole (patchwrtdelta.cpp).
    bool DeltaIsSmaller(std::uint64_t deltaSize, const unsigned char* content, std::size_t size);
};

#endif
