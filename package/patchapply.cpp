/*
 * Carries one update from package to folder, with PatchUpdate keeping what each step learns for
 * the next. Recover or Inspect fills the list of files waiting for a restart, CheckTarget
 * remembers the main file's checksum, and Check turns a sound package into the plan. IsUpToDate
 * and CheckBases compare that plan with the folder, and Apply hands it to a Run that surveys,
 * stages and commits. Recover has to come before Apply, since a waiting list never filled lets an
 * apply through, and Apply and CheckApply refuse until Check has found the package sound.
 */
#include "patchapply.h"

#include "patchexpand.h"
#include "patchname.h"
#include "patchstage.h"
#include "patchtxn.h"

namespace {

// A target's path with the tree's separators.
std::string EntryPathOf(std::string path)
{
    // The argument is taken by value, so it can be rewritten in place: "bin/app.exe" becomes
    // "bin\app.exe".
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

} // namespace

// What an earlier run left waiting for the next restart, as CompareFolder
// asks: a replaced file's staged file is measured where it waits.
class PatchUpdate::Waiting : public PatchWaiting {
public:
    explicit Waiting(PatchUpdate& update) : update(update) {}

    // The first waiting entry whose folded name matches decides. For a removal it returns true
    // with size and crc untouched, so a caller must not read them as measured. For a replacement,
    // true means both were read from the staged .NEW file; a staged file that cannot be read gives
    // false, as if nothing waited.
    bool Waits(const std::string& target, std::uint64_t& size, std::uint32_t& crc) override
    {
        const std::string folded = FoldFileName(target.c_str());
        for (const JournalEntry& entry : update.waiting) {
            if (FoldFileName(entry.target.c_str()) != folded)
                continue;
            if (entry.kind == JournalKind::Removal)
                return true;
            // Bucket sets this pointer, and the && below keeps it from being dereferenced when
            // Bucket fails.
            const BCL_HeldFolder* bucket = nullptr;
            return update.workspace.Bucket(entry.number, false, bucket).Succeeded()
                   && ReadSizeAndCrc(update.fs, *bucket, StagingName(entry.number, ".NEW"), size, crc).Succeeded();
        }
        return false;
    }

private:
    PatchUpdate& update;
};

// The initialisers lean on the order of the members in the class: ownFs must exist before fs can
// refer to it, then tree takes fs and workspace takes tree. Moving these members in the header
// would bind references to objects not yet built. ownFs stays null when the caller brings a file
// system.
PatchUpdate::PatchUpdate(PatchFileReader& reader, const std::string& productFolder, PatchUpdateObserver& watcher,
                         PatchFileSystem* fileSystem)
    : package(reader), folder(productFolder), observer(watcher),
      ownFs(fileSystem ? nullptr : new PatchFileSystem), fs(fileSystem ? *fileSystem : *ownFs), tree(fs),
      workspace(tree), workers(PatchExpander::DefaultWorkers())
{
}

PatchUpdate::~PatchUpdate() = default;

// Every public step that touches the folder comes through here, so the tree is opened by whichever
// runs first and then stays open for the others.
PatchStatus PatchUpdate::OpenTree()
{
    return tree.IsOpen() ? PatchStatus() : tree.Open(folder);
}

// ------------------------------------------------------------------ recovery

PatchRecovery PatchUpdate::Recover()
{
    return Recover(false);
}

PatchRecovery PatchUpdate::Inspect()
{
    return Recover(true);
}

// Shared by Recover and Inspect. The order is fixed: open the folder, note stray files, open the
// workspace, lock it, and only then read the journal, so that a recovery acts on a journal no
// other run is changing. An early return without a failure hands back the default kind, with at
// most unknownStaging filled.
PatchRecovery PatchUpdate::Recover(bool inspectOnly)
{
    PatchRecovery recovery;
    // Fills the shared recovery and returns a copy of it, so stray files already noted stay in the
    // result of a later failure.
    auto failed = [&recovery](PatchRecoveryKind kind, const PatchStatus& status, const std::string& reason = {}) {
        recovery.kind = kind;
        recovery.file = status.path;
        recovery.error = status.code;
        recovery.reason = reason;
        return recovery;
    };
    // Each call starts the list anew; a failure further down therefore leaves it empty, not as an
    // earlier call found it.
    waiting.clear();
    if (PatchStatus status = OpenTree(); status.Failed())
        return failed(PatchRecoveryKind::Failed, status);

    // What older updaters leave in the folder itself is told, never acted on.
    std::vector<std::string> names;
    if (PatchStatus status = fs.List(tree.Root(), names); status.Failed())
        return failed(PatchRecoveryKind::Failed, status);
    // Only the listed name is folded, so JOURNAL_NAME has to be spelled in its folded form for the
    // comparison to match.
    for (const std::string& name : names)
        if (IsStagingName(name) || FoldFileName(name.c_str()) == JOURNAL_NAME)
            recovery.unknownStaging.push_back(name);

    bool found = false;
    std::string distrust;
    // A non-empty distrust separates a workspace that was refused for what it is from one that
    // merely could not be opened.
    if (PatchStatus status = workspace.Open(found, distrust); status.Failed())
        return failed(distrust.empty() ? PatchRecoveryKind::Failed : PatchRecoveryKind::Refused, status, distrust);
    if (!found)
        return recovery;
    // The lock would be made in the update's folder: an inspection reads only.
    if (PatchStatus status = inspectOnly ? PatchStatus() : workspace.Lock(); status.Failed())
        return failed(status.IsSharingViolation() ? PatchRecoveryKind::Busy : PatchRecoveryKind::Failed, status);

    std::vector<unsigned char> bytes;
    bool journalFound = false;
    if (PatchStatus status = workspace.ReadJournal(journalFound, bytes); status.Failed())
        return failed(PatchRecoveryKind::Failed, status);
    PatchTransaction transaction(tree, workspace, observer);
    if (!journalFound) {
        // Nothing of an update waits: what is left in its own folder is its own.
        if (inspectOnly)
            return recovery;
        if (PatchStatus status = workspace.RemoveAll(); status.Failed())
            return failed(PatchRecoveryKind::Failed, status);
        return recovery;
    }
    JournalState state = JournalState::Staging;
    std::vector<JournalEntry> entries;
    if (const char* why = DecodeJournal(bytes, state, entries))
        return failed(PatchRecoveryKind::Refused,
                      PatchStatus(PATCH_ERROR_CRC, PatchOp::Read, PathIn(workspace.Folder(), JOURNAL_NAME)), why);
    if (inspectOnly) {
        // What waits for the restart is taken as the record says; anything
        // else is an update to finish or undo.
        if (state != JournalState::Pending) {
            recovery.kind = PatchRecoveryKind::Needed;
            recovery.files = entries.size();
            return recovery;
        }
        // Entries that had no file before, or that need no restart, are left out. With three
        // entries of which two are atRestart and one of those existed, pending is 1.
        for (const JournalEntry& entry : entries)
            if (entry.atRestart && entry.existed)
                waiting.push_back(entry);
        recovery.pending = waiting.size();
        return recovery;
    }
    // The transaction builds a result of its own and refills the waiting list, so the stray names
    // gathered above must be carried over or they would be lost.
    PatchRecovery done = transaction.Recover(state, entries, waiting);
    done.unknownStaging = recovery.unknownStaging;
    return done;
}

// ------------------------------------------------------------------- checks

PatchTargetVerdict PatchUpdate::CheckTarget(ULONG& installedCrc)
{
    // Everything from an earlier call is reset first, so that an early return cannot leave an old
    // checksum for TargetHoldsNewVersion to use.
    installedCrc = 0;
    installedTargetRead = false;
    targetStatus = PatchStatus();
    const std::string target = package.QueryTargetName(nullptr);
    if (target.empty())
        return PatchTargetVerdict::NoTarget;
    // A target outside the folder (or a device) is never read.
    if (!IsPlainRelativePath(target.c_str()))
        return PatchTargetVerdict::Damaged;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    targetStatus = OpenTree();
    if (targetStatus.Succeeded())
        targetStatus = ReadSizeAndCrc(tree, EntryPathOf(target), size, crc);
    // Asked before the general failure, so that a missing main file gets its own verdict and not
    // Unreadable.
    if (targetStatus.IsMissing())
        return PatchTargetVerdict::Missing;
    if (targetStatus.Failed())
        return PatchTargetVerdict::Unreadable;
    installedCrc = crc;
    installedTarget = crc;
    installedTargetRead = true;
    return package.FindChecksum(crc) ? PatchTargetVerdict::Accepted : PatchTargetVerdict::Refused;
}

// Only a sound verdict is kept; after an unsound one the next call walks the package again. The
// plan and its names are cleared together, before the walk and after a failed one, so a
// half-collected plan never remains.
PatchWalkResult PatchUpdate::Check()
{
    if (checked)
        return lastCheck;
    plan.clear();
    names.Clear();
    PlanCollector collector(plan, names);
    PatchWalkResult result = CheckPackage(package, PATCH_CHECK_STANDARD, &collector);
    checked = result.sound != 0;
    if (!checked) {
        plan.clear();
        names.Clear();
    }
    plan.shrink_to_fit(); // held for the whole run: no room for entries that never come
    lastCheck = result;
    return result;
}

PatchUpdate::UpToDate PatchUpdate::IsUpToDate()
{
    upToDateStatus = PatchStatus();
    if (!checked || plan.empty())
        return UpToDate::No;
    UpToDate verdict = UpToDate::No;
    upToDateStatus = OpenTree();
    if (upToDateStatus.Succeeded()) {
        Waiting measure(*this);
        upToDateStatus = CompareFolder(tree, plan, measure, verdict);
    }
    if (upToDateStatus.Failed())
        return UpToDate::No;
    // The condition covers the whole && expression: Partly needs both a No from the folder and a
    // main file that is already new. As the latter rests on what CheckTarget read, Partly cannot
    // come out unless CheckTarget ran before.
    return verdict == UpToDate::No && TargetHoldsNewVersion() ? UpToDate::Partly : verdict;
}

// The first planned entry with the main file's name and a known checksum decides. If the package
// gives that entry the checksum read by CheckTarget the answer is true; a package that does not
// contain the main file gives false.
bool PatchUpdate::TargetHoldsNewVersion() const
{
    if (!installedTargetRead)
        return false;
    const std::string target = FoldFileName(EntryPathOf(package.QueryTargetName(nullptr)).c_str());
    for (const PlannedEntry& entry : plan)
        if (entry.kind != EntryKind::Removal && entry.crcKnown && FoldFileName(entry.name.Text()) == target)
            return entry.crc == installedTarget;
    return false;
}

PatchUpdate::BaseCheck PatchUpdate::CheckBases()
{
    BaseCheck check;
    if (PatchStatus status = OpenTree(); status.Failed()) {
        check.verdict = BaseVerdict::Unreadable;
        check.status = status;
        return check;
    }
    check = CompareBases(tree, plan);
    // A sound verdict is remembered so that Survey need not read the bases again; any other is
    // asked anew there.
    basesSound = checked && check.verdict == BaseVerdict::Sound;
    return check;
}

// -------------------------------------------------------------------- apply

// One apply: its plan's steps, staged and committed through one transaction.
class PatchUpdate::Run {
public:
    explicit Run(PatchUpdate& owner) : update(owner), transaction(owner.tree, owner.workspace, owner.observer) {}

