// Staging: every file of an update written whole into the update's own
// folder (patchwork.h) before anything in the product's folder changes.
// Each staged file is made exclusively, written chunk by chunk in the
// package's order (LZW chunks expanded and delta chunks decoded on the
// expander's workers, patchexpand.h), checked against its record's
// CRC-32, then flushed to the disk and given its attributes and dates
// through its open handle by a finisher thread while the next file is
// written; it stays held (bclheld.h), or, beyond the files the update
// holds at once, is checked to be the same file, until the commit moves it
// into place.
// The walk must reach exactly the entries the check counted.
#ifndef PATCHSTAGE_H
#define PATCHSTAGE_H

#include <cstdint>
#include <vector>

#include "crc32.h"
#include "patchplan.h"
#include "patchrdr.h"
#include "patchwork.h"

// The one way a staged file is written, the stager's and the one-entry
// extraction's (patchext.cpp): the plain bytes in order while no write has
// failed, each added to the content's CRC-32.
class PatchStagedWrite {
public:
    PatchStagedWrite(PatchFileSystem& fs, const BCL_HeldFile& file) : fs(fs), file(file) {}

    void Take(const unsigned char* data, std::uint32_t length)
    {
        if (written.Succeeded())
            written = fs.Write(file, data, length);
        contentCrc = Crc32Update(data, length, contentCrc);
    }
    // The first write that failed, if any.
    const PatchStatus& Written() const { return written; }
    std::uint32_t ContentCrc() const { return contentCrc; }

private:
    PatchFileSystem& fs;
    const BCL_HeldFile& file;
    PatchStatus written;
    std::uint32_t contentCrc = 0;
};

// The one way a staged file is finished: its data on the disk first (else a
// power cut after it takes the product file's place could leave that empty
// or zero-filled), then the entry's attributes and dates through the
// handle. Those that cannot be set are no failure, only told in `infoStatus`.
PatchStatus FinishStagedFile(PatchFileSystem& fs, const BCL_HeldFile& file, const EntryFileInfo& info,
                             PatchStatus& infoStatus);

class PatchStager {
public:
    // `workers` threads expand chunks (0: all on the calling thread, its
    // staged files finished there too, so that every call comes in order).
    PatchStager(PatchFileReader& package, PatchTree& tree, PatchWorkspace& workspace, PatchUpdateObserver& observer,
                unsigned workers)
        : package(package), tree(tree), workspace(workspace), observer(observer), workers(workers)
    {
    }

    // Stages the file of each entry of `plan` that takes a step under the
    // staging number of its step (from steps[firstEntry] on, in the plan's
    // order); its file, kept (PatchWorkspace::Keep), goes to `staged` at
    // the step's index. False with `result` telling why (or that the
    // observer stopped it); the files staged so far are then the caller's
    // to remove.
    bool StageAll(const std::vector<PlannedEntry>& plan, const std::vector<JournalEntry>& steps,
                  std::size_t firstEntry, std::vector<PatchKeptFile>& staged, PatchApplyResult& result);

private:
    PatchFileReader& package;
    PatchTree& tree;
    PatchWorkspace& workspace;
    PatchUpdateObserver& observer;
    unsigned workers;
};

#endif
