#include "wizard.h"

#include <string>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bcllib.h"
#include "folder.h"
#include "logplace.h"
#include "patch_dlg.h"
#include "mainwnd.h"
#include "updatelog.h"

namespace {

const CHAR STATUS_APPLYING[] = TEXT_APPLYING;
// The Progress dialog's bar moves at most about 30 times a second: a request
// per chunk would slow the apply.
constexpr DWORD PROGRESS_INTERVAL_MS = 33;

LRESULT Ask(const WizardWork& work, UINT request, WPARAM wParam = 0, LPARAM lParam = 0)
{
    return SendMessageA(work.mainWindow, request, wParam, lParam);
}

LRESULT ShowText(const WizardWork& work, UINT textId, UINT flags)
{
    return Ask(work, UM_MESSAGE, textId, flags);
}

void ShowDamagedPackage(const WizardWork& work)
{
    ShowText(work, IDS_DAMAGED_PACKAGE, MB_OK | MB_ICONSTOP);
}

// The update's log, and its Progress dialog: the file being written and the
// part of the package's plain bytes written so far, after a chunk once
// PROGRESS_INTERVAL_MS have passed since the last request, and after the
// last chunk of the package always. Closing the main window stops the
// update between two files, before anything is changed.
class WizardUpdate : public LoggedUpdate {
public:
    explicit WizardUpdate(const WizardWork& work) : work(work), lastSent(GetTickCount()) {}

    void Expect(std::uint64_t plainBytes) { total = plainBytes; }

    void OnStaging(const std::string& name) override
    {
        std::strncpy(current, name.c_str(), sizeof current - 1);
        Ask(work, UM_PROGRESS_FILE, reinterpret_cast<WPARAM>(current));
    }

    void OnStaged(std::uint32_t plainBytes) override
    {
        done += plainBytes;
        const DWORD now = GetTickCount();
        if (done < total && now - lastSent < PROGRESS_INTERVAL_MS)
            return;
        const WPARAM part = done < total ? static_cast<WPARAM>(done * PROGRESS_FULL / total) : PROGRESS_FULL;
        if (part == sent)
            return;
        Ask(work, UM_PROGRESS_BYTES, part);
        sent = part;
        lastSent = now;
    }

    bool StopRequested() override { return work.stop.IsRequested(); }

private:
    const WizardWork& work;
    CHAR current[NAME_FIELD_SIZE] = {};
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    WPARAM sent = 0;
    DWORD lastSent;
};

// A number in decimal digits (no printf engine in the updater).
std::string DecimalText(std::uint64_t value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<CHAR>('0' + value % 10));
        value /= 10;
    } while (value);
    return digits;
}

// "%1" and "%2" of a text of the string table replaced by two texts.
void FormatText(BCL_SharedLib& strings, UINT textId, const std::string& first, const std::string& second, CHAR* text,
                int size)
{
    CHAR pattern[PAINTED_TEXT_SIZE] = {};
    if (!strings.QueryString(textId, pattern, sizeof pattern))
        pattern[0] = '\0';
    int length = 0;
    auto put = [&](char c) {
        if (length < size - 1)
            text[length++] = c;
    };
    for (const CHAR* p = pattern; *p; ++p) {
        if (p[0] == '%' && (p[1] == '1' || p[1] == '2')) {
            for (CHAR c : p[1] == '1' ? first : second)
                put(c);
            ++p;
        } else {
            put(*p);
        }
    }
    text[length] = '\0';
}

// The file a delta applies to is not the one it was made from.
void ShowBaseChanged(const WizardWork& work, const std::string& file)
{
    CHAR text[PAINTED_TEXT_SIZE + NAME_FIELD_SIZE]; // room for the longest name
    FormatText(work.strings, IDS_BASE_CHANGED, file, "", text, sizeof text);
    Ask(work, UM_MESSAGE_TEXT, reinterpret_cast<WPARAM>(text), MB_OK | MB_ICONEXCLAMATION);
}

// A text of the string table with "%1" and "%2" replaced, of any length.
std::string FormattedText(BCL_SharedLib& strings, UINT textId, const std::string& first,
                          const std::string& second = "")
{
    std::string text(PAINTED_TEXT_SIZE + first.size() + second.size(), '\0');
    FormatText(strings, textId, first, second, text.data(), static_cast<int>(text.size()));
    text.resize(std::strlen(text.c_str()));
    return text;
}

// A text of the log (UTF-8) in the system's code page, as message boxes take it.
std::string SystemTextOfLog(const std::string& utf8)
{
    const int count = static_cast<int>(utf8.size());
    std::vector<WCHAR> wide(utf8.size() + 1);
    const int wideCount = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), count, wide.data(), count);
    std::string text(static_cast<std::size_t>(wideCount) * 2, '\0');
    const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), wideCount, text.data(),
                                           static_cast<int>(text.size()), nullptr, nullptr);
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return text;
}

