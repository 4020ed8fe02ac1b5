#include "wizard.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "folder.h"
#include "patch_dlg.h"
#include "patchres.h"
#include "updatelog.h"

INT g_restartNeeded = 0;
INT g_restartAccepted = 0;
INT g_packageDamaged = 0;
RunEnd g_wizardEnd = RunEnd::Cancelled;

namespace {

std::atomic<INT> g_cancelRequested{0};
// The folder /D= gave, offered instead of the one the system knows.
CHAR g_givenFolder[FOLDER_BUFFER_SIZE] = {};
// Entries ApplyPackage could not write.
ULONG g_entriesFailed = 0;

enum WizardState {
    StateWelcome = 0,
    StateFolder = 1,
    StateCheck = 2,
    StateApply = 3,
    StateEnd = 4,
    StateFinish = 5,
};

const CHAR STATUS_APPLYING[] = TEXT_APPLYING;
// The Progress dialog's bar moves at most about 30 times a second: a request
// per chunk would slow the apply.
constexpr DWORD PROGRESS_INTERVAL_MS = 33;

LRESULT Ask(HWND mainWindow, UINT request, WPARAM wParam = 0, LPARAM lParam = 0)
{
    return SendMessageA(mainWindow, request, wParam, lParam);
}

LRESULT ShowText(HWND mainWindow, UINT textId, UINT flags)
{
    return Ask(mainWindow, UM_MESSAGE, textId, flags);
}

void ShowDamagedPackage(HWND mainWindow)
{
    ShowText(mainWindow, IDS_DAMAGED_PACKAGE, MB_OK | MB_ICONSTOP);
}

// The plain bytes of every entry, as the check before Progress finds them.
class PlainBytesCount : public PatchWalkVisitor {
public:
    const char* OnEntry(const CHAR*, const EntryRecord&, std::uint64_t) override { return nullptr; }
    void OnChunk(const ChunkHeader& chunk) override { total += chunk.plainLength; }
    std::uint64_t total = 0;
};

// Tells the main window which part of the package's plain bytes has been
// written: after a chunk once PROGRESS_INTERVAL_MS have passed since the
// last request, and after the last chunk of the package always.
class ProgressReport : public PatchExtractObserver {
public:
    ProgressReport(HWND mainWindow, std::uint64_t total)
        : mainWindow(mainWindow), total(total), lastSent(GetTickCount())
    {
    }

    void OnChunkDone(std::uint32_t plainBytes) override
    {
        done += plainBytes;
        const DWORD now = GetTickCount();
        if (done < total && now - lastSent < PROGRESS_INTERVAL_MS)
            return;
        const WPARAM part = done < total ? static_cast<WPARAM>(done * PROGRESS_FULL / total) : PROGRESS_FULL;
        if (part == sent)
            return;
        Ask(mainWindow, UM_PROGRESS_BYTES, part);
        sent = part;
        lastSent = now;
    }

private:
    HWND mainWindow;
    std::uint64_t total;
    std::uint64_t done = 0;
    WPARAM sent = 0;
    DWORD lastSent;
};

void FinishWizard(HWND mainWindow)
{
    g_wizardEnd = g_entriesFailed ? RunEnd::Failed : g_restartNeeded ? RunEnd::RestartNeeded : RunEnd::Updated;
    Ask(mainWindow, UM_COMPLETE);
    if (g_restartNeeded) {
        g_restartAccepted = ShowText(mainWindow, IDS_REBOOT, MB_YESNO) == IDYES ? 1 : 0;
        g_log.Write(g_restartAccepted ? "Restart: accepted, the system is restarted"
                                      : "Restart: declined, the files in use are replaced at the next restart");
    }
}

} // namespace

void RequestWizardCancel()
{
    g_cancelRequested = 1;
}

INT WizardCancelRequested()
{
    return g_cancelRequested;
}

void OfferFolder(const CHAR* folder)
{
    std::strncpy(g_givenFolder, folder, sizeof g_givenFolder - 1);
}

