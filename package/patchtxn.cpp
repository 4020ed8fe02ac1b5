#include "patchtxn.h"

#include "patchname.h"

PatchTransaction::PatchTransaction(PatchTree& tree, PatchWorkspace& workspace, PatchUpdateObserver& observer)
    : tree(tree), workspace(workspace), fs(tree.FileSystem()), observer(observer)
{
}

void PatchTransaction::SetSteps(std::vector<JournalEntry> numbered)
{
    steps = std::move(numbered);
    staged.clear();
    staged.resize(steps.size());
    progress.clear();
    progress.resize(steps.size());
}

PatchStatus PatchTransaction::Write(JournalState state)
{
    return workspace.WriteJournal(EncodeJournal(state, steps));
}

PatchStatus PatchTransaction::Begin()
{
    return Write(JournalState::Staging);
}

void PatchTransaction::Discard()
{
    // What is let go of goes with the folder.
    for (PatchKeptFile& kept : staged)
        if (kept.IsOpen())
            fs.Remove(kept.File());
    workspace.RemoveAll();
}

// The old file of a step into the update's own folder, held. One another
// process keeps in use, as the retries tell, waits for the next restart.
PatchStatus PatchTransaction::MoveAside(std::size_t i)
{
    JournalEntry& step = steps[i];
    Progress& done = progress[i];
    PatchTree::Place place;
    if (PatchStatus status = tree.PlaceOf(step.target, place); status.Failed())
        return status;
    const BCL_HeldFolder* bucket = nullptr;
    if (PatchStatus status = workspace.Bucket(step.number, true, bucket); status.Failed())
        return status;
    const PatchStatus status = RetryWhileShared(fs, [&] {
        PatchStatus opened = fs.Open(*place.folder, place.name, BCL_HeldOpen::Move, done.old.File());
        if (opened.Failed())
            return opened;
        return fs.Move(done.old.File(), *bucket, StagingName(step.number, ".OLD"), false);
    });
    if (status.IsSharingViolation()) {
        fs.Close(done.old.File());
        step.atRestart = true;
        return PatchStatus();
    }
    if (status.Failed()) {
        fs.Close(done.old.File());
        return status;
    }
    done.movedAside = true;
    touched.insert(ParentOf(step.target));
    return workspace.Keep(done.old);
}

PatchStatus PatchTransaction::DoStep(std::size_t i)
{
    JournalEntry& step = steps[i];
    Progress& done = progress[i];
    switch (step.kind) {
    case JournalKind::NewFolder: {
        if (PatchStatus status = tree.MakeFolder(step.target); status.Failed())
            return status;
        touched.insert(ParentOf(step.target));
        touched.insert(step.target);
        done.done = true;
        return PatchStatus();
    }
    case JournalKind::GoneFolder: {
        // A folder that still holds something (a file in use, one of the
        // user's) stays, and so does one another process holds (its
        // current folder): what is left is an empty folder. One that cannot
        // be removed for another reason stays too, named: the update's
        // files are in place either way.
        const PatchStatus status = tree.RemoveFolder(step.target);
        if (status.code == PATCH_ERROR_DIR_NOT_EMPTY || status.IsSharingViolation())
            return PatchStatus();
        if (status.Failed()) {
            observer.OnWarning(PatchWarning::FolderLeft, step.target, status.code);
            return PatchStatus();
        }
        touched.insert(ParentOf(step.target));
        done.done = true;
        return PatchStatus();
    }
    case JournalKind::Removal:
    case JournalKind::File:
        break;
    }
    if (step.atRestart || !step.existed) {
        if (step.kind == JournalKind::Removal)
            return PatchStatus();
    } else if (PatchStatus status = MoveAside(i); status.Failed() || step.atRestart) {
        return status;
    }
    if (step.kind == JournalKind::Removal) {
        done.done = done.movedAside;
        return PatchStatus();
    }
    if (step.atRestart)
        return PatchStatus();
    PatchTree::Place place;
    if (PatchStatus status = tree.PlaceOf(step.target, place); status.Failed())
        return status;
    const BCL_HeldFolder* bucket = nullptr;
    if (PatchStatus status = workspace.Bucket(step.number, false, bucket); status.Failed())
        return status;
    if (PatchStatus status = workspace.Retake(*bucket, StagingName(step.number, ".NEW"), BCL_HeldOpen::Own, staged[i]);
        status.Failed())
        return status;
    if (PatchStatus status = fs.Move(staged[i].File(), *place.folder, place.name, false); status.Failed())
        return status;
    done.done = true;
    touched.insert(ParentOf(step.target));
    // As if made where it now is: the update's own folder gave it its access.
    if (PatchStatus status = fs.Inherit(staged[i].File()); status.Failed())
        return status;
    return workspace.Keep(staged[i]);
}

