#include "silent.h"

#include <cstring>

#include <windows.h>

#include "folder.h"
#include "logplace.h"
#include "steps.h"
#include "updatelock.h"
#include "updatelog.h"

namespace {

// The wizard's steps in its order: the folder, what an interrupted update
// left there, the target check, the whole-package check, then the update
// itself, all or nothing.
RunEnd Update(const CHAR* folder, PatchFileReader* reader, PatchUpdate* update, RunMode mode)
{
    if (!reader) {
        LogUnreadablePackage();
        return RunEnd::Failed;
    }
    if (!folder[0]) {
        g_log.Write("Folder: none given with /D= and none found in QNII_InstPath or the registry");
        return RunEnd::Failed;
    }
    if (!EnterFolder(folder))
        return RunEnd::Failed;
    RunEnd end = RunEnd::Failed;
    if (!RecoverFolder(*update, end, mode))
        return end;
    switch (CheckInstalledTarget(*update, *reader)) {
    case TargetVerdict::Accepted:
        break;
    case TargetVerdict::Refused:
        return RunEnd::NotApplicable;
    case TargetVerdict::UpToDate:
        return RunEnd::UpToDate;
    case TargetVerdict::UpToDateRestart:
        return RunEnd::UpToDateRestart;
    case TargetVerdict::Damaged:
        return RunEnd::Failed;
    }
    if (!CheckWholePackage(*update))
        return RunEnd::Failed;
    std::string changed;
    RunEnd refused = RunEnd::NotApplicable;
    if (!CheckDeltaBases(*update, changed, refused))
        return refused;
    PatchApplyResult result;
    // Never restarted from here: the caller decides when, told by 3010.
    return ApplyChecked(*update, result, mode);
}

} // namespace

int RunSilentUpdate(const CommandLine& line)
{
    // Nor may the system show a box of its own, for a drive without a disk.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);

    CHAR folder[FOLDER_BUFFER_SIZE];
    if (line.folder)
        std::strcpy(folder, line.folder->c_str()); // the parser refuses a longer one
    else
        LookupInstallFolder(folder);

    // The update works in the folder once it is made current: the folder
    // named here is only compared with the log's path.
    std::unique_ptr<PatchFileReader> reader = OpenPackage();
    LoggedUpdate report;
    std::unique_ptr<PatchUpdate> update;
    if (reader)
        update = std::make_unique<PatchUpdate>(*reader, "", report);

    if (line.logFile) {
        // The administrator asked for a log: no run without it. A log that
        // would be a file of the update, or that is not the file its path
        // names (a link on the way), is refused before a line is written.
        LogPlace place;
        if (!place.Resolve(line.logFile->c_str())
            || (update && folder[0] && LogNamesProductFile(place, folder, *update)) || !g_log.Open(place))
            return ExitCodeOf(RunEnd::Failed);
    }
    const RunMode mode = line.check ? RunMode::CheckOnly : RunMode::Update;
    LogStart(mode == RunMode::CheckOnly ? "silent, check only (nothing is written)" : "silent", folder);

    UpdateLock lock;
    RunEnd end = RunEnd::AlreadyRunning;
    if (lock.Acquire())
        end = Update(folder, reader.get(), update.get(), mode);
    else
        g_log.Write("Another update of Quillon II is already running");
    const int exitCode = ExitCodeOf(end);
    LogEnd(end, exitCode, mode);
    return exitCode;
}
