// PatchCursor: the one reader of a package's layout. It reads, from a
// package's source (patchsrc.h; it knows nothing of the readers above it)
// and in the only order a package can be read, the header, then each
// entry's record and its chunks, and tells the true end
// of the package from every fault: bytes cut short, a read error of the
// source, a record or a chunk header beyond the format's limits. The check
// of a package, the extraction of single entries and the apply of a whole
// package all walk it through this cursor, so they agree on every byte.
#ifndef PATCHCURSOR_H
#define PATCHCURSOR_H

#include <cstdint>
#include <string>

#include "patchchunk.h"
#include "patchfmt.h"
#include "patchsrc.h"

enum class PatchStep {
    Found, // a header, record or chunk was read
    End,   // no bytes remain where the next record would begin
    Fault, // the package cannot be read on from here (FaultText says why)
};

class PatchCursor {
public:
    explicit PatchCursor(PatchSource& source) : source(source) {}
    PatchCursor(const PatchCursor&) = delete;
    PatchCursor& operator=(const PatchCursor&) = delete;

    // Rewinds the source and reads the header: the size word, then `size`
    // bytes from the start (at most 2556; a size word under 4 is a fault).
    // With `requireComplete` a header cut short is a fault; without, what
    // could be read is taken (the rest cleared). The cursor then stands at
    // the first record.
    PatchStep ReadHeader(PackageHeader& header, bool requireComplete);

    // The next entry's record, read where the cursor stands (after the
    // header, or after an entry's last chunk). End exactly where no byte is
    // left; a fault for a record cut short, a length word outside the
    // limits, a name that does not fill the record, or a read error.
    PatchStep NextRecord(EntryRecord& record);

    // The next chunk of the current entry: its header into `chunk`, its
    // stored data into `data` (CHUNK_SIZE bytes). A fault for a header or
    // data cut short, a header beyond the limits (ChunkFault says which) or
    // a read error. After the chunk flagged CHUNK_LAST the cursor stands at
    // the next record.
    PatchStep NextChunk(ChunkHeader& chunk, unsigned char* data);

    // Ends the walk at the chunk read last, which its caller found unusable
    // (its data does not expand as its header says): the package is treated
    // as ending there.
    void RefuseChunk(PATCH_CHUNK_FAULT fault);

    // Once a fault has been met, every further step gives it again until
    // ReadHeader starts over: the position of the next item is lost.
    bool Faulted() const { return faulted; }
    // Where the fault lies (the start of the item that could not be read)
    // and why, in words; for a chunk also as a PATCH_CHUNK_FAULT.
    std::uint64_t FaultOffset() const { return faultOffset; }
    const std::string& FaultText() const { return faultText; }
    PATCH_CHUNK_FAULT ChunkFault() const { return chunkFault; }
    // 1 when the fault is a read error of the source rather than the
    // package's bytes.
    INT ReadFailed() const { return readFailed; }

    // The offset of the next byte to be read, from the start of the package.
    std::uint64_t Offset() const { return offset; }

private:
    // Reads exactly `count` bytes. On failure `readFailed` tells a read
    // error of the source from the end of its bytes.
    bool ReadExactly(void* destination, std::uint32_t count);
    PatchStep Fail(std::uint64_t at, const std::string& text, PATCH_CHUNK_FAULT fault = CHUNK_OK);
    // The fault for a chunk that could not be read in full.
    PatchStep FailCut(std::uint64_t at, PATCH_CHUNK_FAULT fault);

    PatchSource& source;
    std::uint64_t offset = 0;
    std::uint64_t chunkStart = 0; // of the chunk read last
    bool faulted = false;
    INT readFailed = 0;
    std::uint64_t faultOffset = 0;
    std::string faultText;
    PATCH_CHUNK_FAULT chunkFault = CHUNK_OK;
};

#endif
