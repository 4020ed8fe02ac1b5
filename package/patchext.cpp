// Entry extraction and the target check of the package readers.
//
// An entry's content never goes straight into the product file: it is
// staged beside it ("USE%04x.NEW", created exclusively), flushed to the
// disk, given the entry's attributes and dates through its open handle,
// and only when its last chunk has been written completely does it replace
// the product file in one step. A delta entry decodes against the product
// file it replaces, held against writers until its last chunk. A file in
// use by another process is replaced the same way at the next restart. The
// current folder is held (patchtree.h) and no link in it is followed. The
// folder itself is synced once the walk over the entries ends
// (PatchFileReader::NextEntry). Every call on the folder goes through the
// reader's file system (SetFileSystem).
//
// This is the extraction of one entry at a time into the current folder;
// the apply of a whole package as one update is PatchUpdate's (patchapply),
// whose target check is the reader's too.
#include <memory>
#include <new>

#include "bclsys.h"
#include "delta.h"
#include "lzw.h"
#include "patchapply.h"
#include "patchbase.h"
#include "patchname.h"
#include "patchplan.h"
#include "patchrdr.h"
#include "patchstage.h"
#include "patchwork.h"

namespace {

struct ChunkBuffers {
    std::unique_ptr<unsigned char[]> input{new (std::nothrow) unsigned char[CHUNK_SIZE]};
    std::unique_ptr<unsigned char[]> expanded{new (std::nothrow) unsigned char[CHUNK_SIZE]};
    std::unique_ptr<LzwWorkArea> area = LzwWorkArea::TryCreate();
    std::unique_ptr<LzrDecoder> lzr = LzrDecoder::TryCreate();
    bool Valid() const { return input && expanded && area && lzr; }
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
        const DeltaStatus status =
            decoder.DecodeChunk2(stored, chunk.storedLength, chunk.plainLength, at, out, piece, base);
        if (status != DELTA_OK)
            return status;
        take(out, piece);
        at += piece;
    }
    return DELTA_OK;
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
    if (!source->IsOpen() || cursor.Faulted())
        return fail(ENTRY_ERROR_INVALID_DATA);
    ChunkBuffers buffers;
    if (!buffers.Valid()) {
        cursor.RefuseChunk(CHUNK_READ_ERROR); // the chunks cannot even be passed over
        return fail(ENTRY_ERROR_NOT_ENOUGH_MEMORY);
    }

    // Only a plain name that can be written gets an output; the chunks of
    // every other entry are still read, so that the next entry can be.
    PatchFileSystem& fs = FileSystem();
    PatchTree tree(fs);
    const std::string name = QueryEntryRecord().name;
    PatchTree::Place place;
    PatchStatus output(ENTRY_ERROR_INVALID_NAME, PatchOp::Open, name);
    if (IsPlainFileName(name.c_str()) && !IsReservedName(name.c_str()))
        output = tree.Open("");
    if (output.Succeeded())
        output = tree.PlaceOf(name, place);
    bool inUse = false;
    BCL_HeldFile staged;
    std::string stagedName;
    if (output.Succeeded()) {
        BCL_HeldFile probe;
        output = fs.Open(*place.folder, place.name, BCL_HeldOpen::Probe, probe);
        fs.Close(probe);
        inUse = output.IsSharingViolation();
        if (output.IsMissing() || inUse)
            output = PatchStatus();
    }
    // Staging names start from the tick count, passing over those taken
    // (such as the ones a run before left for a pending restart).
    if (output.Succeeded())
        output = CreateStagedFile(fs, tree.Root(), BCL_QueryTicks() & 0xFFFF, true, staged, stagedName);
    const bool hasOutput = output.Succeeded();

