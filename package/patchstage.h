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

#include <vector>

#include "patchplan.h"
#include "patchrdr.h"
#include "patchwork.h"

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