PatchStatus PatchTransaction::ScheduleAtRestart(const JournalEntry& step)
{
    PatchTree::Place place;
    if (PatchStatus status = tree.PlaceOf(step.target, place); status.Failed())
        return status;
    if (step.kind == JournalKind::Removal)
        return fs.RemoveAtRestart(*place.folder, place.name);
    const BCL_HeldFolder* bucket = nullptr;
    if (PatchStatus status = workspace.Bucket(step.number, false, bucket); status.Failed())
        return status;
    return fs.ReplaceAtRestart(*bucket, StagingName(step.number, ".NEW"), *place.folder, place.name);
}

// Every folder whose names changed, on the disk before the journal says
// Done (a folder removed since needs nothing).
PatchStatus PatchTransaction::SyncTouched()
{
    for (const std::string& path : touched) {
        const BCL_HeldFolder* folder = nullptr;
        const PatchStatus reached = tree.Folder(path, folder);
        if (reached.IsMissing())
            continue;
        if (reached.Failed())
            return reached;
        if (PatchStatus status = fs.Sync(*folder); status.Failed())
            return status;
    }
    return workspace.SyncBuckets();
}

bool PatchTransaction::Commit(PatchApplyResult& result)
{
    auto failAndUndo = [&](PatchFailure failure, const std::string& file, const PatchStatus& status) {
        result.Fail(failure, file, status);
        Undo(result);
        return false;
    };
    if (PatchStatus status = Write(JournalState::Committing); status.Failed())
        return failAndUndo(PatchFailure::Journal, JOURNAL_NAME, status);
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (PatchStatus status = DoStep(i); status.Failed())
            return failAndUndo(status.code == PATCH_ERROR_LINK ? PatchFailure::Link : PatchFailure::File,
                               steps[i].target, status);
    if (PatchStatus status = SyncTouched(); status.Failed())
        return failAndUndo(PatchFailure::File, "", status);
    // Every other file is in place: Done, and then the files in use are
    // scheduled. A restart may replace them at any moment after, and that
    // cannot be taken back: the journal must then say to finish, never to
    // undo (a recovery of Done schedules again what still waits).
    if (PatchStatus status = Write(JournalState::Done); status.Failed())
        return failAndUndo(PatchFailure::Journal, JOURNAL_NAME, status);
    for (const JournalEntry& step : steps) {
        if (!step.atRestart || (step.kind == JournalKind::Removal && !step.existed))
            continue;
        if (PatchStatus status = ScheduleAtRestart(step); status.Failed()) {
            // Undone only under a journal that says so; if it cannot say
            // so, the next run's recovery schedules the rest.
            if (PatchStatus back = Write(JournalState::Committing); back.Failed()) {
                result.Fail(PatchFailure::File, step.target, status);
                return false;
            }
            return failAndUndo(PatchFailure::File, step.target, status);
        }
        result.restartNeeded = true;
    }
    return true;
}

// What waits for the restart (a staged file still there, a file to remove
// still there after its move aside found it in use) is scheduled again, as
// the commit may have stopped before it scheduled them all. Scheduling one
// twice is harmless: the second finds its file gone.
PatchStatus PatchTransaction::ScheduleWhatWaits()
{
    for (const JournalEntry& step : steps) {
        if (step.IsFolder() || !step.atRestart || !step.existed)
            continue;
        BCL_NodeInfo node;
        const PatchStatus status = step.kind == JournalKind::File ? workspace.Look(step.number, false, node)
                                                                  : tree.Look(step.target, node);
        if (status.Failed())
            return status;
        if (node.kind == BCL_NodeKind::Missing)
            continue;
        if (PatchStatus scheduled = ScheduleAtRestart(step); scheduled.Failed())
            return scheduled;
    }
    return PatchStatus();
}

