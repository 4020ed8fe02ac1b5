/*
 * Takes one update from an opened package to a RunEnd, logging what each step finds.
 * RunUpdateSteps leads: the front end enters the product folder, then one PatchUpdate passes
 * through recovery, the target check, the package check, the base check and the apply. A step that
 * refuses has logged its reason and chosen the end before the front end hears of it. The steps
 * share g_log and the process's current directory, so EnterFolder has to succeed before they work
 * on files. ExitCodeOf and LogEnd turn the end into a number and words.
 */
#include "steps.h"

#include <utility>
#include <vector>

#include "crc32.h"
#include "patchexe.h"
#include "patchwalk.h"
#include "updatelog.h"

namespace {

// The words LogEnd writes for an end. The switch has no default, so a compiler that warns of
// unhandled enumerators points here when RunEnd grows; the return after it gives a value outside
// the enumerators the words of a failure.
const char* EndText(RunEnd end)
{
    switch (end) {
    case RunEnd::Updated:
        return "updated";
    case RunEnd::RestartNeeded:
        return "updated, a restart is needed to finish";
    case RunEnd::UpToDate:
        return "already up to date, nothing was written";
    case RunEnd::UpToDateRestart:
        return "already up to date once the files that wait for the restart are in place, a restart is needed "
               "to finish";
    case RunEnd::NotApplicable:
        return "not applied, this update does not apply to the installed product";
    case RunEnd::Failed:
        return "failed";
    case RunEnd::NotUndone:
        return "failed, and not every file could be put back: run the update again to put them back";
    case RunEnd::AlreadyRunning:
        return "not started, another update is already running";
    case RunEnd::BadCommandLine:
        return "not started, bad command line";
    case RunEnd::Cancelled:
        return "cancelled by the user";
    }
    return "failed";
}

} // namespace

// The package is read from this program's file, not from its loaded image:
// a loader that reads the whole image in (Wine does for sections that are
// not page-aligned in the file) would hold all of the package in memory,
// and even a mapped image keeps every page read once. Null when it cannot
// be read, also when the path does not fit.
std::unique_ptr<PatchFileReader> OpenPackage()
{
    CHAR path[NAME_FIELD_SIZE];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // GetModuleFileNameA returns the length without the terminator when the path fits, and the
    // buffer's size when it was cut. With a buffer of N bytes, N - 1 is the longest result that
    // passes; N means a cut path, which could name another file.
    if (length == 0 || length >= sizeof path)
        return nullptr;
    // The result is a temporary: its reader is moved out and belongs to the caller, and the rest
    // is dropped here.
    return OpenExePackage(path).reader;
}

namespace {

void LogUnreadablePackage()
{
    g_log.Write("Package check: damaged or missing, the program carries no package with a sound header");
}

// "Target check: " with the installed main file, then `verdict`.
void LogTargetCheck(const CHAR* target, ULONG crc, const char* verdict)
{
    // `verdict` follows the closing parenthesis directly, so callers start it with a space, as in
    // " is not a version this update applies to".
    g_log.Write({"Target check: ", ProductText(target), " (CRC-32 ", Hex32(crc), ")", verdict});
}

// What the refused target was expected to be.
void LogAcceptedVersions(PatchFileReader& reader)
{
    // The number of checksums is known only at run time, so the pieces are gathered in a vector
    // and written as one line by pointer and count.
    std::vector<LogPiece> line{"Target check: this update applies to the versions whose main file has CRC-32 "};
    for (ULONG crc : reader.QueryChecksumValues()) {
        // The vector starts with one piece, so a size above 1 means that a checksum precedes this
        // one. Two checksums take the size from 1 to 2, then over the comma at 3 to 4; a single
        // one gets no comma.
        if (line.size() > 1)
            line.push_back(", ");
        line.push_back(Hex32(crc));
    }
    line.push_back("; update the product to one of them first, or use the update made for the installed version");
    g_log.Write(line.data(), line.size());
}

void LogNotApplied()
{
    g_log.Write("Not applied: nothing was changed, the product is as it was");
}

} // namespace

