// The steps of an update that the wizard and silent mode share. None of
// them shows anything: each records what it found in the log and tells its
// caller, which shows it (the wizard) or turns it into the exit code
// (silent mode). The update itself is the package layer's PatchUpdate, in
// the current folder.
#ifndef STEPS_H
#define STEPS_H

#include <windows.h>

#include <memory>

#include "patchapply.h"
#include "patchrdr.h"

// How a run ended.
enum class RunEnd {
    Updated,
    RestartNeeded,   // updated; files in use are replaced at the next restart
    UpToDate,        // the folder already holds every file of the update: nothing written
    UpToDateRestart, // the same, once the files that wait for the next restart are in place
    NotApplicable,   // the installed version is not one the package applies to, or its main file is missing
    Failed,          // no such folder, a damaged or missing package, or a file that could not be
                     // written: nothing was changed
    NotUndone,       // a file could not be written, and not every file could be put back
    AlreadyRunning,  // another updater holds the lock, or another update of the folder runs
    BadCommandLine,
    Cancelled,       // by the user of the wizard
};

// The exit code of each end, the same in both modes, as deployment tools
// read them: 0, 3010, 1642, 1602 (cancelled in the wizard), 1603, 1618, 87.
int ExitCodeOf(RunEnd end);

// The log's first line: this program, the mode, the package's description
// (`package` null: it cannot be read) and the product folder as given or
// found (null: the wizard's user chooses it, and EnterFolder logs the
// choice).
void LogStart(const char* mode, const CHAR* folder, PatchFileReader* package);

// The package's description (DESCRIPTION_FIELD_SIZE bytes); false, with an
// empty text, when the package cannot be read (`package` null).
bool ReadPackageDescription(PatchFileReader* package, CHAR* description);

// The reader over the package this program carries, read from its own file
// (see steps.cpp); null when there is none or it has no sound header. A run
// opens it once, and every step reads it.
std::unique_ptr<PatchFileReader> OpenPackage();

// Makes `folder` the current folder, where every step that follows works;
// false, and logged, when it cannot be.
bool EnterFolder(const CHAR* folder);

// Logs each file of the update once it is in place, and what goes wrong
// short of a failure. The wizard adds its Progress dialog to it.
class LoggedUpdate : public PatchUpdateObserver {
public:
    void OnInPlace(const std::string& name, bool atRestart) override;
    void OnRemoved(const std::string& name, bool atRestart, bool wasThere) override;
    void OnWarning(PatchWarning what, const std::string& name, ULONG error) override;
};

// A run that updates, or (/S /CHECK) one that makes every check of the
// update and writes nothing, ending with the code the update would give.
enum class RunMode { Update, CheckOnly };

// The log's last line: how the run ended and the process's exit code.
void LogEnd(RunEnd end, int exitCode, RunMode mode = RunMode::Update);

// First of all: finishes or undoes an update of the folder that was
// interrupted (CheckOnly: tells of it, and the check ends there). False,
// logged, when the update cannot go on; `end` then says how the run ends.
bool RecoverFolder(PatchUpdate& update, RunEnd& end, RunMode mode = RunMode::Update);

enum class TargetVerdict {
    Accepted,
    Refused,         // another version, or the main file is missing
    UpToDate,        // the version the update installs, with every file in place
    UpToDateRestart, // the same, once the files that wait for the restart are in place
    Damaged,         // the package is damaged (its main file name reaches outside the folder)
};
TargetVerdict CheckInstalledTarget(PatchUpdate& update, PatchFileReader& reader);

// The whole package sound (CheckPackage), before anything is written.
bool CheckWholePackage(PatchUpdate& update);

// After a sound package check: every file a delta of the package applies
// to is the one the delta was made from. False, logged, with the first
// that is not in `file`, and `end`: the package does not apply
// (NotApplicable), or that file cannot be read (Failed); nothing is written.
bool CheckDeltaBases(PatchUpdate& update, std::string& file, RunEnd& end);

// Applies a package that passed both checks, all or nothing; logs how it
// went. `result` tells the caller what failed. CheckOnly: the apply's own
// checks alone, nothing written, and the end the apply would have.
RunEnd ApplyChecked(PatchUpdate& update, PatchApplyResult& result, RunMode mode = RunMode::Update);

// The step that ended a run short of the apply.
enum class RunStep {
    Package,  // the package cannot be read, or it is not sound
    Recovery, // what an interrupted update left could not be settled
    Target,   // the installed version: another one, this one already, or unreadable
    Bases,    // a file a delta applies to is not the one it was made from, or cannot be read
};

// What a mode adds to the steps of a run: where the product folder comes
// from, what its user is told when a step ends the run, and what is shown
// of the apply. The steps themselves log everything they find.
class RunFrontEnd {
public:
    virtual ~RunFrontEnd() = default;
    // Makes the product folder current (EnterFolder); false, with `end`,
    // when the run ends here.
    virtual bool EnterProductFolder(PatchUpdate& update, RunEnd& end) = 0;
    // `step` ended the run with `end`; `file` names the base of Bases.
    virtual void OnStopped(RunStep step, RunEnd end, const std::string& file)
    {
        (void)step, (void)end, (void)file;
    }
    // Asked once the checks passed: the user wants to stop before the apply.
    virtual bool StopRequested() { return false; }
    virtual void OnApplyStarting(PatchUpdate& update) { (void)update; }
    virtual void OnApplyEnded(const PatchApplyResult& result) { (void)result; }
};

// The steps of a run in their one order: the package readable, the folder,
// what an interrupted update left there, the target check, the whole
// package, the deltas' bases, then the update itself, all or nothing (or
// CheckOnly: its checks alone). `update` is over `package`, and null when it
// is; one update serves every step, so the package is checked and the bases
// measured once.
RunEnd RunUpdateSteps(PatchFileReader* package, PatchUpdate* update, RunFrontEnd& frontEnd, RunMode mode);

#endif
