// Entry extraction and the target check of the package readers.
//
// An entry's content never goes straight into the product file: it is
// staged beside it (PatchStagedFile, "USE%04x.NEW", created exclusively),
// flushed to the disk, given the entry's attributes and dates through its
// open stream, and only when its last chunk has been written completely does
// it replace the product file in one step. A file in use by another process
// is replaced the same way at the next restart. The folder itself is synced
// once the walk over the entries ends (PatchFileReader::NextEntry).
//
// This is the extraction of one entry at a time into the current folder;
// the apply of a whole package as one update is PatchUpdate's (patchapply).
#include <cstring>
#include <memory>
#include <new>

#include "bclin.h"
#include "bclos.h"
#include "bclout.h"
#include "bclsys.h"
#include "crc32.h"
#include "delta.h"
#include "lzw.h"
#include "patchname.h"
#include "patchrdr.h"
#include "patchstage.h"

namespace {

// The system's code for the failure just seen; a failure it gave no code
// for still needs one, or it would read as a success.
ULONG SystemError()
{
    const ULONG error = BCL_QueryOSError();
    return error ? error : ENTRY_ERROR_GEN_FAILURE;
}

// Creates the staged file beside `target` in the current folder. The name's
// four digits start from the tick count and move on past names that exist
// already.
ULONG CreateStaged(PatchStagedFile& staged)
{
    const ULONG start = BCL_QueryTicks() & 0xFFFF;
    ULONG error = PATCH_ERROR_FILE_EXISTS;
    for (ULONG step = 0; step < 0x10000 && error == PATCH_ERROR_FILE_EXISTS; ++step)
        error = staged.Create(StagingName((start + step) & 0xFFFF));
    return error;
}

struct ChunkBuffers {
    std::unique_ptr<unsigned char[]> input{new (std::nothrow) unsigned char[CHUNK_SIZE]};
    std::unique_ptr<unsigned char[]> expanded{new (std::nothrow) unsigned char[CHUNK_SIZE]};
    std::unique_ptr<LzwWorkArea> area = LzwWorkArea::TryCreate();
    bool Valid() const { return input && expanded && area; }
};

// A delta's base, the file of the entry's name, read where its decoder asks.
class ExtractBase : public DeltaBase {
public:
    ExtractBase() = default;
    ~ExtractBase() override { Close(); }
    ExtractBase(const ExtractBase&) = delete;
    ExtractBase& operator=(const ExtractBase&) = delete;

    ULONG Open(PatchFileSystem& fs, const std::string& path) { return fs.OpenRead(path, stream); }

    void Close()
    {
        if (stream)
            std::fclose(stream);
        stream = nullptr;
    }

    bool Read(std::uint64_t offset, void* into, std::uint32_t length) override
    {
        if (BCL_SeekStream(stream, offset) && std::fread(into, 1, length, stream) == length)
            return true;
        error = BCL_QueryStreamError();
        return false;
    }

    ULONG error = 0;

private:
    std::FILE* stream = nullptr;
};

// Decodes a delta chunk (either stream; a run of stream 2 in pieces of at
// most CHUNK_SIZE bytes), handing each piece to `take`.
template <class Take>
DeltaStatus DecodeDeltaChunk(DeltaDecoder& decoder, const ChunkHeader& chunk, const unsigned char* stored,
                             unsigned char* out, DeltaBase& base, Take take)
{
    if (chunk.method == METHOD_DELTA) {
        const DeltaStatus status = decoder.DecodeChunk(stored, chunk.storedLength, out, chunk.plainLength, base);
        if (status == DELTA_OK)
            take(out, chunk.plainLength);
        return status;
    }
    for (std::uint64_t at = 0; at < chunk.plainLength;) {
        const std::uint64_t left = chunk.plainLength - at;
        const std::uint32_t piece = std::uint32_t(left < CHUNK_SIZE ? left : CHUNK_SIZE);
        const DeltaStatus status = decoder.DecodeChunk2(stored, chunk.storedLength, chunk.plainLength, at, out, piece, base);
        if (status != DELTA_OK)
            return status;
        take(out, piece);
        at += piece;
    }
    return DELTA_OK;
}

PatchFileSystem& DefaultFileSystem()
{
    static PatchFileSystem fs;
    return fs;
}

} // namespace