    PatchApplyResult Apply()
    {
        // The && chain stops at the first step that fails, and that step has already written its
        // failure into result.
        if (!Prepare() || !Stage() || !transaction.Commit(result))
            return result;
        result.end = PatchApplyEnd::Applied;
        // Runs only after the commit, so files left in place keep their old dates and attributes
        // if the update fails earlier.
        SetInPlaceInfo();
        transaction.Finish(result);
        return result;
    }

    // Everything Apply checks before it writes, nothing written: the end is
    // Applied when the update would be (restartNeeded: with files in use).
    PatchApplyResult CheckOnly()
    {
        PlanSteps steps;
        if (!Survey(steps))
            return result;
        result.end = PatchApplyEnd::Applied;
        for (const JournalEntry& step : steps.steps)
            result.restartNeeded = result.restartNeeded || step.atRestart;
        return result;
    }

private:
    bool Fail(PatchFailure failure, const std::string& file, const PatchStatus& status, const std::string& fault = {})
    {
        return result.Fail(failure, file, status, fault);
    }

    // A file left as it is takes the entry's attributes and dates, as a
    // file written does; one that cannot is a warning, as there.
    void SetInPlaceInfo()
    {
        // Only in-place entries whose attributes or dates differ are opened. A failure at any of
        // the steps skips the rest for that entry, and the loop goes on to the next.
        for (const PlannedEntry& entry : update.plan) {
            BCL_NodeInfo node;
            if (!entry.inPlace || (update.tree.Look(entry.name, node).Succeeded() && HoldsEntryInfo(node, entry.info)))
                continue;
            PatchTree::Place place;
            BCL_HeldFile file;
            PatchStatus status = update.tree.PlaceOf(entry.name, place);
            if (status.Succeeded())
                status = update.fs.Open(*place.folder, place.name, BCL_HeldOpen::Info, file);
            if (status.Succeeded())
                status = update.fs.SetInfo(file, entry.info);
            update.fs.Close(file);
            if (status.Failed())
                update.observer.OnWarning(PatchWarning::InfoNotSet, entry.name, status.code);
        }
    }

