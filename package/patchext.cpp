// Entry extraction and the target check of the package readers.
//
// An entry's content never goes straight into the product file: it is
// written to a new file beside it ("USE%04x.NEW", created exclusively),
// flushed to the disk, given the entry's attributes and dates through its
// open stream, and only when its last chunk has been written completely does
// it replace the product file in one step. A file in use by another process
// is replaced the same way at the next restart. The folder itself is synced
// once the walk over the entries ends (PatchFileReader::NextEntry).
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "bclfile.h"
#include "bclos.h"
#include "bclout.h"
#include "bclsys.h"
#include "bcltime.h"
#include "crc32.h"
#include "patchname.h"
#include "patchrdr.h"

namespace {

// The system's code for the failure just seen; a failure it gave no code
// for still needs one, or it would read as a success.
ULONG SystemError()
{
    const ULONG error = BCL_QueryOSError();
    return error ? error : ENTRY_ERROR_GEN_FAILURE;
}

// "USE", the number's four lower-case hex digits and ".NEW" (by hand: no
// printf engine in the updater).
void FormatStagedName(CHAR* name, ULONG number)
{
    std::memcpy(name, "USE0000.NEW", sizeof "USE0000.NEW");
    for (INT i = 0; i < 4; ++i)
        name[6 - i] = "0123456789abcdef"[(number >> (4 * i)) & 0xF];
}

// The new content of one product file, staged under a temporary name.
class StagedFile {
public:
    StagedFile() = default;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile() { Discard(); }

    // Creates the temporary file. The name's four digits start from the tick
    // count and move on past names that exist already.
    INT Create()
    {
        const ULONG start = BCL_QueryTicks() & 0xFFFF;
        for (ULONG step = 0; step < 0x10000; ++step) {
            FormatStagedName(name, (start + step) & 0xFFFF);
            INT exists = 0;
            stream = BCL_CreateNewFile(name, &exists);
            if (stream)
                return 1;
            if (!exists)
                break;
        }
        Fail();
        name[0] = '\0';
        return 0;
    }

    // One write call per chunk; a failed write spoils the whole file.
    void Write(const unsigned char* data, ULONG length)
    {
        if (length && std::fwrite(data, 1, length, stream) != length)
            Fail();
    }

    // Makes the staged file whole on the disk before it may replace the
    // product file: its data flushed to the device (else a power cut after
    // the replacement can leave it empty or zero-filled), the entry's
    // attributes and dates given through the open stream, then closed. 1
    // when every byte reached the disk.
    INT Finish(const EntryRecord& entry)
    {
        if (!stream)
            return 0;
        if (!failed && !BCL_FlushFile(stream))
            Fail();
        if (!failed)
            RestoreInfo(entry);
        if (std::fclose(stream) != 0)
            Fail();
        stream = nullptr;
        return !failed;
    }

    // Hands the staged file over to the system (it is no longer ours).
    void Release() { name[0] = '\0'; }

    void Discard()
    {
        if (stream) {
            std::fclose(stream);
            stream = nullptr;
        }
        if (name[0]) {
            BCL_RemoveFile(name);
            name[0] = '\0';
        }
    }

    const CHAR* Name() const { return name; }
    // The system's code for the first failure of Create, Write or Finish.
    ULONG Error() const { return error; }

private:
    // Keeps the first failure's code: what follows it only cleans up.
    void Fail()
    {
        if (!failed)
            error = SystemError();
        failed = 1;
    }

    // Gives the staged file the entry's attributes and dates through its
    // stream: by name they would reach whatever the name has come to mean.
    void RestoreInfo(const EntryRecord& entry)
    {
        BCL_DateTime created, written, accessed;
        created.SetPacked(entry.created);
        written.SetPacked(entry.written);
        accessed.SetPacked(entry.accessed);
        BCL_FileInfo info(name, entry.attributes, 0, 0, created, accessed, written, nullptr);
        info.WriteTo(stream); // as for the product file: its result does not decide
    }