INT PatchFileReader::ExtractEntry()
{
    entryAtRestart = 0;
    entryError = 0;
    auto fail = [this](ULONG error) {
        entryError = error ? error : ENTRY_ERROR_GEN_FAILURE;
        return 0;
    };
    if (!open || cursor.Faulted())
        return fail(ENTRY_ERROR_INVALID_DATA);
    ChunkBuffers buffers;
    if (!buffers.Valid()) {
        cursor.RefuseChunk(CHUNK_READ_ERROR); // the chunks cannot even be passed over
        return fail(ENTRY_ERROR_NOT_ENOUGH_MEMORY);
    }

    const std::string name = QueryEntryRecord().name;
    const std::string target = JoinPath("", name);

    // Only a plain name that can be written gets an output; the chunks of
    // every other entry are still read, so that the next entry can be.
    PatchFileSystem& fs = DefaultFileSystem();
    PatchStagedFile staged(fs);
    BOUTPUT_STATE state = BOUTPUT_DENIED;
    ULONG outputError = ENTRY_ERROR_INVALID_NAME;
    if (IsPlainFileName(name.c_str()))
        state = fs.Probe(target, outputError);
    bool hasOutput = false;
    if (state != BOUTPUT_DENIED) {
        outputError = CreateStaged(staged);
        hasOutput = outputError == 0;
    }

    // A record that carries its content's CRC-32 vouches for every byte.
    const std::uint32_t recordedCrc = QueryEntryRecord().contentCrc;
    ULONG contentCrc = 0;
    bool complete = false;
    auto take = [&](const unsigned char* data, std::uint32_t length) {
        if (hasOutput)
            staged.Write(data, length);
        if (recordedCrc)
            contentCrc = Crc32Update(data, length, contentCrc);
        if (extractObserver)
            extractObserver->OnChunkDone(length);
    };
    // A delta entry's: its base, the file of its name, and the decoder (made at its base chunk).
    std::unique_ptr<DeltaDecoder> decoder;
    ExtractBase base;
    bool deltaFailed = false;
    for (;;) {
        ChunkHeader chunk;
        const unsigned char* data = nullptr;
        if (cursor.NextChunk(chunk, buffers.input.get()) != PatchStep::Found)
            break;
        if (chunk.method == METHOD_DELTA_BASE) {
            decoder = DeltaDecoder::TryCreate();
            if (!decoder) {
                cursor.RefuseChunk(CHUNK_READ_ERROR);  // its chunks cannot even be passed over
                return fail(ENTRY_ERROR_NOT_ENOUGH_MEMORY);
            }
            decoder->Begin(DecodeDeltaBase(buffers.input.get()).size);
            if (hasOutput) {
                outputError = base.Open(fs, target);
                hasOutput = outputError == 0;
            }
        }
        if (chunk.method == METHOD_DELTA || chunk.method == METHOD_DELTA2) {
            if (!decoder) {  // not after a base chunk: as any chunk of an unknown method
                cursor.RefuseChunk(CHUNK_BAD_METHOD);
                break;
            }
            // Without an output the chunks are only passed over.
            if (hasOutput && !deltaFailed) {
                const DeltaStatus status = DecodeDeltaChunk(*decoder, chunk, buffers.input.get(),
                                                            buffers.expanded.get(), base, take);
                // A base that does not fit the delta makes a bad stream, or another CRC-32.
                deltaFailed = status != DELTA_OK;
                if (status == DELTA_BASE_READ_ERROR)
                    outputError = base.error ? base.error : ENTRY_ERROR_GEN_FAILURE;
            }
        } else {
            const PATCH_CHUNK_FAULT fault =
                DecodeChunk(chunk, buffers.input.get(), buffers.expanded.get(), &data, *buffers.area);
            if (fault != CHUNK_OK) {
                cursor.RefuseChunk(fault);
                break;
            }
            take(data, chunk.plainLength);
        }
        if (chunk.flags & CHUNK_LAST) {
            complete = true;
            break;
        }
    }

    // Windows replaces no file that is open: the base is done with.
    base.Close();
    // On each failure the staged file is removed; the product file is untouched.
    if (!hasOutput)
        return fail(outputError);
    if (!complete || (deltaFailed && outputError == 0))
        return fail(ENTRY_ERROR_INVALID_DATA);
    if (deltaFailed)
        return fail(outputError);
    if (recordedCrc != 0 && contentCrc != recordedCrc)
        return fail(ENTRY_ERROR_CRC);
    ULONG infoError = 0; // as for the product file: setting them does not decide
    if (const ULONG error = staged.Finish(FileInfoOf(QueryEntryRecord()), infoError))
        return fail(error);

    if (state == BOUTPUT_IN_USE) {
        if (!BCL_ReplaceFileAtRestart(staged.Path().c_str(), target.c_str()))
            return fail(SystemError());
        staged.Release();
        restartNeeded = 1;
        entryAtRestart = 1;
        return 1;
    }
    if (!BCL_ReplaceFile(staged.Path().c_str(), target.c_str()))
        return fail(SystemError());
    staged.Release();
    folderSyncPending = 1;
    return 1;
}

INT PatchFileReader::CheckTarget()
{
    // Only a file inside the folder is read: never a device or another folder.
    ULONG crc = 0;
    if (!IsPlainRelativePath(header.targetName) || !FileCrc32(JoinPath("", header.targetName).c_str(), crc))
        return 0;
    return FindChecksum(crc);
}