    // Every product file looked at, the space counted, before anything is
    // written.
    bool Survey(PlanSteps& steps)
    {
        if (PatchStatus status = update.OpenTree(); status.Failed())
            return Fail(PatchFailure::File, "", status);
        // Settles bases and waiting files before SurveyFolder, so those refusals come without the
        // folder being surveyed. An unreadable base is reported as a file failure with its status,
        // an unsuitable one as a base failure with none.
        if (!update.basesSound) {
            const BaseCheck bases = update.CheckBases();
            if (bases.verdict == BaseVerdict::Unreadable)
                return Fail(PatchFailure::File, bases.file, bases.status);
            if (bases.verdict != BaseVerdict::Sound)
                return Fail(PatchFailure::Base, bases.file, PatchStatus());
        }
        // The record of what waits for the restart is not written over.
        if (!update.waiting.empty())
            return Fail(PatchFailure::Pending, update.waiting.front().target, PatchStatus());
        return SurveyFolder(update.tree, update.plan, steps, result);
    }

    // The survey, then the update's own folder made and held.
    bool Prepare()
    {
        PlanSteps steps;
        if (!Survey(steps))
            return false;
        std::string distrust;
        if (PatchStatus status = update.workspace.OpenOrMake(distrust); status.Failed())
            return Fail(distrust.empty() ? PatchFailure::File : PatchFailure::Workspace, "", status, distrust);
        if (PatchStatus status = update.workspace.Lock(); status.Failed()) {
            if (status.IsSharingViolation())
                return Fail(PatchFailure::Busy, "", status);
            // Nothing of an update is in it (the recovery saw to that): it goes.
            update.workspace.RemoveAll();
            return Fail(PatchFailure::File, "", status);
        }
        ULONG number = 0;
        // Numbers start at 1 and skip folders: for a file, a folder and a file, the files get 1
        // and 2. The number later names the staged file and its bucket, so it must be set before
        // the steps go to the transaction.
        for (JournalEntry& step : steps.steps)
            if (!step.IsFolder())
                step.number = ++number;
        firstEntry = steps.firstEntry;
        transaction.SetSteps(std::move(steps.steps));
        return true;
    }

