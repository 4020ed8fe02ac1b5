#include "silent.h"

#include <cstring>

#include <windows.h>

#include "folder.h"
#include "logplace.h"
#include "steps.h"
#include "updatelock.h"
#include "updatelog.h"

namespace {

// Silent mode's part of the steps: the folder given or found, and nothing
// told but the log, which the steps write.
class SilentFrontEnd : public RunFrontEnd {
public:
    explicit SilentFrontEnd(const CHAR* folder) : folder(folder) {}

    bool EnterProductFolder(PatchUpdate&, RunEnd& end) override
    {
        end = RunEnd::Failed;
        if (!folder[0]) {
            g_log.Write("Folder: none given with /D= and none found in QNII_InstPath or the registry");
            return false;
        }
        return EnterFolder(folder);
    }

private:
    const CHAR* folder;
};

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
    // One reader and one update serve every step of the run.
    const std::unique_ptr<PatchFileReader> reader = OpenPackage();
    PatchFileReader* package = reader.get();
    LoggedUpdate report;
    std::unique_ptr<PatchUpdate> update;
    if (package)
        update = std::make_unique<PatchUpdate>(*package, "", report);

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
    LogStart(mode == RunMode::CheckOnly ? "silent, check only (nothing is written)" : "silent", folder, package);

    UpdateLock lock;
    RunEnd end = RunEnd::AlreadyRunning;
    SilentFrontEnd frontEnd(folder);
    // Never restarted from here: the caller decides when, told by 3010.
    if (lock.Acquire())
        end = RunUpdateSteps(package, update.get(), frontEnd, mode);
    else
        g_log.Write("Another update of Quillon II is already running");
    const int exitCode = ExitCodeOf(end);
    LogEnd(end, exitCode, mode);
    return exitCode;
}