// Two ends share 0 and two share 3010, so the exit code alone does not tell an update that was
// written from one that was not needed; the log does. Failed and NotUndone leave the switch for
// the 1603 below it, as would a value outside the enumerators.
int ExitCodeOf(RunEnd end)
{
    switch (end) {
    case RunEnd::Updated:
    case RunEnd::UpToDate:
        return 0;
    case RunEnd::RestartNeeded:
    case RunEnd::UpToDateRestart:
        return 3010; // ERROR_SUCCESS_REBOOT_REQUIRED
    case RunEnd::NotApplicable:
        return 1642; // ERROR_PATCH_TARGET_NOT_FOUND
    case RunEnd::AlreadyRunning:
        return 1618; // ERROR_INSTALL_ALREADY_RUNNING
    case RunEnd::BadCommandLine:
        return 87; // ERROR_INVALID_PARAMETER
    case RunEnd::Cancelled:
        return 1602; // ERROR_INSTALL_USEREXIT
    case RunEnd::Failed:
    case RunEnd::NotUndone:
        break;
    }
    return 1603; // ERROR_INSTALL_FAILURE
}

void LogStart(const char* mode, const CHAR* folder, PatchFileReader* package)
{
    CHAR description[DESCRIPTION_FIELD_SIZE];
    const bool readable = ReadPackageDescription(package, description);
    LogPiece folderText = "(chosen in the wizard)";
    // Null and empty differ: null leaves the text that the wizard's user chooses the folder, empty
    // says that there is none, and only a real path is quoted.
    if (folder)
        folderText = folder[0] ? Quoted(SystemText(folder)) : "(none given or found)";
    g_log.Write({"Start: program ", Quoted(ProgramPath()), ", ", mode, ", package ",
                 readable ? Quoted(ProductText(description)) : "(cannot be read)", ", folder ", folderText});
}

void LogEnd(RunEnd end, int exitCode, RunMode mode)
{
    // A check puts its prefix before the same end text, for example "End: check only, nothing was
    // written; the update would end updated; exit code 0". The code is the caller's, not worked
    // out here, so it has to be the one the process returns.
    g_log.Write({"End: ", mode == RunMode::CheckOnly ? "check only, nothing was written; the update would end " : "",
                 EndText(end), "; exit code ", Decimal(exitCode)});
}

bool ReadPackageDescription(PatchFileReader* package, CHAR* description)
{
    // Emptied before the null test, so a caller may print the buffer whatever this returns.
    description[0] = '\0';
    if (!package)
        return false;
    package->QueryDescription(description);
    // A description that fills its field may come without a terminator. Overwriting the last byte
    // ends the text inside the buffer.
    description[DESCRIPTION_FIELD_SIZE - 1] = '\0';
    return true;
}

// The current directory belongs to the whole process, so this changes what relative names mean on
// every thread. After a failure the earlier directory is still current, so a caller must not go on
// to the later steps on false.
bool EnterFolder(const CHAR* folder)
{
    if (SetCurrentDirectoryA(folder)) {
        g_log.Write({"Folder: ", Quoted(SystemText(folder))});
        return true;
    }
    g_log.Write({"Folder: ", Quoted(SystemText(folder)), " cannot be used: ", SystemErrorText(GetLastError())});
    return false;
}

void LoggedUpdate::OnInPlace(const std::string& name, bool atRestart)
{
    if (atRestart)
        g_log.Write({"Will be replaced at the next restart: ", ProductText(name.c_str()), " (in use)"});
    else
        g_log.Write({"Written: ", ProductText(name.c_str())});
}

// `wasThere` counts only for a removal already done, since `atRestart` is tested first. A file
// that was missing is still logged as removed, because the folder ends up the same.
void LoggedUpdate::OnRemoved(const std::string& name, bool atRestart, bool wasThere)
{
    const LogPiece file = ProductText(name.c_str());
    if (atRestart)
        g_log.Write({"Will be removed at the next restart: ", file, " (in use)"});
    else if (wasThere)
        g_log.Write({"Removed: ", file});
    else
        g_log.Write({"Removed: ", file, " (it was missing already)"});
}

