#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "patchapply.h"
#include "pathtext.h"
#include "tool.h"

namespace fs = std::filesystem;

namespace {

// Prints what the update does as it goes: the progress line, and what is
// short of a failure.
class ExtractObserver : public PatchUpdateObserver {
public:
    // The progress line counts up to `entries`.
    void Expect(std::size_t entries) { progress = std::make_unique<Progress>("writing", entries); }

    void OnStaging(const std::string& name) override
    {
        if (progress)
            progress->Step(FromPackage(name));
    }
    void OnWarning(PatchWarning what, const std::string& entryName, ULONG error) override
    {
        const std::string name = FromPackage(entryName);
        switch (what) {
        case PatchWarning::InfoNotSet:
            Complain("warning: " + name + ": its attributes and dates could not be set: " + SystemErrorText(error));
            break;
        case PatchWarning::OldCopyAtRestart:
            Complain("warning: " + name + ": its old copy is in use and is removed at the next restart");
            break;
        case PatchWarning::OldCopyLeft:
            Complain("warning: " + name + ": its old copy could not be removed (" + SystemErrorText(error)
                     + "); the next extract into this folder removes it");
            break;
        case PatchWarning::FolderLeft:
            Complain("warning: " + name + ": this folder, which the update left empty, could not be removed ("
                     + SystemErrorText(error) + "); remove it by hand if the product should not have it");
            break;
        case PatchWarning::JournalLeft:
            Complain("warning: the update's own folder could not be removed (" + SystemErrorText(error)
                     + "); the next extract into this folder removes it");
            break;
        }
    }

    void OnInPlace(const std::string& name, bool atRestart) override
    {
        if (atRestart)
            waiting.push_back({FromPackage(name), false});
    }
    void OnRemoved(const std::string& name, bool atRestart, bool) override
    {
        if (atRestart)
            waiting.push_back({FromPackage(name), true});
    }

