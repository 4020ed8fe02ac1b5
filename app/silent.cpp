#include "silent.h"

#include <cstring>

#include <windows.h>

#include "folder.h"
#include "steps.h"
#include "updatelock.h"
#include "updatelog.h"

namespace {

// The wizard's steps in its order: the package, the folder, the target
// check, the whole-package check, then every entry.
RunEnd Update(const CHAR* folder)
{
    std::unique_ptr<PatchFileReader> reader = OpenPackage();
    if (!reader)
        return RunEnd::Failed;
    if (!folder[0]) {
        g_log.Write("Folder: none given with /D= and none found in QNII_InstPath or the registry");
        return RunEnd::Failed;
    }
    if (!EnterFolder(folder))
        return RunEnd::Failed;
    switch (CheckInstalledTarget(*reader)) {
    case TargetVerdict::Accepted:
        break;
    case TargetVerdict::Refused:
        return RunEnd::NotApplicable;
    case TargetVerdict::Damaged:
        return RunEnd::Failed;
    }
    if (!CheckWholePackage(*reader))
        return RunEnd::Failed;
    ULONG failed = 0;
    CHAR name[NAME_FIELD_SIZE];
    for (CHAR* entry = reader->FirstEntry(name); entry; entry = reader->NextEntry(name))
        if (WriteEntry(*reader, name) == EntryResult::Failed)
            ++failed;
    if (failed)
        return RunEnd::Failed;
    // Never restarted from here: the caller decides when, told by 3010.
    return reader->QueryRestartNeeded() ? RunEnd::RestartNeeded : RunEnd::Updated;
}

} // namespace

int RunSilentUpdate(const CommandLine& line)
{
    // Nor may the system show a box of its own, for a drive without a disk.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
    // The administrator asked for a log: no run without it.
    if (line.logFile && !g_log.Open(line.logFile->c_str()))
        return SilentExitCode(RunEnd::Failed);

    CHAR folder[FOLDER_BUFFER_SIZE];
    if (line.folder)
        std::strcpy(folder, line.folder->c_str()); // the parser refuses a longer one
    else
        LookupInstallFolder(folder);
    LogStart("silent", folder);

    UpdateLock lock;
    RunEnd end = RunEnd::AlreadyRunning;
    if (lock.Acquire())
        end = Update(folder);
    else
        g_log.Write("Another update of Quillon II is already running");
    const int exitCode = SilentExitCode(end);
    LogEnd(end, exitCode);
    return exitCode;
}