// Nothing is returned, so a warning cannot stop the update from here. OldCopyAtRestart leaves
// `error` out, and JournalLeft names the fixed update folder in place of `name`.
void LoggedUpdate::OnWarning(PatchWarning what, const std::string& name, ULONG error)
{
    const LogPiece file = ProductText(name.c_str());
    switch (what) {
    case PatchWarning::InfoNotSet:
        g_log.Write({"Warning: ", file, ": its attributes and dates could not be set: ", SystemErrorText(error)});
        break;
    case PatchWarning::OldCopyAtRestart:
        g_log.Write({"Warning: ", file, ": its old copy is in use and is removed at the next restart"});
        break;
    case PatchWarning::OldCopyLeft:
        g_log.Write({"Warning: ", file, ": its old copy could not be removed (", SystemErrorText(error),
                     "); the next update of the folder removes it"});
        break;
    case PatchWarning::FolderLeft:
        g_log.Write({"Warning: ", file, ": this folder, which the update left empty, could not be removed (",
                     SystemErrorText(error), "); remove it by hand if the product should not have it"});
        break;
    case PatchWarning::JournalLeft:
        g_log.Write({"Warning: the update's own folder ", UPDATE_FOLDER_NAME, " could not be removed whole (",
                     SystemErrorText(error), "); it goes at the next restart, or the next update of the folder "
                     "removes it"});
        break;
    }
}

// `end` is written only on the paths that return false; after true it still holds what the caller
// put there.
bool RecoverFolder(PatchUpdate& update, RunEnd& end, RunMode mode)
{
    // Inspect reports in the same PatchRecovery as Recover, so one switch serves both modes.
    const PatchRecovery recovery = mode == RunMode::CheckOnly ? update.Inspect() : update.Recover();
    switch (recovery.kind) {
    case PatchRecoveryKind::Nothing:
        break;
    // The check stops here because the later steps would measure a folder that is partly old and
    // partly new, and their answer would not hold once the recovery has run. It ends as Failed,
    // exit code 1603.
    case PatchRecoveryKind::Needed:
        g_log.Write("Recovery: an interrupted update of this folder waits to be finished or undone, which a check "
                    "does not do: run the update without /CHECK, then check again");
        end = RunEnd::Failed;
        return false;
    case PatchRecoveryKind::Undone:
        g_log.Write({"Recovery: an interrupted update of this folder was undone, ", UnsignedDecimal(recovery.files),
                     " files put back as they were"});
        break;
    // The run still goes on to the target check. If the finished update was this same one, that
    // check can find its files in place and end as UpToDate, without writing them again.
    case PatchRecoveryKind::Finished:
        g_log.Write("Recovery: an interrupted update of this folder had put every file in place; it was finished");
        break;
    case PatchRecoveryKind::Busy:
        g_log.Write("Another update of this folder is running");
        end = RunEnd::AlreadyRunning;
        return false;
    // NotUndone rather than Failed, because Failed stands for a folder in which nothing was
    // changed, and here files of the interrupted update may still be in place.
    case PatchRecoveryKind::Failed:
        g_log.Write({"Recovery: an interrupted update of this folder could not be undone: ",
                     ProductText(recovery.file.c_str()), ": ", SystemErrorText(recovery.error)});
        end = RunEnd::NotUndone;
        return false;
    case PatchRecoveryKind::Refused:
        g_log.Write({"Recovery: ", Quoted(SystemText(recovery.file.c_str())), " is not acted on: ",
                     recovery.reason.c_str(),
                     "; it was left as it is and nothing was changed. Remove it once you know who made it, then run "
                     "the update again"});
        end = RunEnd::Failed;
        return false;
    }
    // Reached only by the kinds that let the run go on. Waiting files do not end it here:
    // CheckInstalledTarget asks for them again to recognise an update that needs just the restart,
    // and the apply can still refuse with PatchFailure::Pending.
    if (recovery.pending)
        g_log.Write({"Recovery: ", UnsignedDecimal(recovery.pending),
                     " files of an earlier update of this folder wait for the next restart"});
    // Two sorts of leftovers come in one list, and IsStagingName tells them apart for the wording.
    // Both are reported and left, and neither stops the run.
    for (const std::string& name : recovery.unknownStaging) {
        if (IsStagingName(name))
            g_log.Write({"Warning: ", ProductText(name.c_str()),
                         " is a staging file of an older updater's run, which ended early or waits for a "
                         "restart-time replacement; left in place"});
        else
            g_log.Write({"Warning: ", ProductText(name.c_str()),
                         " is the journal of an older updater, or was made by another user; it is not acted on "
                         "and was left in place"});
    }
    return true;
}