    // The files that wait for the next restart, named as they are found.
    struct Waiting {
        std::string name;
        bool removal;
    };
    std::vector<Waiting> waiting;

private:
    std::unique_ptr<Progress> progress;
};

// Names a file that another program holds, which the next restart replaces
// or removes.
void SayWaits(const std::string& name, bool removal)
{
    Complain(name + ": in use; it is " + (removal ? "removed" : "replaced") + " at the next restart");
}

// A package and a folder given the other way round.
bool LookSwapped(const std::string& packageName, const std::string& folder)
{
    std::error_code error;
    return fs::is_directory(PathOfSystemText(packageName), error) && OpensAsPackage(folder);
}

// The folder the package applies to. With the target check it must be
// there: a missing one is a mistyped or unmounted installation. Without
// it, a new folder is made, since a package may also be unpacked anew.
int UseFolder(const std::string& folder, bool check)
{
    std::error_code error;
    const fs::path path = PathOfSystemText(folder);
    const fs::file_status status = fs::status(path, error);
    if (fs::is_directory(status))
        return EXIT_OK;
    if (status.type() == fs::file_type::not_found) {
        if (check) {
            Complain(folder + ": no such folder; give the product's folder, the one that holds the installation "
                              "to update (--no-check unpacks a package into a new folder)");
            return EXIT_ERROR;
        }
        fs::create_directories(path, error);
        if (!error)
            return EXIT_OK;
        Complain(folder + ": the folder cannot be made: " + error.message());
        return EXIT_ERROR;
    }
    if (error)
        Complain(folder + ": cannot be reached: " + error.message() + "; give the product's folder");
    else
        Complain(folder + ": not a folder; give the product's folder, the one that holds the installation to update");
    return EXIT_ERROR;
}

// Before anything else: what an interrupted update of the folder left.
int Recover(PatchUpdate& update, const std::string& folder, bool dryRun)
{
    const PatchRecovery recovery = dryRun ? update.Inspect() : update.Recover();
    switch (recovery.kind) {
    case PatchRecoveryKind::Nothing:
        break;
    case PatchRecoveryKind::Needed:
        Complain(folder + ": an interrupted update waits to be finished or undone, which check does not do: run "
                          "extract, then check again; nothing was written");
        return EXIT_NOT_WRITTEN;
    case PatchRecoveryKind::Undone:
        std::printf("%s: an interrupted update was undone first (%zu files put back as they were)\n",
                    folder.c_str(), recovery.files);
        break;
    case PatchRecoveryKind::Finished:
        std::printf("%s: an interrupted update was finished first (its %zu files were in place)\n",
                    folder.c_str(), recovery.files);
        break;
    case PatchRecoveryKind::Busy:
        Complain(folder + ": another update of this folder is running; nothing was written");
        return EXIT_NOT_WRITTEN;
    case PatchRecoveryKind::Failed:
        Complain(folder + ": an interrupted update could not be undone: " + FromPackage(recovery.file) + ": "
                 + SystemErrorText(recovery.error) + "; nothing was written, run the extract again");
        return EXIT_NOT_WRITTEN;
    case PatchRecoveryKind::Refused:
        Complain(recovery.file + ": not acted on: " + recovery.reason
                 + "; it was left as it is and nothing was written (remove it once you know who made it)");
        return EXIT_NOT_WRITTEN;
    }
    for (const std::string& name : recovery.unknownStaging)
        Complain(name + ": a staging file of an earlier run, which ended early or waits for a restart-time "
                        "replacement; left in place");
    return EXIT_OK;
}

// The target check, with a message that says which of its failures it was;
// a folder that already holds every file of the package is up to date.
int CheckTarget(PatchUpdate& update, PatchFileReader& reader, const std::string& folder,
                PatchUpdate::UpToDate& upToDate)
{
    upToDate = PatchUpdate::UpToDate::No;
    ULONG crc = 0;
    const std::string target = FromPackage(reader.QueryTargetName(nullptr));
    switch (update.CheckTarget(crc)) {
    case PatchTargetVerdict::Accepted:
        return EXIT_OK;
    case PatchTargetVerdict::NoTarget:
        Complain("the package names no target file: apply it with --no-check");
        return EXIT_WRONG_TARGET;
    case PatchTargetVerdict::Missing:
        Complain("target " + target + " is missing: this is not the product's folder");
        return EXIT_WRONG_TARGET;
    case PatchTargetVerdict::Damaged:
        Complain("the package's target name reaches outside the folder: " + target);
        return EXIT_DAMAGED;
    case PatchTargetVerdict::Unreadable:
        Complain("target " + target + " cannot be read: " + update.QueryTargetStatus().path + ": "
                 + SystemErrorText(update.QueryTargetStatus().code));
        return EXIT_WRONG_TARGET;
    case PatchTargetVerdict::Refused:
        break;
    }
    switch (update.IsUpToDate()) {
    case PatchUpdate::UpToDate::Yes:
        std::printf("%s is already up to date: it holds every file of the package; nothing was written\n",
                    folder.c_str());
        upToDate = PatchUpdate::UpToDate::Yes;
        return EXIT_OK;
    case PatchUpdate::UpToDate::AfterRestart:
        std::printf("%s is already up to date once the files that wait for the next restart are in place; "
                    "nothing was written\n",
                    folder.c_str());
        upToDate = PatchUpdate::UpToDate::AfterRestart;
        return EXIT_OK;
    case PatchUpdate::UpToDate::Partly:
        std::printf("%s is partly updated: its target %s is the version this update installs, but not every file "
                    "of it is in place; the update completes it\n",
                    folder.c_str(), target.c_str());
        return EXIT_OK;
    case PatchUpdate::UpToDate::No:
        break;
    }
    if (update.QueryUpToDateStatus().Failed()) {
        Complain(update.QueryUpToDateStatus().path + ": cannot be read: "
                 + SystemErrorText(update.QueryUpToDateStatus().code) + "; nothing was written");
        return EXIT_NOT_WRITTEN;
    }
    std::string accepted;
    for (ULONG value : reader.QueryChecksumValues())
        accepted += (accepted.empty() ? "" : ", ") + HexText(value);
    Complain("target " + target + " is a version this update does not accept (CRC-32 " + HexText(crc)
             + "; it accepts " + accepted + "): update the product to one of them first");
    return EXIT_WRONG_TARGET;
}

// Each delta's file as the delta was made from it, or as it makes it.
int CheckBases(PatchUpdate& update)
{
    const PatchUpdate::BaseCheck check = update.CheckBases();
    const std::string file = FromPackage(check.file);
    switch (check.verdict) {
    case PatchUpdate::BaseVerdict::Sound:
        for (const PatchUpdate::PlannedEntry& entry : update.QueryPlan())
            if (entry.inPlace)
                std::printf("%s: holds this update's version already; left as it is\n",
                            FromPackage(entry.name).c_str());
        return EXIT_OK;
    case PatchUpdate::BaseVerdict::Missing:
        Complain(file + ": missing, and this update changes it by a delta; nothing was written (reinstall the "
                        "product, then extract again)");
        return EXIT_WRONG_TARGET;
    case PatchUpdate::BaseVerdict::Modified:
        Complain(file + ": holds " + std::to_string(check.foundSize) + " bytes, CRC-32 " + HexText(check.foundCrc)
                 + "; this update's delta was made from " + std::to_string(check.baseSize) + " bytes, CRC-32 "
                 + HexText(check.baseCrc) + ", and makes " + std::to_string(check.newSize) + " bytes, CRC-32 "
                 + HexText(check.newCrc) + ": it has been changed; nothing was written (put the product's own file "
                                           "back, then extract again)");
        return EXIT_WRONG_TARGET;
    case PatchUpdate::BaseVerdict::Unreadable:
        Complain(check.status.path + ": cannot be read: " + SystemErrorText(check.status.code)
                 + "; nothing was written");
        return EXIT_NOT_WRITTEN;
    }
    return EXIT_OK;
}

// Why an apply changed nothing; its exit code.
int ReportFailure(const PatchApplyResult& result, const std::string& package, const std::string& folder)
{
    if (result.end == PatchApplyEnd::NotUndone) {
        Complain(FromPackage(result.file) + ": could not be written: " + SystemErrorText(result.error));
        Complain(FromPackage(result.undoFile) + ": could not be put back: " + SystemErrorText(result.undoError)
                 + "; run the extract again to finish undoing the update");
        return EXIT_NOT_WRITTEN;
    }
    const std::string unchanged = "; the update was not applied, " + folder + " is unchanged";
    switch (result.failure) {
    case PatchFailure::Package:
        Complain(package + ": damaged" + (result.file.empty() ? "" : " in entry " + FromPackage(result.file)) + ": "
                 + FromPackage(result.fault) + unchanged);
        return EXIT_DAMAGED;
    case PatchFailure::Space:
        Complain(folder + ": not enough space on the disk: the update needs " + std::to_string(result.needed)
                 + " bytes, " + std::to_string(result.available) + " are free; nothing was written");
        return EXIT_NOT_WRITTEN;
    case PatchFailure::Busy:
        Complain(folder + ": another update of this folder is running; nothing was written");
        return EXIT_NOT_WRITTEN;
    case PatchFailure::Journal:
        Complain(folder + ": the update's journal cannot be written: " + SystemErrorText(result.error)
                 + unchanged);
        return EXIT_NOT_WRITTEN;
    case PatchFailure::Base:
        Complain(FromPackage(result.file) + ": not the file this update's delta was made from (missing or changed); nothing was written");
        return EXIT_WRONG_TARGET;
    case PatchFailure::Link:
        Complain(result.status.path + ": a link (or reparse point), which the update never follows below the "
                 "product's folder: put the file or folder itself there" + unchanged);
        return EXIT_NOT_WRITTEN;
    case PatchFailure::Alias:
        Complain(FromPackage(result.file) + ": the folder holds it under another name, " + result.alias
                 + " (a short alias reaches it): rename it to its long name" + unchanged);
        return EXIT_NOT_WRITTEN;
    case PatchFailure::Workspace:
        Complain(result.status.path + ": the update's own folder is not its own: " + result.fault
                 + "; it was left as it is" + unchanged);
        return EXIT_NOT_WRITTEN;
    case PatchFailure::Pending:
        Complain(folder + ": files an earlier update scheduled for the next restart still wait for it ("
                 + FromPackage(result.file) + " among them): restart first, then extract again" + unchanged);
        return EXIT_NOT_WRITTEN;
    case PatchFailure::File:
    case PatchFailure::None:
        break;
    }
    const std::string what = !result.file.empty() ? FromPackage(result.file)
                             : result.status.path.empty() ? folder
                                                          : result.status.path;
    Complain(what + ": could not be written: "
             + SystemErrorText(result.error) + unchanged);
    return EXIT_NOT_WRITTEN;
}

} // namespace