    // A record that carries its content's CRC-32 vouches for every byte.
    const std::uint32_t recordedCrc = QueryEntryRecord().contentCrc;
    bool complete = false;
    PatchStagedWrite stagedWrite(fs, staged);
    auto take = [&](const unsigned char* data, std::uint32_t length) {
        if (hasOutput)
            stagedWrite.Take(data, length);
        if (extractObserver)
            extractObserver->OnChunkDone(length);
    };
    // A delta entry's: its base (the file of its name, or of the name its
    // base chunk gives), held against writers, and the decoder (made at its
    // base chunk).
    std::unique_ptr<DeltaDecoder> decoder;
    std::unique_ptr<PatchBaseReaders> base;
    PatchStatus baseStatus;
    bool deltaFailed = false;
    for (;;) {
        ChunkHeader chunk;
        const unsigned char* data = nullptr;
        if (cursor.NextChunk(chunk, buffers.input.get()) != PatchStep::Found)
            break;
        if (chunk.method == METHOD_DELTA_BASE) {
            decoder = DeltaDecoder::TryCreate();
            base.reset(new (std::nothrow) PatchBaseReaders(1));
            if (!decoder || !base) {
                cursor.RefuseChunk(CHUNK_READ_ERROR); // its chunks cannot even be passed over
                if (hasOutput)
                    fs.Remove(staged);
                return fail(ENTRY_ERROR_NOT_ENOUGH_MEMORY);
            }
            decoder->Begin(DecodeDeltaBase(buffers.input.get()).size);
            // A base of another path must be one the package may name.
            std::string baseName;
            if (!DeltaBasePathOf(buffers.input.get(), chunk.storedLength, baseName))
                baseStatus = PatchStatus(ENTRY_ERROR_INVALID_NAME, PatchOp::Open, baseName);
            else if (hasOutput)
                baseStatus = base->Open(tree, baseName.empty() ? name : baseName);
        }
        if (chunk.method == METHOD_DELTA || chunk.method == METHOD_DELTA2) {
            if (!decoder) { // not after a base chunk: as any chunk of an unknown method
                cursor.RefuseChunk(CHUNK_BAD_METHOD);
                break;
            }
            // Without an output the chunks are only passed over.
            if (hasOutput && baseStatus.Succeeded() && !deltaFailed) {
                const DeltaStatus status = DecodeDeltaChunk(*decoder, chunk, buffers.input.get(),
                                                            buffers.expanded.get(), *base->Bases()[0], take);
                // A base that does not fit the delta makes a bad stream, or another CRC-32.
                deltaFailed = status != DELTA_OK;
                if (status == DELTA_BASE_READ_ERROR)
                    baseStatus = base->Failure().Failed() ? base->Failure()
                                                          : PatchStatus(ENTRY_ERROR_GEN_FAILURE, PatchOp::Read, name);
            }
        } else {
            const PATCH_CHUNK_FAULT fault = DecodeChunk(chunk, buffers.input.get(), buffers.expanded.get(), &data,
                                                        *buffers.area, buffers.lzr.get());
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
    base.reset();

    // On each failure the staged file is removed; the product file is untouched.
    auto discard = [&](ULONG error) {
        fs.Remove(staged);
        return fail(error);
    };
    if (!hasOutput)
        return fail(output.code);
    if (baseStatus.Failed())
        return discard(baseStatus.code);
    if (stagedWrite.Written().Failed())
        return discard(stagedWrite.Written().code);
    if (!complete || deltaFailed)
        return discard(ENTRY_ERROR_INVALID_DATA);
    if (recordedCrc != 0 && stagedWrite.ContentCrc() != recordedCrc)
        return discard(ENTRY_ERROR_CRC);
    PatchStatus infoStatus; // as for the product file: setting them does not decide
    if (PatchStatus status = FinishStagedFile(fs, staged, FileInfoOf(QueryEntryRecord()), infoStatus);
        status.Failed())
        return discard(status.code);

    if (inUse) {
        if (PatchStatus status = fs.ReplaceAtRestart(tree.Root(), stagedName, *place.folder, place.name);
            status.Failed())
            return discard(status.code);
        fs.Close(staged);
        restartNeeded = 1;
        entryAtRestart = 1;
        return 1;
    }
    if (PatchStatus status = fs.Move(staged, *place.folder, place.name, true); status.Failed())
        return discard(status.code);
    fs.Close(staged);
    folderSyncPending = 1;
    return 1;
}

INT PatchFileReader::CheckTarget()
{
    // The apply's own check: only a file inside the folder is read, never a
    // device, another folder or a link.
    PatchUpdateObserver quiet;
    PatchUpdate update(*this, "", quiet, &FileSystem());
    ULONG installedCrc = 0;
    return update.CheckTarget(installedCrc) == PatchTargetVerdict::Accepted;
}