// Asks first whether the main file is a version the update starts from, and only after a refusal
// whether the folder holds the update already. Check comes before IsUpToDate on both paths,
// because comparing the folder with a damaged package would prove nothing.
TargetVerdict CheckInstalledTarget(PatchUpdate& update, PatchFileReader& reader)
{
    const CHAR* target = reader.QueryTargetName(nullptr);
    ULONG crc = 0;
    switch (update.CheckTarget(crc)) {
    case PatchTargetVerdict::Accepted:
        // Its replacement by this update may wait for the restart already.
        if (update.QueryPending() && update.Check().sound
            && update.IsUpToDate() == PatchUpdate::UpToDate::AfterRestart) {
            // The main file still has its old checksum while its new copy waits for the restart,
            // so by the checksum alone the update would be applied a second time. The tests run
            // left to right: with no file waiting, neither the package nor the folder is examined
            // here.
            LogTargetCheck(target, crc,
                           " is a version this update applies to; this update was applied before and its files in "
                           "use, this one among them, take their place at the next restart");
            return TargetVerdict::UpToDateRestart;
        }
        LogTargetCheck(target, crc, " is a version this update applies to");
        return TargetVerdict::Accepted;
    case PatchTargetVerdict::Damaged:
        // A target outside the folder (or a device) is never read.
        g_log.Write({"Target check: the package is damaged, its main file ", Quoted(ProductText(target)),
                     " is not a plain path inside the folder"});
        return TargetVerdict::Damaged;
    case PatchTargetVerdict::NoTarget:
        g_log.Write("Target check: the package names no main file to check, so it applies to no version");
        return TargetVerdict::Refused;
    case PatchTargetVerdict::Missing:
        g_log.Write({"Target check: ", ProductText(target), " is missing"});
        return TargetVerdict::Refused;
    // Damaged stands here for a file that cannot be read, not for a bad package. EndOfTarget makes
    // it Failed, exit code 1603; Refused would give 1642 and tell a deployment tool that the
    // product is another version.
    case PatchTargetVerdict::Unreadable: {
        const PatchStatus& status = update.QueryTargetStatus();
        g_log.Write({"Target check: ", ProductText(target), " cannot be read (", SystemText(status.path.c_str()), ": ",
                     SystemErrorText(status.code), "); nothing is written"});
        return TargetVerdict::Damaged;
    }
    case PatchTargetVerdict::Refused:
        break;
    }
    // Another version, or this one: the update may have been applied before.
    if (!update.Check().sound) {
        CheckWholePackage(update); // logs the damage
        return TargetVerdict::Damaged;
    }
    switch (update.IsUpToDate()) {
    case PatchUpdate::UpToDate::Yes:
        LogTargetCheck(target, crc, " is the version this update installs, and every file of it is in place");
        return TargetVerdict::UpToDate;
    case PatchUpdate::UpToDate::AfterRestart:
        LogTargetCheck(target, crc,
                       " is the version this update installs; its files in use take their place at the next restart");
        return TargetVerdict::UpToDateRestart;
    // Accepted although the main file is not one of the starting versions: it is new already and
    // other files are not. The run goes on, CheckDeltaBases lets pass the files that hold the new
    // version, and the apply brings in the rest.
    case PatchUpdate::UpToDate::Partly:
        LogTargetCheck(target, crc,
                       " is the version this update installs, but not every file of it is in place: the folder is "
                       "partly updated, and this update completes it");
        return TargetVerdict::Accepted;
    case PatchUpdate::UpToDate::No:
        break;
    }
    // No can also mean that the comparison met a file it could not read, so the status is asked
    // before the version is called wrong. Without this a locked file would end the run as
    // NotApplicable and send the user after another update.
    if (update.QueryUpToDateStatus().Failed()) {
        const PatchStatus& status = update.QueryUpToDateStatus();
        g_log.Write({"Target check: ", SystemText(status.path.c_str()), " cannot be read (",
                     SystemErrorText(status.code), "); nothing is written"});
        return TargetVerdict::Damaged;
    }
    LogTargetCheck(target, crc, " is not a version this update applies to");
    LogAcceptedVersions(reader);
    return TargetVerdict::Refused;
}