namespace {

// extract, or (dryRun) check: the same steps, the check's with Inspect and
// CheckApply in place of Recover and Apply, so that nothing is written.
int ApplyOrCheck(const Args& args, bool dryRun)
{
    const std::string command = dryRun ? "check" : "extract";
    bool check = true;
    std::vector<std::string> operands;
    for (const std::string& a : args) {
        if (a == "--no-check" && !dryRun)
            check = false;
        else if (!a.empty() && a[0] == '-')
            return UsageError(command + ": unknown option " + a);
        else
            operands.push_back(a);
    }
    if (operands.size() != 2)
        return UsageError(command + ": name a package and a folder");
    const std::string& packageName = operands[0];
    const std::string& folder = operands[1];

    if (LookSwapped(packageName, folder))
        return UsageError(command + ": " + packageName + " is a folder and " + folder
                          + " a package: the two appear swapped; the order is "
                          + (dryRun ? "check PKG DIR" : "extract [--no-check] PKG DIR"));
    if (int code = UseFolder(folder, check))
        return code;

    OpenedPackage opened;
    if (int code = OpenPackage(packageName, opened))
        return code;
    PatchFileReader& reader = *opened.reader;

    ExtractObserver observer;
    PatchUpdate update(reader, folder, observer);
    if (int code = Recover(update, folder, dryRun))
        return code;

    // Nothing is written unless the whole package is sound.
    const PatchWalkResult walk = update.Check();
    if (!walk.sound) {
        Complain(packageName + ": damaged at offset " + std::to_string(walk.faultOffset) + ": "
                 + FromPackage(walk.fault) + "; nothing was written");
        return EXIT_DAMAGED;
    }
    if (check) {
        PatchUpdate::UpToDate upToDate = PatchUpdate::UpToDate::No;
        if (int code = CheckTarget(update, reader, folder, upToDate))
            return code;
        if (upToDate == PatchUpdate::UpToDate::Yes)
            return EXIT_OK;
        if (upToDate == PatchUpdate::UpToDate::AfterRestart) {
            for (const JournalEntry& entry : update.QueryWaiting())
                SayWaits(FromPackage(entry.target), entry.kind == JournalKind::Removal);
            return EXIT_RESTART;
        }
        if (int code = CheckBases(update))
            return code;
    }

    std::size_t written = 0;
    for (const PatchUpdate::PlannedEntry& entry : update.QueryPlan())
        written += entry.inPlace ? 0 : 1;
    if (dryRun) {
        const PatchApplyResult result = update.CheckApply();
        if (result.end != PatchApplyEnd::Applied)
            return ReportFailure(result, packageName, folder);
        std::printf("%s: the update would write %zu entries%s; nothing was written\n", folder.c_str(), written,
                    result.restartNeeded ? ", files in use replaced at the next restart" : "");
        return result.restartNeeded ? EXIT_RESTART : EXIT_OK;
    }
    observer.Expect(update.QueryPlan().size());
    const PatchApplyResult result = update.Apply();
    if (result.end != PatchApplyEnd::Applied)
        return ReportFailure(result, packageName, folder);
    std::printf("%zu entries written into %s\n", written, folder.c_str());
    if (!result.restartNeeded)
        return EXIT_OK;
    for (const ExtractObserver::Waiting& file : observer.waiting)
        SayWaits(file.name, file.removal);
    std::printf("files in use are replaced at the next restart\n");
    return EXIT_RESTART;
}

} // namespace

// patchtool extract [--no-check] PKG DIR
int RunExtract(const Args& args)
{
    return ApplyOrCheck(args, false);
}

// patchtool check PKG DIR
int RunCheck(const Args& args)
{
    return ApplyOrCheck(args, true);
}
