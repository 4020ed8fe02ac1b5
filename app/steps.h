// The steps of an update that the wizard and silent mode share. None of
// them shows anything: each records what it found in the log and tells its
// caller, which shows it (the wizard) or turns it into the exit code
// (silent mode).
#ifndef STEPS_H
#define STEPS_H

#include <windows.h>

#include <memory>

#include "patchrdr.h"
#include "patchwalk.h"

// How a run ended.
enum class RunEnd {
    Updated,
    RestartNeeded,  // updated; files in use are replaced at the next restart
    NotApplicable,  // the installed version is not one the package applies to, or its main file is missing
    Failed,         // no such folder, a damaged or missing package, or entries not written
    AlreadyRunning, // another updater holds the lock
    BadCommandLine,
    Cancelled,      // by the user of the wizard
};

// Silent mode's exit code for each end, as deployment tools read them:
// 0, 3010, 1642, 1603, 1618, 87.
int SilentExitCode(RunEnd end);

// The log's first line: this program, the mode, the package's description
// and the product folder as given or found (null: the wizard's user chooses
// it, and EnterFolder logs the choice).
void LogStart(const char* mode, const CHAR* folder);
// The log's last line: how the run ended and the process's exit code.
void LogEnd(RunEnd end, int exitCode);

// The package's description (DESCRIPTION_FIELD_SIZE bytes); false, with an
// empty text, when the package cannot be opened.
bool ReadPackageDescription(CHAR* description);

// The reader over the package this program carries, read from its own file
// (see OpenOwnPackage in steps.cpp); null, and logged, when there is none or
// it has no sound header.
std::unique_ptr<PatchFileReader> OpenPackage();
void LogUnreadablePackage();

// Makes `folder` the current folder, where every step that follows works;
// false, and logged, when it cannot be.
bool EnterFolder(const CHAR* folder);

enum class TargetVerdict {
    Accepted,
    Refused, // another version, or the main file is missing
    Damaged, // the package's main file name reaches outside the folder
};
TargetVerdict CheckInstalledTarget(PatchFileReader& reader);

// The whole package sound (CheckPackage), before anything is written.
bool CheckWholePackage(PatchFileReader& reader, PatchWalkVisitor* visitor = nullptr);

enum class EntryResult { Written, AtRestart, Failed };
// Writes the entry read last (named `name`) into the current folder.
EntryResult WriteEntry(PatchFileReader& reader, const CHAR* name);

#endif