// CheckInstalledTarget calls this too, for the log lines alone, once its own Check has found
// damage; it then ignores the result.
bool CheckWholePackage(PatchUpdate& update)
{
    const PatchWalkResult result = update.Check();
    if (result.sound) {
        g_log.Write("Package check: sound");
        return true;
    }
    const LogPiece fault = ProductText(result.fault.c_str());
    const LogPiece offset = UnsignedDecimal(result.faultOffset);
    // An empty `faultEntry` means that the fault belongs to no entry, so the line gives just the
    // fault and its byte offset.
    if (result.faultEntry.empty())
        g_log.Write({"Package check: damaged, ", fault, " at byte ", offset, "; nothing is written"});
    else
        g_log.Write({"Package check: damaged, ", fault, " in entry ", Quoted(ProductText(result.faultEntry.c_str())),
                     " at byte ", offset, "; nothing is written"});
    return false;
}

namespace {

// Shared by CheckDeltaBases, before the apply, and by ApplyChecked, when the apply itself finds
// that a base does not match.
void LogBaseRefused(const std::string& file, bool missing)
{
    g_log.Write({"Base check: ", Quoted(ProductText(file.c_str())),
                 missing ? " is missing" : " is not the version this update was made for (it has been changed)",
                 ", so this update does not apply; nothing is written"});
}

// What the changed file holds, against what the update takes and gives.
void LogBaseFound(const PatchUpdate::BaseCheck& check)
{
    // Size and checksum are both given for the file found, the base and the new version, since a
    // changed file can keep its size and differ in the checksum alone.
    g_log.Write({"Base check: ", Quoted(ProductText(check.file.c_str())), " holds ", UnsignedDecimal(check.foundSize),
                 " bytes, CRC-32 ", Hex32(check.foundCrc), "; this update was made from ",
                 UnsignedDecimal(check.baseSize), " bytes, CRC-32 ", Hex32(check.baseCrc),
                 ", and installs ", UnsignedDecimal(check.newSize), " bytes, CRC-32 ", Hex32(check.newCrc),
                 ": put the product's own file back (reinstall it), then run the update again"});
}

} // namespace

// On true neither `file` nor `end` is touched, so the caller may read them only after false.
bool CheckDeltaBases(PatchUpdate& update, std::string& file, RunEnd& end)
{
    const PatchUpdate::BaseCheck check = update.CheckBases();
    if (check.verdict == PatchUpdate::BaseVerdict::Sound) {
        // A sound verdict also covers entries whose file is at the new version already, as in a
        // partly updated folder. They are logged so that the reader can see why a file that is not
        // the delta's base was let through.
        for (const PatchUpdate::PlannedEntry& entry : update.QueryPlan())
            if (entry.inPlace)
                g_log.Write({"Base check: ", Quoted(ProductText(entry.name.Text())),
                             " holds this update's version already; it is left as it is"});
        return true;
    }
    file = check.file;
    // An unreadable file may be readable on the next try, so it ends as Failed, 1603. A missing or
    // modified one makes the package the wrong one for this folder, and ends as NotApplicable,
    // 1642.
    end = check.verdict == PatchUpdate::BaseVerdict::Unreadable ? RunEnd::Failed : RunEnd::NotApplicable;
    if (check.verdict == PatchUpdate::BaseVerdict::Unreadable) {
        g_log.Write({"Base check: ", Quoted(ProductText(file.c_str())), " cannot be read (",
                     SystemText(check.status.path.c_str()), ": ", SystemErrorText(check.status.code),
                     "); nothing is written: close the program that holds it, then run the update again"});
        return false;
    }
    LogBaseRefused(file, check.verdict == PatchUpdate::BaseVerdict::Missing);
    // A missing file has no size or checksum to show, so the figures follow for a modified one
    // alone.
    if (check.verdict == PatchUpdate::BaseVerdict::Modified)
        LogBaseFound(check);
    return false;
}