    CHAR name[16] = {};
    std::FILE* stream = nullptr;
    INT failed = 0;
    ULONG error = 0;
};

struct ChunkBuffers {
    std::unique_ptr<unsigned char[]> input{new (std::nothrow) unsigned char[CHUNK_SIZE]};
    std::unique_ptr<unsigned char[]> expanded{new (std::nothrow) unsigned char[CHUNK_SIZE]};
    std::unique_ptr<LzwWorkArea> area = LzwWorkArea::TryCreate();
    bool Valid() const { return input && expanded && area; }
};

} // namespace

INT PatchFileReader::ExtractEntry()
{
    entryAtRestart = 0;
    entryError = 0;
    auto fail = [this](ULONG error) {
        entryError = error ? error : ENTRY_ERROR_GEN_FAILURE;
        return 0;
    };
    if (!open || dataEnded)
        return fail(ENTRY_ERROR_INVALID_DATA);
    ChunkBuffers buffers;
    if (!buffers.Valid()) {
        dataEnded = 1; // the chunks cannot even be passed over
        return fail(ENTRY_ERROR_NOT_ENOUGH_MEMORY);
    }

    CHAR target[NAME_FIELD_SIZE];
    std::memcpy(target, QueryEntryRecord().name, sizeof target);

    // Only a plain name that can be written gets an output; the chunks of
    // every other entry are still read, so that the next entry can be.
    StagedFile staged;
    BOUTPUT_STATE state = BOUTPUT_DENIED;
    ULONG outputError = ENTRY_ERROR_INVALID_NAME;
    if (IsPlainFileName(target)) {
        state = BCL_ProbeOutput(target);
        if (state == BOUTPUT_DENIED)
            outputError = SystemError();
    }
    const bool hasOutput = state != BOUTPUT_DENIED && staged.Create();
    if (state != BOUTPUT_DENIED && !hasOutput)
        outputError = staged.Error();

    // A record that carries its content's CRC-32 vouches for every byte.
    const std::uint32_t recordedCrc = QueryEntryRecord().contentCrc;
    ULONG contentCrc = 0;
    bool complete = false;
    for (;;) {
        ChunkHeader chunk;
        const unsigned char* data = nullptr;
        if (ReadChunk(chunk, buffers.input.get()) != CHUNK_OK
            || DecodeChunk(chunk, buffers.input.get(), buffers.expanded.get(), &data, *buffers.area) != CHUNK_OK) {
            dataEnded = 1;
            break;
        }
        if (hasOutput)
            staged.Write(data, chunk.plainLength);
        if (recordedCrc)
            contentCrc = Crc32Update(data, chunk.plainLength, contentCrc);
        if (extractObserver)
            extractObserver->OnChunkDone(chunk.plainLength);
        if (chunk.flags & CHUNK_LAST) {
            complete = true;
            break;
        }
    }

    // On each failure the staged file is removed; the product file is untouched.
    if (!hasOutput)
        return fail(outputError);
    if (!complete)
        return fail(ENTRY_ERROR_INVALID_DATA);
    if (recordedCrc != 0 && contentCrc != recordedCrc)
        return fail(ENTRY_ERROR_CRC);
    if (!staged.Finish(QueryEntryRecord()))
        return fail(staged.Error());

    if (state == BOUTPUT_IN_USE) {
        if (!BCL_ReplaceFileAtRestart(staged.Name(), target))
            return fail(SystemError());
        staged.Release();
        restartNeeded = 1;
        entryAtRestart = 1;
        return 1;
    }
    if (!BCL_ReplaceFile(staged.Name(), target))
        return fail(SystemError());
    staged.Release();
    folderSyncPending = 1;
    return 1;
}

INT PatchFileReader::CheckTarget()
{
    // Only a file inside the folder is read: never a device or another folder.
    ULONG crc = 0;
    if (!IsPlainRelativePath(header.targetName) || !FileCrc32(header.targetName, crc))
        return 0;
    return FindChecksum(crc);
}