// Puts one step back. From this run's progress (the held old copy moved
// back, the new file removed through its handle), or, recovering, from
// what the update's own folder holds: an old copy there goes back in place
// of the new file, and a new file without an old one is removed once its
// staged file has been moved in.
PatchStatus PatchTransaction::UndoStep(std::size_t i, bool fromFolder)
{
    const JournalEntry& step = steps[i];
    Progress& done = progress[i];
    switch (step.kind) {
    case JournalKind::NewFolder: {
        BCL_NodeInfo node;
        if (fromFolder) {
            if (PatchStatus status = tree.Look(step.target, node); status.Failed())
                return status;
        }
        if (fromFolder ? node.kind != BCL_NodeKind::Folder : !done.done)
            return PatchStatus();
        // One that holds something else stays.
        touched.insert(ParentOf(step.target));
        const PatchStatus status = tree.RemoveFolder(step.target);
        return status.code == PATCH_ERROR_DIR_NOT_EMPTY ? PatchStatus() : status;
    }
    case JournalKind::GoneFolder: {
        BCL_NodeInfo node;
        if (fromFolder) {
            if (PatchStatus status = tree.Look(step.target, node); status.Failed())
                return status;
        }
        if (fromFolder ? node.kind != BCL_NodeKind::Missing : !done.done)
            return PatchStatus();
        touched.insert(ParentOf(step.target));
        return tree.MakeFolder(step.target);
    }
    case JournalKind::Removal:
    case JournalKind::File:
        break;
    }
    bool newInPlace = done.done && step.kind == JournalKind::File;
    bool oldAside = done.movedAside;
    if (fromFolder) {
        BCL_NodeInfo old, fresh, target;
        if (PatchStatus status = workspace.Look(step.number, true, old); status.Failed())
            return status;
        if (PatchStatus status = workspace.Look(step.number, false, fresh); status.Failed())
            return status;
        // In a folder not made yet (or removed again), nothing was put.
        if (PatchStatus status = tree.Look(step.target, target); status.Failed())
            return status;
        oldAside = step.existed && old.kind == BCL_NodeKind::File;
        const bool targetThere = target.kind != BCL_NodeKind::Missing;
        newInPlace = step.kind == JournalKind::File && targetThere && fresh.kind == BCL_NodeKind::Missing
                     && (oldAside || !step.existed);
    }
    if (!newInPlace && !oldAside)
        return PatchStatus();
    PatchTree::Place place;
    if (PatchStatus status = tree.PlaceOf(step.target, place); status.Failed())
        return status;
    if (fromFolder) {
        if (newInPlace) {
            // The new file may be read-only: removed first, then the old
            // one moved back; a crash in between leaves the old one to move.
            if (PatchStatus status = fs.RemoveName(*place.folder, place.name); status.Failed())
                return status;
            newInPlace = false;
            if (!oldAside)
                ++putBack;
        }
        if (oldAside) {
            const BCL_HeldFolder* bucket = nullptr;
            if (PatchStatus status = workspace.Bucket(step.number, false, bucket); status.Failed())
                return status;
            if (PatchStatus status =
                    fs.Open(*bucket, StagingName(step.number, ".OLD"), BCL_HeldOpen::Move, done.old.File());
                status.Failed())
                return status;
        }
    }
    if (newInPlace) {
        // Only the file this run put there: one let go of must still be it.
        if (PatchStatus status = workspace.Retake(*place.folder, place.name, BCL_HeldOpen::Own, staged[i]);
            status.Failed())
            return status;
        if (PatchStatus status = fs.Remove(staged[i].File()); status.Failed())
            return status;
        done.done = false;
    }
    if (oldAside) {
        const BCL_HeldFolder* bucket = nullptr;
        if (PatchStatus status = workspace.Bucket(step.number, false, bucket); status.Failed())
            return status;
        if (PatchStatus status =
                workspace.Retake(*bucket, StagingName(step.number, ".OLD"), BCL_HeldOpen::Move, done.old);
            status.Failed())
            return status;
        if (PatchStatus status = fs.Move(done.old.File(), *place.folder, place.name, false); status.Failed())
            return status;
        fs.Close(done.old.File());
        done.movedAside = false;
        ++putBack;
    }
    touched.insert(ParentOf(step.target));
    return PatchStatus();
}

bool PatchTransaction::Undo(PatchApplyResult& result)
{
    PatchStatus first;
    std::string file;
    for (std::size_t i = steps.size(); i-- > 0;) {
        const PatchStatus status = UndoStep(i, false);
        if (status.Failed() && first.Succeeded()) {
            first = status;
            file = steps[i].target;
        }
    }
    if (first.Succeeded())
        first = SyncTouched();
    if (first.Succeeded()) {
        Discard();
        return true;
    }
    // The journal stays: the next run puts back what could not be now.
    result.end = PatchApplyEnd::NotUndone;
    result.undoFile = file.empty() ? first.path : file;
    result.undoError = first.code;
    return false;
}

