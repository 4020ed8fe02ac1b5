// The transaction of an update: the journal's state machine over its steps
// (patchjournal.h), with a do and an undo for each kind of step, shared by
// the commit, the undo of a commit that failed and the recovery of one a
// crash interrupted.
//
//   Begin     the journal, state Staging, before the first staged file
//   Commit    Committing: the folders made, each old file moved aside into
//             the update's own folder and each staged file moved into its
//             place, each file to remove moved aside, the folders the
//             removals leave empty removed, every folder touched flushed;
//             Done; the files in use scheduled for the next restart (a
//             restart may replace them at once, so the journal already
//             says to finish). A failure undoes every step, last first,
//             under a journal that says Committing again.
//   Finish    the old copies removed; the journal and the update's folder
//             removed, or the journal kept as Pending while files wait for
//             the next restart.
//   Recover   what a journal left by an interrupted run says, finished or
//             undone from what the update's own folder holds.
//
// The undo of a run moves back only what that run moved aside, and
// removes only what it moved into place; the recovery, having no memory of
// the run, reads the update's own folder, which no one else can write.
#ifndef PATCHTXN_H
#define PATCHTXN_H

#include <set>
#include <string>
#include <vector>

#include "patchjournal.h"
#include "patchresult.h"
#include "patchwork.h"

class PatchTransaction {
public:
    PatchTransaction(PatchTree& tree, PatchWorkspace& workspace, PatchUpdateObserver& observer);
    PatchTransaction(const PatchTransaction&) = delete;
    PatchTransaction& operator=(const PatchTransaction&) = delete;

    // The steps of this update, numbered; their staged files are held in
    // Staged() (one slot per step) once staging has written them.
    void SetSteps(std::vector<JournalEntry> steps);
    std::vector<PatchKeptFile>& Staged() { return staged; }
    const std::vector<JournalEntry>& Steps() const { return steps; }

    // The journal in state Staging, on the disk.
    PatchStatus Begin();
    // Staging failed or was stopped: the staged files and the journal go.
    void Discard();
    // From Committing to Done; false with `result` telling why, once every
    // step has been undone (or, NotUndone, the journal kept for the next run).
    bool Commit(PatchApplyResult& result);
    // After Done: the old copies removed, and the rest as the header says.
    void Finish(PatchApplyResult& result);

    // The interrupted update of the workspace's journal (read whole by the
    // caller), finished or undone. Pending: the entries still waiting are
    // kept in `waiting`.
    PatchRecovery Recover(JournalState state, const std::vector<JournalEntry>& journal,
                          std::vector<JournalEntry>& waiting);

private:
    // What this run has done of a step: what its undo may take back.
    struct Progress {
        bool done = false;       // its change is made: the file in place, the folder made or removed
        bool movedAside = false; // its old file is in the update's own folder, held as `old`
        PatchKeptFile old;
    };

    PatchStatus Write(JournalState state);
    PatchStatus DoStep(std::size_t i);
    PatchStatus UndoStep(std::size_t i, bool fromFolder);
    PatchStatus MoveAside(std::size_t i);
    PatchStatus ScheduleAtRestart(const JournalEntry& step);
    PatchStatus ScheduleWhatWaits();
    PatchStatus SyncTouched();
    bool Undo(PatchApplyResult& result);
    void RemoveOldCopy(std::size_t i);

    PatchTree& tree;
    PatchWorkspace& workspace;
    PatchFileSystem& fs;
    PatchUpdateObserver& observer;
    std::vector<JournalEntry> steps;
    std::vector<PatchKeptFile> staged;
    std::vector<Progress> progress;
    std::set<std::string> touched; // the folders (entry paths) whose names changed
    std::size_t putBack = 0; // files the recovery put back as they were
};

#endif
