#include "patchwrt.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "bclcp1252.h"
#include "bclfile.h"
#include "bcltime.h"
#include "crc32.h"
#include "bclle.h"
#include "lzw.h"
#include "patchcrc.h"
#include "patchname.h"

PatchWriter::PatchWriter(const CHAR* fileName, INT* sound)
    : soundOut(sound)
{
    // Read as well as written: the package's CRC is taken from its bytes.
    stream = std::fopen(fileName, "w+b");
    if (!stream)
        throw static_cast<int>(errno);
    WriteHeader(); // placeholder until the destructor
}

PatchWriter::PatchWriter(std::FILE* opened, INT* sound)
    : stream(opened), soundOut(sound)
{
    if (!stream)
        throw static_cast<int>(EINVAL);
    WriteHeader();
}

INT PatchWriter::WriteHeader()
{
    unsigned char bytes[PACKAGE_HEADER_SIZE];
    EncodeHeader(header, bytes);
    return WriteOut(bytes, sizeof bytes);
}

PatchWriter::~PatchWriter()
{
    if (stream) {
        FinishHeader();
        if (std::fclose(stream) != 0)
            writeFailed = 1;
        stream = nullptr;
    }
    if (soundOut)
        *soundOut = !writeFailed;
}

void PatchWriter::FinishHeader()
{
    ULONG value = 0;
    unsigned slot = 0;
    if (checksums.GotoHead()) {
        do {
            checksums.QueryData(&value);
            header.checksums[slot++] = value;
        } while (slot < MAX_CHECKSUMS && checksums.GotoNext());
    }
    header.size = PACKAGE_HEADER_SIZE;
    header.packageLength = static_cast<std::uint32_t>(packageLength);
    std::uint32_t crc = 0;
    if (!ComputePackageCrc(crc)) {
        writeFailed = 1;
        return;
    }
    header.packageCrc = crc;
    unsigned char bytes[PACKAGE_HEADER_SIZE];
    EncodeHeader(header, bytes);
    if (std::fseek(stream, 0, SEEK_SET) != 0)
        writeFailed = 1;
    else if (std::fwrite(bytes, 1, sizeof bytes, stream) != sizeof bytes)
        writeFailed = 1;
}

INT PatchWriter::ComputePackageCrc(std::uint32_t& crc)
{
    // The header as it will be written, then the entries as they stand in
    // the file.
    unsigned char bytes[PACKAGE_HEADER_SIZE];
    EncodeHeader(header, bytes);
    PackageCrc sum;
    sum.Add(bytes, sizeof bytes);
    if (std::fflush(stream) != 0 || std::fseek(stream, PACKAGE_HEADER_SIZE, SEEK_SET) != 0)
        return 0;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[CHUNK_SIZE]);
    if (!block)
        return 0;
    std::size_t n;
    while ((n = std::fread(block.get(), 1, CHUNK_SIZE, stream)) > 0)
        sum.Add(block.get(), n);
    crc = sum.Value();
    return !std::ferror(stream) && sum.Length() == packageLength;
}

INT PatchWriter::AddChecksum(ULONG value)
{
    // The list itself counts: a Clear empties it, and the count with it.
    if (checksums.QueryCount() >= static_cast<INT>(MAX_CHECKSUMS))
        return 0;
    return PatchPackage::AddChecksum(value);
}

INT PatchWriter::WriteOut(const void* data, std::size_t length)
{
    if (packageLength + length > PACKAGE_MAX_LENGTH) {
        tooLarge = 1;
        writeFailed = 1;
        return 0;
    }
    if (std::fwrite(data, 1, length, stream) != length) {
        writeFailed = 1;
        return 0;
    }
    packageLength += length;
    return 1;
}

INT PatchWriter::PatchRecord(const std::fpos_t& at, const EntryRecord& record)
{
    unsigned char words[RecordField::ATTRIBUTES]; // length and contentCrc
    BCL_Put32(words + RecordField::LENGTH, record.length);
    BCL_Put32(words + RecordField::CONTENT_CRC, record.contentCrc);
    if (std::fsetpos(stream, &at) != 0 || std::fwrite(words, 1, sizeof words, stream) != sizeof words
        || std::fseek(stream, 0, SEEK_END) != 0) {
        writeFailed = 1;
        return 0;
    }
    return 1;
}

// The record of the file at `path` as the entry `entryName`; 0 when there
// is no such file, it is a folder, or the name would make no sound entry.
INT BuildRecord(const CHAR* path, const CHAR* entryName, EntryRecord& record)
{
    BCL_FileInfo info(path);
    if (!info.IsValid() || (info.QueryAttrs() & BATTR_DIRECTORY))
        return 0;
    if (!IsPlainEntryPath(entryName))
        return 0;
    const std::size_t nameLength = std::strlen(entryName);

    record = EntryRecord{};
    record.length = static_cast<std::uint32_t>(ENTRY_FIXED_SIZE + nameLength);
    record.attributes = info.QueryAttrs();
    BCL_DateTime date;
    date = info.QueryDate(BFILEDATE_CREATION);
    date.QueryPacked(record.created);
    date = info.QueryDate(BFILEDATE_WRITE);
    date.QueryPacked(record.written);
    // The last access is the last write: reading a file to pack it moves
    // its access time, and the same tree must make the same package.
    date.QueryPacked(record.accessed);
    std::memcpy(record.name, entryName, nameLength + 1);
    return 1;
}