// Removes an old copy once the commit is done; one still in use goes at the
// next restart.
void PatchTransaction::RemoveOldCopy(std::size_t i)
{
    const JournalEntry& step = steps[i];
    Progress& done = progress[i];
    const BCL_HeldFolder* bucket = nullptr;
    const PatchStatus found = workspace.Bucket(step.number, false, bucket);
    // One let go of is removed by its name in the update's own folder.
    const PatchStatus status = found.Failed() ? found
                               : done.old.letGo ? fs.RemoveName(*bucket, StagingName(step.number, ".OLD"))
                                                : fs.Remove(done.old.File());
    if (status.Succeeded())
        return;
    if (found.Succeeded() && fs.RemoveAtRestart(*bucket, StagingName(step.number, ".OLD")).Succeeded()) {
        observer.OnWarning(PatchWarning::OldCopyAtRestart, step.target, status.code);
        return;
    }
    observer.OnWarning(PatchWarning::OldCopyLeft, step.target, status.code);
}

void PatchTransaction::Finish(PatchApplyResult& result)
{
    (void)result;
    std::vector<JournalEntry> waiting;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const JournalEntry& step = steps[i];
        if (step.kind == JournalKind::File)
            observer.OnInPlace(step.target, step.atRestart);
        else if (step.kind == JournalKind::Removal)
            observer.OnRemoved(step.target, step.atRestart, step.existed);
        if (step.atRestart && step.existed)
            waiting.push_back(step);
    }
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (progress[i].movedAside)
            RemoveOldCopy(i);
    for (PatchKeptFile& kept : staged)
        if (kept.IsOpen())
            fs.Close(kept.File());
    PatchStatus status;
    if (waiting.empty()) {
        status = workspace.RemoveAll();
    } else {
        // What waits for the restart is remembered until it is done; the
        // restart then removes the record too, once it has replaced them.
        steps = waiting;
        status = Write(JournalState::Pending);
        if (status.Succeeded())
            workspace.RemoveAtRestart();
    }
    if (status.Failed())
        observer.OnWarning(PatchWarning::JournalLeft, UPDATE_FOLDER_NAME, status.code);
}

PatchRecovery PatchTransaction::Recover(JournalState state, const std::vector<JournalEntry>& journal,
                                        std::vector<JournalEntry>& waiting)
{
    PatchRecovery recovery;
    waiting.clear();
    SetSteps(journal);
    auto fail = [&](const std::string& file, const PatchStatus& status) {
        recovery.kind = PatchRecoveryKind::Failed;
        recovery.file = file.empty() ? status.path : file;
        recovery.error = status.code;
        return recovery;
    };
    switch (state) {
    case JournalState::Staging:
        recovery.kind = PatchRecoveryKind::Undone;
        break;
    case JournalState::Committing:
        recovery.kind = PatchRecoveryKind::Undone;
        putBack = 0;
        for (std::size_t i = steps.size(); i-- > 0;)
            if (PatchStatus status = UndoStep(i, true); status.Failed())
                return fail(steps[i].target, status);
        recovery.files = putBack;
        if (PatchStatus status = SyncTouched(); status.Failed())
            return fail("", status);
        break;
    case JournalState::Done:
    case JournalState::Pending:
        if (state == JournalState::Done)
            if (PatchStatus status = ScheduleWhatWaits(); status.Failed())
                return fail("", status);
        recovery.kind = state == JournalState::Done ? PatchRecoveryKind::Finished : PatchRecoveryKind::Nothing;
        for (const JournalEntry& step : steps) {
            if (step.IsFolder())
                continue;
            if (state == JournalState::Done)
                ++recovery.files;
            if (!step.atRestart || !step.existed)
                continue;
            // Waiting still: its staged file, or the file to remove, is there.
            BCL_NodeInfo node;
            PatchStatus status;
            if (step.kind == JournalKind::File)
                status = workspace.Look(step.number, false, node);
            else
                status = tree.Look(step.target, node);
            if (status.Failed())
                return fail(step.target, status);
            if (node.kind != BCL_NodeKind::Missing)
                waiting.push_back(step);
        }
        break;
    }
    recovery.pending = waiting.size();
    if (waiting.empty()) {
        if (PatchStatus status = workspace.RemoveAll(); status.Failed())
            return fail(UPDATE_FOLDER_NAME, status);
        return recovery;
    }
    // Every old copy goes; what waits stays, and so does its record.
    for (const JournalEntry& step : steps) {
        BCL_NodeInfo node;
        const BCL_HeldFolder* bucket = nullptr;
        if (step.IsFolder() || !step.existed || workspace.Look(step.number, true, node).Failed()
            || node.kind != BCL_NodeKind::File || workspace.Bucket(step.number, false, bucket).Failed())
            continue;
        fs.RemoveName(*bucket, StagingName(step.number, ".OLD"));
    }
    if (state != JournalState::Pending || waiting.size() != steps.size()) {
        steps = waiting;
        if (PatchStatus status = Write(JournalState::Pending); status.Failed())
            return fail(JOURNAL_NAME, status);
    }
    return recovery;
}