INT SelectInstallFolder(HWND mainWindow)
{
    CHAR folder[FOLDER_BUFFER_SIZE];
    if (g_givenFolder[0])
        std::strcpy(folder, g_givenFolder);
    else
        LookupInstallFolder(folder);
    for (;;) {
        if (!Ask(mainWindow, UM_ASK_FOLDER, reinterpret_cast<WPARAM>(folder)))
            return 0;
        // Everything that follows works relative to this folder.
        if (EnterFolder(folder))
            return 1;
        if (ShowText(mainWindow, IDS_BAD_FOLDER, MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
            return 0;
    }
}

INT CheckTargetVersion(HWND mainWindow)
{
    std::unique_ptr<PatchFileReader> reader = OpenPackage();
    if (!reader) {
        g_wizardEnd = RunEnd::Failed;
        ShowDamagedPackage(mainWindow);
        return 0;
    }
    switch (CheckInstalledTarget(*reader)) {
    case TargetVerdict::Accepted:
        return 1;
    case TargetVerdict::Refused:
        g_wizardEnd = RunEnd::NotApplicable;
        ShowText(mainWindow, IDS_WRONG_VERSION, MB_OK | MB_ICONEXCLAMATION);
        return 0;
    case TargetVerdict::Damaged:
        break;
    }
    g_wizardEnd = RunEnd::Failed;
    ShowDamagedPackage(mainWindow);
    return 0;
}

INT ApplyPackage(HWND mainWindow)
{
    std::unique_ptr<PatchFileReader> reader = OpenPackage();
    // Nothing is written from a package that is not whole: a damaged one
    // would otherwise be applied up to its fault and leave a mix.
    PlainBytesCount plainBytes;
    if (!reader || !CheckWholePackage(*reader, &plainBytes)) {
        g_wizardEnd = RunEnd::Failed;
        ShowDamagedPackage(mainWindow);
        return 0;
    }
    Ask(mainWindow, UM_PROGRESS_START, reinterpret_cast<WPARAM>(STATUS_APPLYING));
    ProgressReport report(mainWindow, plainBytes.total);
    reader->SetExtractObserver(&report);
    INT cancelled = 0;
    CHAR name[NAME_FIELD_SIZE];
    for (CHAR* entry = reader->FirstEntry(name); entry; entry = reader->NextEntry(name)) {
        if (WizardCancelRequested()) {
            cancelled = 1;
            break;
        }
        Ask(mainWindow, UM_PROGRESS_FILE, reinterpret_cast<WPARAM>(name));
        if (WriteEntry(*reader, name) == EntryResult::Failed) {
            ++g_entriesFailed;
            ShowText(mainWindow, IDS_FILE_FAILED, MB_OK);
        }
    }
    g_restartNeeded = reader->QueryRestartNeeded();
    return !cancelled;
}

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
    HWND mainWindow = static_cast<HWND>(argument);
    int state = StateWelcome;
    // A program whose package cannot be opened says so at once rather than
    // after the user has walked through the first dialogs.
    if (g_packageDamaged) {
        LogUnreadablePackage();
        g_wizardEnd = RunEnd::Failed;
        ShowDamagedPackage(mainWindow);
        state = StateEnd;
    }
    INT done = 0;
    while (!done) {
        if (WizardCancelRequested()) {
            g_wizardEnd = RunEnd::Cancelled;
            state = StateEnd;
        }
        switch (state) {
        case StateWelcome:
            state = Ask(mainWindow, UM_WELCOME) ? StateFolder : StateEnd;
            break;
        case StateFolder:
            state = SelectInstallFolder(mainWindow) ? StateCheck : StateEnd;
            break;
        case StateCheck:
            state = CheckTargetVersion(mainWindow) ? StateApply : StateEnd;
            break;
        case StateApply:
            state = ApplyPackage(mainWindow) ? StateFinish : StateEnd;
            break;
        case StateFinish:
            FinishWizard(mainWindow);
            done = 1;
            break;
        case StateEnd:
        default:
            done = 1;
            break;
        }
    }
    Ask(mainWindow, UM_FINISH);
    return 0;
}