// Which file could not be written and why: the Current file field shows it
// (the last one staged may be another), and so does the message, after the
// system's own first paragraph. The reason is the log's (its "Not written"
// line): the system's text for the error, or the link or alias that stopped it.
void ShowFileFailed(const WizardWork& work, const PatchApplyResult& result)
{
    const std::string& file = result.file.empty() ? result.status.path : result.file;
    std::string reason;
    if (result.failure == PatchFailure::Link)
        reason = FormattedText(work.strings, IDS_REASON_LINK, "\"" + result.status.path + "\"");
    else if (result.failure == PatchFailure::Alias)
        reason = FormattedText(work.strings, IDS_REASON_ALIAS, "\"" + result.alias + "\"");
    else
        reason = SystemTextOfLog(LogText({SystemErrorText(result.error)}));
    if (!file.empty())
        Ask(work, UM_PROGRESS_FILE, reinterpret_cast<WPARAM>(file.c_str()));
    const std::string text = file.empty() ? FormattedText(work.strings, IDS_FILE_FAILED_UNNAMED, reason)
                                          : FormattedText(work.strings, IDS_FILE_FAILED_NAMED, file, reason);
    Ask(work, UM_MESSAGE_TEXT, reinterpret_cast<WPARAM>(text.c_str()), MB_OK);
}

