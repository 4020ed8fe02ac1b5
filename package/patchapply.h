// PatchUpdate: one update of a product's folder from a package, all or
// nothing. The updater (wizard and silent mode) and patchtool extract all
// apply packages through it.
//
//   Recover      first of all: an update of the folder that was interrupted
//                (its journal is left) is finished or undone.
//   CheckTarget  the installed main file's CRC-32 among the accepted ones;
//                when it is not, whether the folder already holds every
//                file of the package (the update was applied before).
//   Check        the whole package sound, before anything is written; its
//                entries become the plan of the apply.
//   Apply        stages every file beside its product file, checked against
//                its CRC-32 and flushed to the disk, with nothing else
//                changed; then commits: each old file is moved aside, each
//                new one put in its place, and the old ones are removed only
//                once every new one is in place. Any failure before that
//                point puts every file back as it was. Files in use are
//                replaced at the next restart, scheduled once every other
//                file is in place: after that nothing is undone.
//
// A journal (patchjournal.h), on the disk before the first staged file is
// made, lets the next run's Recover finish or undo what a crash or a power
// cut interrupted. Observer calls come on the calling thread.
#ifndef PATCHAPPLY_H
#define PATCHAPPLY_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "patchfs.h"
#include "patchjournal.h"
#include "patchrdr.h"
#include "patchwalk.h"

enum class PatchWarning {
    InfoNotSet,          // the file's attributes or dates could not be set
    OldCopyAtRestart,    // an old copy in use is removed only at the next restart
    OldCopyLeft,         // an old copy could not be removed (the next run tries again)
    JournalLeft,         // the journal could not be removed (the next run does it)
};

class PatchUpdateObserver {
public:
    virtual ~PatchUpdateObserver() = default;
    // The file of entry `name` is about to be written beside its product file.
    virtual void OnStaging(const std::string& name) { (void)name; }
    // A chunk of that file, `plainBytes` of its content, has been written.
    virtual void OnStaged(std::uint32_t plainBytes) { (void)plainBytes; }
    // After the commit: `name` is in place, or waits for the next restart.
    virtual void OnInPlace(const std::string& name, bool atRestart)
    {
        (void)name;
        (void)atRestart;
    }
    // After the commit: the file `name` of a removal entry is gone, or goes
    // at the next restart; `wasThere` false when it was missing already.
    virtual void OnRemoved(const std::string& name, bool atRestart, bool wasThere)
    {
        (void)name;
        (void)atRestart;
        (void)wasThere;
    }
    // Something short of a failure; `error` the system's reason.
    virtual void OnWarning(PatchWarning what, const std::string& name, ULONG error)
    {
        (void)what;
        (void)name;
        (void)error;
    }
    // Asked between two files while files are staged: true stops the
    // update, and nothing is changed.
    virtual bool StopRequested() { return false; }
};

enum class PatchRecoveryKind {
    Nothing,  // no interrupted update
    Undone,   // it had not got to its end: every file is as it was before it
    Finished, // it had put every file in place: what it left is removed
    Busy,     // another update of the folder is running now
    Failed,   // it could not be undone; the next run tries again
};

struct PatchRecovery {
    PatchRecoveryKind kind = PatchRecoveryKind::Nothing;
    std::size_t files = 0; // files put back (Undone), or of the update (Finished)
    std::string file;      // Failed: the file that could not be put back
    ULONG error = 0;       // its reason
    // Files named like staging files that no journal names: an earlier
    // run's that ended early, or waiting for a replacement at the restart.
    std::vector<std::string> unknownStaging;
};

enum class PatchTargetVerdict {
    Accepted,
    Refused,  // another version
    Missing,  // the main file is missing or cannot be read
    NoTarget, // the package names no main file
    Damaged,  // the package's main file name reaches outside the folder
};

enum class PatchApplyEnd {
    Applied,   // every file is new, or (restartNeeded) waits for the restart
    Cancelled, // stopped by the observer; nothing was changed
    Failed,    // nothing was changed (`failure` says why)
    NotUndone, // failed, and the files could not all be put back: the
               // journal stays, and the next run undoes the rest
};

