// PatchWriter::AddFileAgainst and AddFileFrom: a changed file stored as a
// delta (stream 2, METHOD_DELTA2) against its old version, or another old
// file, where that is smaller than the file packed whole. The delta
// encoder (codec_delta_encoder) is linked only by programs that call this.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "crc32.h"
#include "deltaenc.h"
#include "lzw.h"
#include "patchname.h"
#include "patchwrt.h"

namespace {

// The whole content of a file; false when it cannot be read.
bool ReadWhole(const CHAR* path, std::vector<unsigned char>& bytes)
{
    std::FILE* stream = std::fopen(path, "rb");
    if (!stream)
        return false;
    bytes.clear();
    unsigned char block[64 * 1024];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, stream)) > 0)
        bytes.insert(bytes.end(), block, block + n);
    const bool ok = !std::ferror(stream);
    std::fclose(stream);
    return ok;
}

} // namespace

bool PatchWriter::DeltaIsSmaller(std::uint64_t deltaSize, const unsigned char* content, std::size_t size)
{
    const std::uint64_t lzw = LzwPackedSize(content, size);
    if (method == PatchMethod::Lzw || deltaSize >= lzw)
        return deltaSize < lzw;
    // LZR takes a file to about half of LZW's bytes, seldom less: a delta
    // under a third of them is the smaller without the slow LZR pass.
    return deltaSize * 3 < lzw || deltaSize < LzrPackedSize(content, size);
}

INT PatchWriter::AddFileAgainst(const CHAR* path, const CHAR* entryName, const CHAR* basePath, INT* storedAsDelta)
{
    return AddFileFrom(path, entryName, basePath, entryName, storedAsDelta);
}

INT PatchWriter::AddFileFrom(const CHAR* path, const CHAR* entryName, const CHAR* basePath, const CHAR* baseEntryName,
                             INT* storedAsDelta)
{
    // The base's path is recorded only when it is another file than the entry's.
    const std::string baseName =
        FoldFileName(baseEntryName) == FoldFileName(entryName) ? std::string() : std::string(baseEntryName);
    if (!baseName.empty() && (!IsPlainEntryPath(baseName.c_str()) || baseName.size() > DELTA_BASE_NAME_MAX))
        return 0;
    if (storedAsDelta)
        *storedAsDelta = 0;
    if (!stream || writeFailed || !lzwArea)
        return 0;
    auto record = std::make_unique<EntryRecord>();
    if (!BuildRecord(path, entryName, *record))
        return 0;

    std::vector<DeltaChunk> chunks;
    std::vector<unsigned char> target, base;
    ULONG targetCrc = 0, baseCrc = 0;
    try {
        if (!ReadWhole(path, target))
            return 0;
        // A base that cannot be read, or a delta that cannot be made in
        // the memory at hand, leaves the file to be packed whole.
        if (target.empty() || !ReadWhole(basePath, base)
            || !DeltaEncode2(base.data(), base.size(), target.data(), target.size(), chunks))
            return AddFileAs(path, entryName);
        targetCrc = Crc32Update(target.data(), static_cast<ULONG>(target.size()), 0);
        baseCrc = Crc32Update(base.data(), static_cast<ULONG>(base.size()), 0);
        std::uint64_t deltaSize = CHUNK_HEADER_SIZE + DELTA_BASE_SIZE + (baseName.empty() ? 0 : 2 + baseName.size());
        for (const DeltaChunk& chunk : chunks)
            deltaSize += CHUNK_HEADER_SIZE + chunk.stored.size();
        // A result whose CRC-32 is 0 could not be told from one not
        // recorded: such a file goes whole.
        if (targetCrc == 0 || !DeltaIsSmaller(deltaSize, target.data(), target.size()))
            return AddFileAs(path, entryName);
    } catch (const std::bad_alloc&) {
        return AddFileAs(path, entryName);
    }

    record->contentCrc = targetCrc;
    unsigned char recordBytes[ENTRY_BUFFER_SIZE];
    const std::uint32_t recordLength = EncodeRecord(*record, recordBytes);
    if (!WriteOut(recordBytes, recordLength))
        return 0;
    DeltaBaseInfo info;
    info.size = base.size();
    info.crc = baseCrc;
    unsigned char header[CHUNK_HEADER_SIZE], baseBytes[DELTA_BASE_NAMED_MAX];
    ChunkHeader first;
    first.method = METHOD_DELTA_BASE;
    first.storedLength = EncodeDeltaBaseChunk(info, baseName, baseBytes);
    EncodeChunkHeader(first, header);
    if (!WriteOut(header, sizeof header) || !WriteOut(baseBytes, first.storedLength))
        return 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        ChunkHeader chunk;
        chunk.method = METHOD_DELTA2;
        chunk.flags = i + 1 == chunks.size() ? CHUNK_LAST : 0;
        chunk.storedLength = static_cast<std::uint32_t>(chunks[i].stored.size());
        chunk.plainLength = chunks[i].plainLength;
        EncodeChunkHeader(chunk, header);
        if (!WriteOut(header, sizeof header) || !WriteOut(chunks[i].stored.data(), chunk.storedLength))
            return 0;
    }
    if (storedAsDelta)
        *storedAsDelta = 1;
    return 1;
}