namespace {

// Reads up to `capacity` bytes, retrying short reads, so that every chunk
// but the last holds exactly CHUNK_SIZE bytes.
std::size_t ReadPiece(std::FILE* source, unsigned char* buffer, std::size_t capacity, bool& error)
{
    std::size_t total = 0;
    while (total < capacity) {
        std::size_t n = std::fread(buffer + total, 1, capacity - total, source);
        if (n == 0) {
            error = std::ferror(source) != 0;
            break;
        }
        total += n;
    }
    return total;
}

} // namespace

INT PatchWriter::AddFile(const CHAR* path)
{
    BCL_FileInfo info(path);
    CHAR fullName[NAME_FIELD_SIZE];
    std::string entryName;
    if (!info.IsValid() || !info.QueryName(fullName, sizeof fullName)
        || !BCL_PackageTextOf(PlainNameOf(fullName), entryName))
        return 0;
    return AddFileAs(path, entryName.c_str());
}

INT PatchWriter::AddRemoval(const CHAR* entryName)
{
    if (!stream || writeFailed || !IsPlainEntryPath(entryName))
        return 0;
    EntryRecord record;
    const std::size_t nameLength = std::strlen(entryName);
    std::memcpy(record.name, entryName, nameLength + 1);
    unsigned char recordBytes[ENTRY_BUFFER_SIZE];
    const std::uint32_t recordLength = EncodeRecord(record, recordBytes);
    ChunkHeader chunk;
    chunk.flags = CHUNK_LAST;
    chunk.method = METHOD_REMOVE;
    unsigned char chunkBytes[CHUNK_HEADER_SIZE];
    EncodeChunkHeader(chunk, chunkBytes);
    return WriteOut(recordBytes, recordLength) && WriteOut(chunkBytes, sizeof chunkBytes);
}

INT PatchWriter::AddFileAs(const CHAR* path, const CHAR* entryName)
{
    if (!stream || writeFailed)
        return 0;
    auto record = std::make_unique<EntryRecord>();
    if (!BuildRecord(path, entryName, *record))
        return 0;

    std::FILE* source = std::fopen(path, "rb");
    if (!source)
        return 0;
    std::unique_ptr<unsigned char[]> input(new (std::nothrow) unsigned char[CHUNK_SIZE]);
    std::unique_ptr<unsigned char[]> packed(new (std::nothrow) unsigned char[CHUNK_SIZE]);
    if (!input || !packed || !lzwArea) {
        std::fclose(source);
        return 0;
    }

    // The first piece is read before anything is written, so that a source
    // that cannot be read leaves the package unchanged.
    bool readError = false;
    std::size_t n = ReadPiece(source, input.get(), CHUNK_SIZE, readError);
    std::fpos_t recordAt;
    unsigned char recordBytes[ENTRY_BUFFER_SIZE];
    const std::uint32_t recordLength = EncodeRecord(*record, recordBytes);
    INT ok = !readError && std::fgetpos(stream, &recordAt) == 0 && WriteOut(recordBytes, recordLength);
    ULONG contentCrc = 0;
    if (ok && method != PatchMethod::Lzw) {
        ok = WriteLzrChunks(source, input.get(), n, contentCrc);
        std::fclose(source);
        if (!ok)
            return 0;
        record->contentCrc = contentCrc;
        return PatchRecord(recordAt, *record);
    }
    while (ok) {
        contentCrc = Crc32Update(input.get(), static_cast<ULONG>(n), contentCrc);
        ChunkHeader chunk{};
        chunk.plainLength = static_cast<std::uint32_t>(n);
        chunk.method = METHOD_STORED;
        chunk.storedLength = chunk.plainLength;
        const unsigned char* data = input.get();
        if (n > 0) {
            ULONG c = LzwCompress(input.get(), static_cast<ULONG>(n), packed.get(), CHUNK_SIZE, *lzwArea);
            if (c < n) {
                chunk.method = METHOD_LZW;
                chunk.storedLength = c;
                data = packed.get();
            }
        }
        // A short piece ends the entry; so does the empty piece after the
        // last full one (an empty file, a file of whole chunks).
        if (n < CHUNK_SIZE)
            chunk.flags = CHUNK_LAST;
        unsigned char chunkBytes[CHUNK_HEADER_SIZE];
        EncodeChunkHeader(chunk, chunkBytes);
        if (!WriteOut(chunkBytes, sizeof chunkBytes) || !WriteOut(data, chunk.storedLength))
            ok = 0;
        if (chunk.flags & CHUNK_LAST)
            break;
        n = ReadPiece(source, input.get(), CHUNK_SIZE, readError);
        if (readError) {
            // Chunks are out already: end the entry soundly, report failure.
            ChunkHeader last;
            last.flags = CHUNK_LAST;
            unsigned char lastBytes[CHUNK_HEADER_SIZE];
            EncodeChunkHeader(last, lastBytes);
            WriteOut(lastBytes, sizeof lastBytes);
            ok = 0;
        }
    }
    std::fclose(source);
    if (!ok)
        return 0;
    record->contentCrc = contentCrc;
    return PatchRecord(recordAt, *record);
}
