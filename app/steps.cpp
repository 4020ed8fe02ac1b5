#include "steps.h"

#include <utility>

#include "crc32.h"
#include "patchexe.h"
#include "patchname.h"
#include "patchwalk.h"
#include "updatelog.h"

namespace {

const char* EndText(RunEnd end)
{
    switch (end) {
    case RunEnd::Updated:
        return "updated";
    case RunEnd::RestartNeeded:
        return "updated, a restart is needed to finish";
    case RunEnd::NotApplicable:
        return "not applied, this update does not apply to the installed product";
    case RunEnd::Failed:
        return "failed";
    case RunEnd::AlreadyRunning:
        return "not started, another update is already running";
    case RunEnd::BadCommandLine:
        return "not started, bad command line";
    case RunEnd::Cancelled:
        return "cancelled by the user";
    }
    return "failed";
}

// The installed main file as the target check sees it, for the log: its
// CRC-32, or why there is none.
struct InstalledTarget {
    ULONG crc = 0;
    bool readable = false;
    bool missing = false;
};

InstalledTarget FindInstalledTarget(const CHAR* target)
{
    InstalledTarget found;
    found.readable = FileCrc32(target, found.crc);
    found.missing = !found.readable && GetFileAttributesA(target) == INVALID_FILE_ATTRIBUTES;
    return found;
}

// "Target check: " with the installed main file, then `verdict`.
void LogTargetCheck(const CHAR* target, const InstalledTarget& found, const char* verdict)
{
    const LogPiece name = ProductText(target);
    if (found.readable)
        g_log.Write({"Target check: ", name, " (CRC-32 ", Hex32(found.crc), ")", verdict});
    else
        g_log.Write({"Target check: ", name, found.missing ? " is missing" : " cannot be read", verdict});
}

// The package is read from this program's file, not from its loaded image:
// a loader that reads the whole image in (Wine does for sections that are
// not page-aligned in the file) would hold all of the package in memory,
// and even a mapped image keeps every page read once. Null when it cannot
// be read, also when the path does not fit.
std::unique_ptr<PatchFileReader> OpenOwnPackage()
{
    CHAR path[NAME_FIELD_SIZE];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return nullptr;
    return OpenExePackage(path).reader;
}

} // namespace

int SilentExitCode(RunEnd end)
{
    switch (end) {
    case RunEnd::Updated:
        return 0;
    case RunEnd::RestartNeeded:
        return 3010; // ERROR_SUCCESS_REBOOT_REQUIRED
    case RunEnd::NotApplicable:
        return 1642; // ERROR_PATCH_TARGET_NOT_FOUND
    case RunEnd::AlreadyRunning:
        return 1618; // ERROR_INSTALL_ALREADY_RUNNING
    case RunEnd::BadCommandLine:
        return 87; // ERROR_INVALID_PARAMETER
    case RunEnd::Failed:
    case RunEnd::Cancelled:
        break;
    }
    return 1603; // ERROR_INSTALL_FAILURE
}

void LogStart(const char* mode, const CHAR* folder)
{
    CHAR description[DESCRIPTION_FIELD_SIZE];
    const bool readable = ReadPackageDescription(description);
    LogPiece folderText = "(chosen in the wizard)";
    if (folder)
        folderText = folder[0] ? Quoted(SystemText(folder)) : "(none given or found)";
    g_log.Write({"Start: program ", Quoted(ProgramPath()), ", ", mode, ", package ",
                 readable ? Quoted(ProductText(description)) : "(cannot be read)", ", folder ", folderText});
}

void LogEnd(RunEnd end, int exitCode)
{
    g_log.Write({"End: ", EndText(end), "; exit code ", Decimal(exitCode)});
}

bool ReadPackageDescription(CHAR* description)
{
    description[0] = '\0';
    const std::unique_ptr<PatchFileReader> reader = OpenOwnPackage();
    if (!reader)
        return false;
    reader->QueryDescription(description);
    description[DESCRIPTION_FIELD_SIZE - 1] = '\0';
    return true;
}

void LogUnreadablePackage()
{
    g_log.Write("Package check: damaged or missing, the program carries no package with a sound header");
}

std::unique_ptr<PatchFileReader> OpenPackage()
{
    std::unique_ptr<PatchFileReader> reader = OpenOwnPackage();
    if (!reader)
        LogUnreadablePackage();
    return reader;
}

bool EnterFolder(const CHAR* folder)
{
    if (SetCurrentDirectoryA(folder)) {
        g_log.Write({"Folder: ", Quoted(SystemText(folder))});
        return true;
    }
    g_log.Write({"Folder: ", Quoted(SystemText(folder)), " cannot be used: ", SystemErrorText(GetLastError())});
    return false;
}

TargetVerdict CheckInstalledTarget(PatchFileReader& reader)
{
    // A target outside the folder (or a device) is never read: such a
    // package is damaged, whatever the installed version.
    const CHAR* target = reader.QueryTargetName(nullptr);
    if (*target && !IsPlainRelativePath(target)) {
        g_log.Write({"Target check: the package is damaged, its main file ", Quoted(ProductText(target)),
                     " is not a plain path inside the folder"});
        return TargetVerdict::Damaged;
    }
    if (!*target) {
        g_log.Write("Target check: the package names no main file to check, so it applies to no version");
        return TargetVerdict::Refused;
    }
    // The installed file's CRC-32 is read a second time only for a log.
    const InstalledTarget found = g_log.IsOpen() ? FindInstalledTarget(target) : InstalledTarget{};
    if (reader.CheckTarget()) {
        LogTargetCheck(target, found, " is a version this update applies to");
        return TargetVerdict::Accepted;
    }
    LogTargetCheck(target, found, found.readable ? " is not a version this update applies to" : "");
    return TargetVerdict::Refused;
}

bool CheckWholePackage(PatchFileReader& reader, PatchWalkVisitor* visitor)
{
    const PatchWalkResult result = CheckPackage(reader, PATCH_CHECK_STANDARD, visitor);
    if (result.sound) {
        g_log.Write("Package check: sound");
        return true;
    }
    const LogPiece fault = ProductText(result.fault.c_str());
    const LogPiece offset = UnsignedDecimal(result.faultOffset);
    if (result.faultEntry.empty())
        g_log.Write({"Package check: damaged, ", fault, " at byte ", offset, "; nothing is written"});
    else
        g_log.Write({"Package check: damaged, ", fault, " in entry ", Quoted(ProductText(result.faultEntry.c_str())),
                     " at byte ", offset, "; nothing is written"});
    return false;
}

EntryResult WriteEntry(PatchFileReader& reader, const CHAR* name)
{
    const LogPiece logged = ProductText(name);
    if (!reader.ExtractEntry()) {
        g_log.Write({"Not written: ", logged, ": ", SystemErrorText(reader.QueryEntryError())});
        return EntryResult::Failed;
    }
    if (reader.QueryEntryAtRestart()) {
        g_log.Write({"Replaced at the next restart: ", logged, " (in use)"});
        return EntryResult::AtRestart;
    }
    g_log.Write({"Written: ", logged});
    return EntryResult::Written;
}
