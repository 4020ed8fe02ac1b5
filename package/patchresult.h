// What an update tells its caller while it runs (PatchUpdateObserver) and
// when it ends (PatchApplyResult, PatchRecovery).
#ifndef PATCHRESULT_H
#define PATCHRESULT_H

#include <cstdint>
#include <string>
#include <vector>

#include "patchstatus.h"

enum class PatchWarning {
    InfoNotSet,       // the file's attributes or dates could not be set
    OldCopyAtRestart, // an old copy in use is removed only at the next restart
    OldCopyLeft,      // an old copy could not be removed (the next run tries again)
    JournalLeft,      // the update's own folder could not be removed (the next run does it)
    FolderLeft,       // a folder the removals left empty could not be removed (not for being held)
};

class PatchUpdateObserver {
public:
    virtual ~PatchUpdateObserver() = default;
    // The file of entry `name` is about to be staged.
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

enum class PatchApplyEnd {
    Applied,   // every file is new, or (restartNeeded) waits for the restart
    Cancelled, // stopped by the observer; nothing was changed
    Failed,    // nothing was changed (`failure` says why)
    NotUndone, // failed, and the files could not all be put back: the
               // journal stays, and the next run undoes the rest
};

enum class PatchFailure {
    None,
    Package,   // the package cannot be read on (`fault`)
    Space,     // not enough free space (`needed`, `available`)
    Busy,      // another update of the folder is running
    File,      // `file` could not be written or put in place (`status`)
    Base,      // the file `file` a delta applies to is missing or another (CheckBases)
    Journal,   // the journal could not be written (`status`)
    Link,      // `file` (or a folder on its way, `status.path`) is a link or reparse point
    Alias,     // `file` is reached through another name: the folder calls it `alias`
    Workspace, // the update's own folder `status.path` is not its own (`fault` says why)
    Pending,   // files an earlier update scheduled for the next restart still wait for it (`file`)
};

struct PatchApplyResult {
    PatchApplyEnd end = PatchApplyEnd::Failed;
    bool restartNeeded = false;
    PatchFailure failure = PatchFailure::None;
    std::string file; // an entry's name
    ULONG error = 0;  // status.code
    PatchStatus status;
    std::string fault;
    std::string alias;
    std::uint64_t needed = 0, available = 0;
    // NotUndone: the file that could not be put back, and why.
    std::string undoFile;
    ULONG undoError = 0;

    // Nothing was changed, for this reason; false, for a caller to return.
    bool Fail(PatchFailure why, const std::string& entry, const PatchStatus& cause, const std::string& text = {})
    {
        end = PatchApplyEnd::Failed;
        failure = why;
        file = entry;
        status = cause;
        error = cause.code;
        fault = text;
        return false;
    }
};

enum class PatchRecoveryKind {
    Nothing,   // no interrupted update
    Undone,    // it had not got to its end: every file is as it was before it
    Finished,  // it had put every file in place: what it left is removed
    Busy,      // another update of the folder is running now
    Failed,    // it could not be undone; the next run tries again
    Refused,   // the update's own folder is not its own, or its journal cannot be
               // acted on: nothing was changed (`file`, `reason`)
    Needed,    // (Inspect) an interrupted update waits to be finished or undone
};

struct PatchRecovery {
    PatchRecoveryKind kind = PatchRecoveryKind::Nothing;
    std::size_t files = 0; // files put back (Undone), or of the update (Finished)
    std::string file;      // Failed: the file that could not be put back; Refused: the folder or journal
    ULONG error = 0;       // its reason
    std::string reason;    // Refused: why, in words
    // Files an earlier update scheduled for the next restart, still waiting.
    std::size_t pending = 0;
    // Names an older updater's journal or staging files take in the product's
    // folder: reported, never acted on.
    std::vector<std::string> unknownStaging;
};

#endif