    // The journal is begun before the first file is staged, and either failure discards the
    // transaction. StageAll records its own failure in result, which is why only the first branch
    // calls Fail.
    bool Stage()
    {
        if (PatchStatus status = transaction.Begin(); status.Failed()) {
            transaction.Discard();
            return Fail(PatchFailure::Journal, JOURNAL_NAME, status);
        }
        PatchStager stager(update.package, update.tree, update.workspace, update.observer, update.workers);
        if (!stager.StageAll(update.plan, transaction.Steps(), firstEntry, transaction.Staged(), result)) {
            transaction.Discard();
            return false;
        }
        return true;
    }

    PatchUpdate& update;
    PatchTransaction transaction;
    PatchApplyResult result;
    std::size_t firstEntry = 0;
};

// Each call works through a fresh Run, so no steps or result carry over from an earlier attempt;
// only what PatchUpdate itself holds does.
PatchApplyResult PatchUpdate::Apply()
{
    if (!checked)
        return NotChecked();
    Run run(*this);
    return run.Apply();
}

PatchApplyResult PatchUpdate::CheckApply()
{
    if (!checked)
        return NotChecked();
    Run run(*this);
    return run.CheckOnly();
}

PatchApplyResult PatchUpdate::NotChecked()
{
    PatchApplyResult refused;
    refused.failure = PatchFailure::Package;
    refused.fault = "the package has not been checked";
    return refused;
}