// Tells the user why the update was not applied; nothing has changed
// unless it could not all be put back.
void ShowNotApplied(const WizardWork& work, const PatchApplyResult& result)
{
    if (result.end == PatchApplyEnd::Cancelled)
        return;
    switch (result.failure) {
    case PatchFailure::Space: {
        constexpr std::uint64_t MB = 1024 * 1024;
        CHAR text[PAINTED_TEXT_SIZE];
        FormatText(work.strings, IDS_NO_SPACE, DecimalText((result.needed + MB - 1) / MB), DecimalText(result.available / MB), text,
                   sizeof text);
        Ask(work, UM_MESSAGE_TEXT, reinterpret_cast<WPARAM>(text), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    case PatchFailure::Base:
        ShowBaseChanged(work, result.file);
        return;
    case PatchFailure::Package:
        ShowDamagedPackage(work);
        return;
    case PatchFailure::Busy:
        ShowText(work, IDS_ALREADY_RUNNING, MB_OK | MB_ICONEXCLAMATION);
        return;
    case PatchFailure::File:
    case PatchFailure::Link:
    case PatchFailure::Alias:
    case PatchFailure::Journal:
    case PatchFailure::Workspace:
    case PatchFailure::Pending:
    case PatchFailure::None:
        break;
    }
    if (result.failure == PatchFailure::File || result.failure == PatchFailure::Link
        || result.failure == PatchFailure::Alias)
        ShowFileFailed(work, result);
    ShowText(work, result.end == PatchApplyEnd::NotUndone ? IDS_NOT_UNDONE : IDS_NOT_APPLIED,
             MB_OK | MB_ICONEXCLAMATION);
}

// Tells the user the update is complete; true when the user accepted the
// restart it needs.
bool FinishWizard(const WizardWork& work, bool restartNeeded)
{
    Ask(work, UM_COMPLETE);
    if (!restartNeeded)
        return false;
    const bool accepted = ShowText(work, IDS_REBOOT, MB_YESNO) == IDYES;
    g_log.Write(accepted ? "Restart: accepted, the system is restarted"
                         : "Restart: declined, the files in use are replaced at the next restart");
    return accepted;
}

} // namespace

void WatchedLog::Watch(const CHAR* file)
{
    const DWORD length = GetFullPathNameA(file, sizeof path, path, nullptr);
    if (length == 0 || length >= sizeof path)
        path[0] = '\0';
    g_log.Hold();
}

void WatchedLog::Open(PatchUpdate* update)
{
    if (!g_log.IsHolding())
        return;
    // A log in a file of the update would change a product file, and be
    // held by this program while the update replaces it: it is left out,
    // nothing written, as is one that cannot be opened.
    LogPlace place;
    if (!path[0] || !place.Resolve(path) || (update && LogNamesProductFile(place, ".", *update))
        || !g_log.Open(place))
        g_log.Discard();
}

namespace {

// Asks for the folder until one can be entered; false when the user leaves.
bool SelectInstallFolder(const WizardWork& work)
{
    CHAR folder[FOLDER_BUFFER_SIZE] = {};
    if (work.offeredFolder && work.offeredFolder[0])
        std::strncpy(folder, work.offeredFolder, sizeof folder - 1);
    else
        LookupInstallFolder(folder);
    for (;;) {
        if (!Ask(work, UM_ASK_FOLDER, reinterpret_cast<WPARAM>(folder)))
            return false;
        // Everything that follows works relative to this folder.
        if (EnterFolder(folder))
            return true;
        if (ShowText(work, IDS_BAD_FOLDER, MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
            return false;
    }
}

// The wizard's part of the steps: the Welcome and Installation Folder
// dialogs, a message for each step that ends the run, and the Progress
// dialog of the apply. The user may stop the run before each dialog and
// before the apply.
class WizardFrontEnd : public RunFrontEnd {
public:
    explicit WizardFrontEnd(const WizardWork& work) : work(work), progress(work) {}

    // The observer of the run's update, which shows its progress.
    PatchUpdateObserver& Progress() { return progress; }

    bool EnterProductFolder(PatchUpdate& update, RunEnd& end) override
    {
        end = RunEnd::Cancelled;
        if (StopRequested() || !Ask(work, UM_WELCOME) || StopRequested() || !SelectInstallFolder(work)
            || StopRequested())
            return false;
        work.log.Open(&update);
        return true;
    }

    void OnStopped(RunStep step, RunEnd end, const std::string& file) override
    {
        switch (step) {
        case RunStep::Package:
            break;
        case RunStep::Recovery:
            ShowText(work,
                     end == RunEnd::AlreadyRunning ? IDS_ALREADY_RUNNING
                     : end == RunEnd::NotUndone    ? IDS_NOT_UNDONE
                                                   : IDS_NOT_APPLIED,
                     MB_OK | MB_ICONEXCLAMATION);
            return;
        case RunStep::Target:
            if (end == RunEnd::NotApplicable)
                ShowText(work, IDS_WRONG_VERSION, MB_OK | MB_ICONEXCLAMATION);
            else if (end == RunEnd::UpToDate || end == RunEnd::UpToDateRestart)
                ShowText(work, IDS_UP_TO_DATE, MB_OK | MB_ICONINFORMATION);
            else
                break; // damaged, or its main file cannot be read
            return;
        case RunStep::Bases:
            if (end == RunEnd::NotApplicable)
                ShowBaseChanged(work, file);
            else
                ShowText(work, IDS_FILE_FAILED, MB_OK);
            return;
        }
        ShowDamagedPackage(work);
    }

    bool StopRequested() override { return work.stop.IsRequested(); }

    void OnApplyStarting(PatchUpdate& update) override
    {
        std::uint64_t plainBytes = 0;
        for (const PatchUpdate::PlannedEntry& entry : update.QueryPlan())
            plainBytes += entry.size;
        progress.Expect(plainBytes);
        Ask(work, UM_PROGRESS_START, reinterpret_cast<WPARAM>(STATUS_APPLYING));
    }

    void OnApplyEnded(const PatchApplyResult& result) override
    {
        if (result.end != PatchApplyEnd::Applied)
            ShowNotApplied(work, result);
    }

private:
    const WizardWork& work;
    WizardUpdate progress;
};

// The steps over one update, which ends with them: before the main window
// is told the wizard has finished.
RunEnd RunWizardSteps(WizardFrontEnd& frontEnd, PatchFileReader* package)
{
    std::unique_ptr<PatchUpdate> update;
    if (package)
        update = std::make_unique<PatchUpdate>(*package, "", frontEnd.Progress());
    return RunUpdateSteps(package, update.get(), frontEnd, RunMode::Update);
}

} // namespace

void RestartSystem()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token))
        return;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    const BOOL enabled = LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid)
                         && AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    CloseHandle(token);
    if (enabled)
        ExitWindowsEx(EWX_REBOOT, 0);
}

unsigned __stdcall UpdateWizard(void* argument)
{
    const WizardWork& work = *static_cast<const WizardWork*>(argument);
    WizardFrontEnd frontEnd(work);
    RunEnd end = RunWizardSteps(frontEnd, work.package);
    // Once the update is applied there is nothing left to stop: the user is
    // told it is complete (and asked about the restart).
    bool restartAccepted = false;
    if (end == RunEnd::Updated || end == RunEnd::RestartNeeded)
        restartAccepted = FinishWizard(work, end == RunEnd::RestartNeeded);
    // The wizard asks for a restart only after an apply of its own.
    if (end == RunEnd::UpToDateRestart)
        end = RunEnd::UpToDate;
    Ask(work, UM_FINISH, static_cast<WPARAM>(end), restartAccepted ? 1 : 0);
    return 0;
}