RunEnd ApplyChecked(PatchUpdate& update, PatchApplyResult& result, RunMode mode)
{
    // CheckApply fills the same result as Apply, so what follows serves both modes; the mode
    // changes only the line logged for a success. `result` is set before any return, for the
    // caller to show.
    result = mode == RunMode::CheckOnly ? update.CheckApply() : update.Apply();
    switch (result.end) {
    // A real run logs nothing here: its files are reported through LoggedUpdate as they are put in
    // place, and LogEnd gives the outcome.
    case PatchApplyEnd::Applied:
        if (mode == RunMode::CheckOnly)
            g_log.Write(result.restartNeeded ? "Check: the update would be applied, and files in use replaced at "
                                               "the next restart; nothing was written"
                                             : "Check: the update would be applied; nothing was written");
        return result.restartNeeded ? RunEnd::RestartNeeded : RunEnd::Updated;
    case PatchApplyEnd::Cancelled:
        g_log.Write("Cancelled while the files were written: nothing was changed");
        return RunEnd::Cancelled;
    // Both leave for the second switch, which logs the cause; whether the files could be put back
    // is dealt with after it.
    case PatchApplyEnd::Failed:
    case PatchApplyEnd::NotUndone:
        break;
    }
    const LogPiece file = ProductText(result.file.c_str());
    switch (result.failure) {
    case PatchFailure::Space:
        g_log.Write({"Not written: not enough space on the disk: the update needs ", UnsignedDecimal(result.needed),
                     " bytes, ", UnsignedDecimal(result.available), " are free"});
        break;
    case PatchFailure::Package:
        // The entry is named only when there is one. The empty LogPiece gives both arms of the
        // conditional the same type.
        g_log.Write({"Package check: damaged, ", ProductText(result.fault.c_str()),
                     result.file.empty() ? "" : " in entry ", result.file.empty() ? LogPiece("") : Quoted(file)});
        break;
    // RecoverFolder may have found the folder free, but another run can start between that step
    // and the apply. Both places end as AlreadyRunning, exit code 1618.
    case PatchFailure::Busy:
        g_log.Write("Another update of this folder is running");
        return RunEnd::AlreadyRunning;
    // A base that passed CheckDeltaBases can be changed by another program before the apply reads
    // it. It ends as NotApplicable, just as the earlier check would have ended it.
    case PatchFailure::Base:
        LogBaseRefused(result.file, false);
        return RunEnd::NotApplicable;
    case PatchFailure::Journal:
        g_log.Write({"Not written: the update's journal ", file, ": ", SystemErrorText(result.error)});
        break;
    case PatchFailure::Link:
        g_log.Write({"Not written: ", Quoted(SystemText(result.status.path.c_str())),
                     " is a link (or reparse point), which the update never follows below the product's folder: "
                     "put the file or folder itself there"});
        break;
    case PatchFailure::Alias:
        g_log.Write({"Not written: ", file, ": the folder holds it as ", Quoted(SystemText(result.alias.c_str())),
                     " (it was reached through a short alias): give it its long name"});
        break;
    case PatchFailure::Workspace:
        g_log.Write({"Not written: the update's own folder ", Quoted(SystemText(result.status.path.c_str())),
                     " is not its own: ", result.fault.c_str(), "; it was left as it is"});
        break;
    // Ends as Failed, not as RestartNeeded: nothing of this update was applied, and 3010 would
    // tell a deployment tool that it was.
    case PatchFailure::Pending:
        g_log.Write({"Not written: files an earlier update scheduled for the next restart still wait for it (", file,
                     " among them): restart the computer, then run the update again"});
        break;
    case PatchFailure::File:
    case PatchFailure::None:
        // Names what failed as closely as it can: the entry's file, else the path in the status,
        // else "(the update)". None shares this case, so a failure without a stated cause still
        // leaves a line.
        g_log.Write({"Not written: ",
                     result.file.empty() ? (result.status.path.empty() ? LogPiece("(the update)")
                                                                       : SystemText(result.status.path.c_str()))
                                         : file,
                     ": ", SystemErrorText(result.error)});
        break;
    }
    // Comes after the cause, so the log tells first what broke the update and then what broke the
    // undo. LogNotApplied must not follow in this case, since it says that the product is as it
    // was.
    if (result.end == PatchApplyEnd::NotUndone) {
        g_log.Write({"Not put back: ", ProductText(result.undoFile.c_str()), ": ", SystemErrorText(result.undoError),
                     "; the next run of the update puts every file back"});
        return RunEnd::NotUndone;
    }
    LogNotApplied();
    return RunEnd::Failed;
}

