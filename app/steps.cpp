#include "steps.h"

#include <cstdio>
#include <new>
#include <string>

#include "crc32.h"
#include "patchname.h"
#include "patchwalk.h"
#include "updatelog.h"

namespace {

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string Hex(ULONG value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(value));
    return text;
}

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

// The installed main file as the target check sees it, for the log.
struct InstalledTarget {
    std::string text; // its name and CRC-32, or its name and why there is none
    bool readable = false;
};

InstalledTarget DescribeInstalledTarget(const CHAR* target)
{
    const std::string name = ProductTextUtf8(target);
    ULONG crc = 0;
    if (FileCrc32(target, crc))
        return {name + " (CRC-32 " + Hex(crc) + ")", true};
    return {name + (GetFileAttributesA(target) == INVALID_FILE_ATTRIBUTES ? " is missing" : " cannot be read"),
            false};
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
    std::string folderText = "(chosen in the wizard)";
    if (folder)
        folderText = folder[0] ? Quoted(SystemTextUtf8(folder)) : "(none given or found)";
    g_log.Write("Start: program " + Quoted(ProgramPathUtf8()) + ", " + mode + ", package "
                + (readable ? Quoted(ProductTextUtf8(description)) : std::string("(cannot be read)")) + ", folder "
                + folderText);
}

void LogEnd(RunEnd end, int exitCode)
{
    g_log.Write(std::string("End: ") + EndText(end) + "; exit code " + std::to_string(exitCode));
}

bool ReadPackageDescription(CHAR* description)
{
    description[0] = '\0';
    try {
        PatchResourceReader reader(PACKAGE_RESOURCE);
        reader.QueryDescription(description);
        description[DESCRIPTION_FIELD_SIZE - 1] = '\0';
        return true;
    } catch (int) {
    } catch (const std::bad_alloc&) {
    }
    return false;
}

void LogUnreadablePackage()
{
    g_log.Write("Package check: damaged or missing, the program carries no package with a sound header");
}

std::unique_ptr<PatchResourceReader> OpenPackage()
{
    try {
        return std::make_unique<PatchResourceReader>(PACKAGE_RESOURCE);
    } catch (int) {
    } catch (const std::bad_alloc&) {
    }
    LogUnreadablePackage();
    return nullptr;
}

bool EnterFolder(const CHAR* folder)
{
    if (SetCurrentDirectoryA(folder)) {
        g_log.Write("Folder: " + Quoted(SystemTextUtf8(folder)));
        return true;
    }
    g_log.Write("Folder: " + Quoted(SystemTextUtf8(folder)) + " cannot be used: " + SystemErrorText(GetLastError()));
    return false;
}

TargetVerdict CheckInstalledTarget(PatchFileReader& reader)
{
    // A target outside the folder (or a device) is never read: such a
    // package is damaged, whatever the installed version.
    const CHAR* target = reader.QueryTargetName(nullptr);
    if (*target && !IsPlainRelativePath(target)) {
        g_log.Write("Target check: the package is damaged, its main file " + Quoted(ProductTextUtf8(target))
                    + " is not a plain path inside the folder");
        return TargetVerdict::Damaged;
    }
    if (!*target) {
        g_log.Write("Target check: the package names no main file to check, so it applies to no version");
        return TargetVerdict::Refused;
    }
    // The installed file's CRC-32 is read a second time only for a log.
    const InstalledTarget found = g_log.IsOpen() ? DescribeInstalledTarget(target) : InstalledTarget{};
    if (reader.CheckTarget()) {
        g_log.Write("Target check: " + found.text + " is a version this update applies to");
        return TargetVerdict::Accepted;
    }
    g_log.Write("Target check: " + found.text + (found.readable ? " is not a version this update applies to" : ""));
    return TargetVerdict::Refused;
}

bool CheckWholePackage(PatchFileReader& reader, PatchWalkVisitor* visitor)
{
    const PatchWalkResult result = CheckPackage(reader, PATCH_CHECK_STANDARD, visitor);
    if (result.sound) {
        g_log.Write("Package check: sound");
        return true;
    }
    std::string where = " at byte " + std::to_string(result.faultOffset);
    if (!result.faultEntry.empty())
        where = " in entry " + Quoted(ProductTextUtf8(result.faultEntry.c_str())) + where;
    g_log.Write("Package check: damaged, " + ProductTextUtf8(result.fault.c_str()) + where
                + "; nothing is written");
    return false;
}

EntryResult WriteEntry(PatchFileReader& reader, const CHAR* name)
{
    const std::string logged = ProductTextUtf8(name);
    if (!reader.ExtractEntry()) {
        g_log.Write("Not written: " + logged + ": " + SystemErrorText(reader.QueryEntryError()));
        return EntryResult::Failed;
    }
    if (reader.QueryEntryAtRestart()) {
        g_log.Write("Replaced at the next restart: " + logged + " (in use)");
        return EntryResult::AtRestart;
    }
    g_log.Write("Written: " + logged);
    return EntryResult::Written;
}