enum class PatchFailure {
    None,
    Package, // the package cannot be read on (`fault`)
    Space,   // not enough free space (`needed`, `available`)
    Busy,    // another update of the folder is running
    File,    // `file` could not be written or put in place (`error`)
    Base,    // the file `file` a delta applies to is missing or another (CheckBases)
    Journal, // the journal could not be written (`error`)
};

struct PatchApplyResult {
    PatchApplyEnd end = PatchApplyEnd::Failed;
    bool restartNeeded = false;
    PatchFailure failure = PatchFailure::None;
    std::string file; // an entry's name, or a staging file's
    ULONG error = 0;
    std::string fault;
    std::uint64_t needed = 0, available = 0;
    // NotUndone: the file that could not be put back, and why.
    std::string undoFile;
    ULONG undoError = 0;
};

class PatchUpdate {
public:
    // An entry of the package as the check found it: its name, what its
    // file takes from the record, its content's recorded CRC-32 (0: none),
    // its plain size and content CRC-32 (where known).
    struct PlannedEntry {
        EntryKind kind = EntryKind::File;
        DeltaBaseInfo base; // a delta's: the file it applies to
        std::string name;
        EntryFileInfo info;
        std::uint32_t recordedCrc = 0;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        bool crcKnown = false;
    };

    // `folder` is the product's folder ("" for the current one); `fs` may
    // be null for the system's file system. None of them is owned.
    PatchUpdate(PatchFileReader& package, const std::string& folder, PatchUpdateObserver& observer,
                PatchFileSystem* fs = nullptr);
    ~PatchUpdate();
    PatchUpdate(const PatchUpdate&) = delete;
    PatchUpdate& operator=(const PatchUpdate&) = delete;

    PatchRecovery Recover();

    // `installedCrc` is the main file's CRC-32 when it could be read.
    PatchTargetVerdict CheckTarget(ULONG& installedCrc);

    // The whole package (CheckPackage); a sound one gives the plan. A
    // second call gives the first one's verdict: the reader holds its file
    // against writers, so its bytes stay the ones checked.
    PatchWalkResult Check();
    // After a sound Check: whether the folder already holds every file of
    // the package with its size and CRC-32 (the same update was applied
    // before). AfterRestart: some of them are there only as staging files,
    // which wait for the next restart to take their place.
    enum class UpToDate { No, Yes, AfterRestart };
    UpToDate IsUpToDate();

    // After a sound Check: whether every file a delta entry applies to is
    // in the folder as the package recorded it (its size and CRC-32). Apply
    // asks it too, and writes nothing for a package whose bases are not.
    enum class BaseVerdict { Sound, Missing, Modified };
    struct BaseCheck {
        BaseVerdict verdict = BaseVerdict::Sound;
        std::string file; // the first delta entry whose base is not sound
    };
    BaseCheck CheckBases();

    // After a sound Check.
    PatchApplyResult Apply();

    // The entries of the package, as the last sound Check found them.
    const std::vector<PlannedEntry>& QueryPlan() const { return plan; }

    // Threads that expand chunks: PatchExpander::DefaultWorkers() unless
    // set. With 0 the apply runs on the calling thread alone (its staged
    // files are finished there too), so that every call it makes comes in
    // one order.
    void SetWorkers(unsigned count) { workers = count; }

private:
    class Run;

    PatchRecovery RecoverFolder();
    UpToDate CompareFolder();
    BaseCheck CompareBases();

    PatchFileReader& package;
    std::string folder;
    PatchUpdateObserver& observer;
    std::unique_ptr<PatchFileSystem> ownFs;
    PatchFileSystem& fs;
    std::vector<PlannedEntry> plan;
    bool checked = false;
    bool basesSound = false; // CheckBases found them so once
    PatchWalkResult lastCheck;
    unsigned workers;
};

#endif