namespace {

// How a run ends at a target check that is not Accepted.
RunEnd EndOfTarget(TargetVerdict verdict)
{
    // RunUpdateSteps tests for Accepted before it calls this. It is listed beside Damaged so that
    // the switch names each verdict, and would end as Failed.
    switch (verdict) {
    case TargetVerdict::Refused:
        return RunEnd::NotApplicable;
    case TargetVerdict::UpToDate:
        return RunEnd::UpToDate;
    case TargetVerdict::UpToDateRestart:
        return RunEnd::UpToDateRestart;
    case TargetVerdict::Accepted:
    case TargetVerdict::Damaged:
        break;
    }
    return RunEnd::Failed;
}

} // namespace

// The first step that refuses ends the run, and OnStopped tells the front end which one it was.
// The folder and the cancel return without that call, because there the front end itself made the
// decision.
RunEnd RunUpdateSteps(PatchFileReader* package, PatchUpdate* update, RunFrontEnd& frontEnd, RunMode mode)
{
    // Has to stay first: `update` is null when `package` is, and the next step dereferences it.
    if (!package) {
        LogUnreadablePackage();
        frontEnd.OnStopped(RunStep::Package, RunEnd::Failed, "");
        return RunEnd::Failed;
    }
    // Starts as Failed, so a front end that returns false without setting `end` does not report a
    // success.
    RunEnd end = RunEnd::Failed;
    if (!frontEnd.EnterProductFolder(*update, end))
        return end;
    // Comes before the target check because recovery can put back or finish the main file; its
    // checksum taken earlier could belong to a version that is about to go.
    if (!RecoverFolder(*update, end, mode)) {
        frontEnd.OnStopped(RunStep::Recovery, end, "");
        return end;
    }
    const TargetVerdict verdict = CheckInstalledTarget(*update, *package);
    if (verdict != TargetVerdict::Accepted) {
        end = EndOfTarget(verdict);
        frontEnd.OnStopped(RunStep::Target, end, "");
        return end;
    }
    // Nothing is written from a package that is not whole: a damaged one
    // would otherwise be applied up to its fault and leave a mix.
    if (!CheckWholePackage(*update)) {
        frontEnd.OnStopped(RunStep::Package, RunEnd::Failed, "");
        return RunEnd::Failed;
    }
    std::string changed;
    if (!CheckDeltaBases(*update, changed, end)) {
        frontEnd.OnStopped(RunStep::Bases, end, changed);
        return end;
    }
    // The last point at which stopping leaves this update's files unwritten; from here on a cancel
    // has to be undone by the apply.
    if (frontEnd.StopRequested())
        return RunEnd::Cancelled;
    frontEnd.OnApplyStarting(*update);
    PatchApplyResult result;
    end = ApplyChecked(*update, result, mode);
    // Called whatever end ApplyChecked returns, a success or a cancel as well as a failure, so it
    // pairs with OnApplyStarting and can close what that opened.
    frontEnd.OnApplyEnded(result);
    return end;
}
