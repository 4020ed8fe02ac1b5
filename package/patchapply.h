// PatchUpdate: one update of a product's folder from a package, all or
// nothing. The updater (wizard and silent mode) and patchtool extract all
// apply packages through it. Its rooms: the plan (patchplan: what the
// update will do, from the package and the folder), the stage (patchstage:
// every file written whole into the update's own folder, patchwork) and
// the transaction (patchtxn: the journal's state machine, its commit, undo
// and recovery), all on the product's folder as PatchTree holds it (no
// link followed) through the one file-system seam (patchfs).
//
//   Recover      first of all: an update of the folder that was interrupted
//                (its journal is left) is finished or undone; one whose
//                files wait for the next restart is remembered.
//   Inspect      Recover's questions alone, for a dry run: nothing is
//                written, an interrupted update is only told (Needed).
//   CheckTarget  the installed main file's CRC-32 among the accepted ones.
//   Check        the whole package sound, before anything is written; its
//                entries become the plan of the apply.
//   IsUpToDate   whether the folder already holds every file of the package,
//                or (Partly) not all of them but the main file as this
//                update installs it: an update that stopped half way, to
//                be completed.
//   CheckBases   whether each delta's base is the file it was made from;
//                one that holds the delta's result already is left as it is.
//   Apply        stages every file, checked against its CRC-32 and flushed
//                to the disk, with nothing else changed; then commits. Any
//                failure before the commit's end puts every file back as it
//                was. Files in use are replaced at the next restart,
//                scheduled once every other file is in place: after that
//                nothing is undone.
//   CheckApply   every check Apply makes before it writes (bases, files
//                writable or in use, links, free space), nothing written.
//
// Observer calls come on the calling thread.
#ifndef PATCHAPPLY_H
#define PATCHAPPLY_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "patchfs.h"
#include "patchjournal.h"
#include "patchplan.h"
#include "patchrdr.h"
#include "patchresult.h"
#include "patchtree.h"
#include "patchwalk.h"
#include "patchwork.h"

enum class PatchTargetVerdict {
    Accepted,
    Refused,    // another version
    Missing,    // the main file is missing
    Unreadable, // it cannot be read, or is a link (QueryTargetStatus)
    NoTarget,   // the package names no main file
    Damaged,    // the package's main file name reaches outside the folder
};

class PatchUpdate {
public:
    using PlannedEntry = ::PlannedEntry;
    using UpToDate = PatchUpToDate;
    using BaseVerdict = PatchBaseVerdict;
    using BaseCheck = PatchBaseCheck;

    // `folder` is the product's folder ("" for the current one); `fs` may
    // be null for the system's file system. None of them is owned.
    PatchUpdate(PatchFileReader& package, const std::string& folder, PatchUpdateObserver& observer,
                PatchFileSystem* fs = nullptr);
    ~PatchUpdate();
    PatchUpdate(const PatchUpdate&) = delete;
    PatchUpdate& operator=(const PatchUpdate&) = delete;

    PatchRecovery Recover();
    PatchRecovery Inspect();

    // `installedCrc` is the main file's CRC-32 when it could be read.
    PatchTargetVerdict CheckTarget(ULONG& installedCrc);
    // Why the last CheckTarget found the main file Unreadable.
    const PatchStatus& QueryTargetStatus() const { return targetStatus; }

    // The whole package (CheckPackage); a sound one gives the plan. A
    // second call gives the first one's verdict: the reader holds its file
    // against writers, so its bytes stay the ones checked.
    PatchWalkResult Check();
    // After a sound Check. A file that cannot be read (other than missing)
    // makes it No, with QueryUpToDateStatus telling why.
    UpToDate IsUpToDate();
    const PatchStatus& QueryUpToDateStatus() const { return upToDateStatus; }

    // After a sound Check; Apply asks it too, and writes nothing for a
    // package whose bases are not sound.
    BaseCheck CheckBases();

    // After a sound Check.
    PatchApplyResult Apply();
    // After a sound Check: Applied when Apply would apply the update.
    PatchApplyResult CheckApply();

    // The entries of the package, as the last sound Check found them.
    const std::vector<PlannedEntry>& QueryPlan() const { return plan; }
    // How many files an earlier run scheduled for the next restart, as
    // Recover found them still waiting.
    std::size_t QueryPending() const { return waiting.size(); }
    const std::vector<JournalEntry>& QueryWaiting() const { return waiting; } // those files, by their journal entries

    // Threads that expand chunks: PatchExpander::DefaultWorkers() unless
    // set. With 0 the apply runs on the calling thread alone (its staged
    // files are finished there too), so that every call it makes comes in
    // one order.
    void SetWorkers(unsigned count) { workers = count; }

private:
    class Run;
    class Waiting;

    PatchStatus OpenTree();
    PatchRecovery Recover(bool inspectOnly);
    static PatchApplyResult NotChecked();
    // The main file, as the last CheckTarget read it, holds the content
    // the package gives it.
    bool TargetHoldsNewVersion() const;

    PatchFileReader& package;
    std::string folder;
    PatchUpdateObserver& observer;
    std::unique_ptr<PatchFileSystem> ownFs;
    PatchFileSystem& fs;
    PatchTree tree;
    PatchWorkspace workspace;
    std::vector<PlannedEntry> plan;
    PatchNames names; // of the plan's entries
    std::vector<JournalEntry> waiting; // of an earlier run, for the next restart
    bool checked = false;
    bool basesSound = false; // CheckBases found them so once
    PatchWalkResult lastCheck;
    PatchStatus targetStatus, upToDateStatus;
    std::uint32_t installedTarget = 0;
    bool installedTargetRead = false;
    unsigned workers;
};

#endif
