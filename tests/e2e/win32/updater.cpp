/*
 * Starts the updater as a child process, keeps its process handle and finds its windows by process
 * id. A run started suspended waits for Resume, which Kill and the destructor also call. A process
 * still running when the object goes is photographed, reported as a failure and ended.
 */
#include "updater.h"

#include <gtest/gtest.h>

#include "capture.h"
#include "e2e.h"
#include "gui.h"

namespace {

constexpr const char* FOLDER_VARIABLE = "QNII_InstPath";

} // namespace

UpdaterRun::UpdaterRun(const UpdaterOptions& options)
{
    // The child inherits this process's environment, so the variable is set just before the start
    // and removed after it. Null removes it, which keeps a value from outside away from a run
    // without installPath.
    SetEnvironmentVariableA(FOLDER_VARIABLE, options.installPath ? options.installPath->c_str() : nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (options.showCommand) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = *options.showCommand;
    }
    std::string commandLine = "\"" + options.exe + "\"";
    if (!options.arguments.empty())
        commandLine += " " + options.arguments;
    PROCESS_INFORMATION info = {};
    const DWORD flags = options.suspended ? CREATE_SUSPENDED : 0;
    if (CreateProcessA(options.exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                       &startup, &info)) {
        process = info.hProcess;
        pid = info.dwProcessId;
        // Only a suspended run needs the thread handle later; Resume closes it.
        if (options.suspended)
            suspendedThread = info.hThread;
        else
            CloseHandle(info.hThread);
    } else {
        ADD_FAILURE() << "cannot start " << options.exe << " (error " << GetLastError() << ")";
    }
    SetEnvironmentVariableA(FOLDER_VARIABLE, nullptr);
}

UpdaterRun::~UpdaterRun()
{
    Resume();
    if (!process)
        return;
    if (Running()) {
        Shot("left-running");
        ADD_FAILURE() << "the updater was still running at the end of the scenario; ended";
        TerminateProcess(process, 99);
        WaitForSingleObject(process, WAIT_MS);
    }
    CloseHandle(process);
}

void UpdaterRun::Resume()
{
    if (!suspendedThread)
        return;
    // ResumeThread returns -1 on failure. The handle is cleared below, so a second call does
    // nothing.
    EXPECT_NE(ResumeThread(suspendedThread), static_cast<DWORD>(-1)) << "error " << GetLastError();
    CloseHandle(suspendedThread);
    suspendedThread = nullptr;
}

bool UpdaterRun::Running() const
{
    return process && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

HWND UpdaterRun::MainWindow()
{
    // Kept once found; a failed search is tried again at the next call.
    if (!main)
        main = WaitForTopWindow(pid, MAIN_TITLE, WAIT_MS, MAIN_CLASS_NAME);
    return main;
}

HWND UpdaterRun::WaitDialog(const std::string& caption, DWORD timeoutMs)
{
    return WaitForTopWindow(pid, caption, timeoutMs, DIALOG_CLASS);
}

HWND UpdaterRun::WaitMessageBox(DWORD timeoutMs)
{
    return WaitForTopWindow(pid, MESSAGE_CAPTION, timeoutMs, DIALOG_CLASS);
}

size_t UpdaterRun::CountDialogs(const std::string& caption) const
{
    return TopWindows(pid, caption, DIALOG_CLASS).size();
}

bool UpdaterRun::Kill()
{
    Resume();
    // TerminateProcess returns before the process is gone, hence the wait. WaitExit gives 99
    // afterwards.
    return process && TerminateProcess(process, 99) && WaitForSingleObject(process, WAIT_MS) == WAIT_OBJECT_0;
}

std::optional<DWORD> UpdaterRun::WaitExit(DWORD timeoutMs)
{
    if (!process || WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0)
        return std::nullopt;
    // Read only after the process has ended, so the code is never the "still active" value.
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
}

void UpdaterRun::Shot(const std::string& step)
{
    const std::string file = ArtifactFile(step);
    if (!Screenshot::TakeScreen().SavePng(file))
        ADD_FAILURE() << "screenshot " << file << " not saved";
}

void* UpdaterRun::PlaceText(const std::string& text)
{
    // The address is valid only inside the updater's process. One byte more holds the closing
    // zero: "abc" takes 4.
    void* remote = VirtualAllocEx(process, nullptr, text.size() + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    SIZE_T written = 0;
    if (!remote || !WriteProcessMemory(process, remote, text.c_str(), text.size() + 1, &written))
        return nullptr;
    return remote;
}

std::string MessageText(HWND box)
{
    return TextOf(GetDlgItem(box, 0xFFFF));
}

POINT CentredPosition(HWND owner, HWND dialog)
{
    RECT outer, inner;
    GetWindowRect(owner, &outer);
    GetWindowRect(dialog, &inner);
    // Each width is halved on its own. An owner 400 wide at left 100 and a dialog 201 wide give
    // 100 + 200 - 100 = 200; halving the difference would give 199, and WatchProgress compares
    // exactly.
    return {outer.left + (outer.right - outer.left) / 2 - (inner.right - inner.left) / 2,
            outer.top + (outer.bottom - outer.top) / 2 - (inner.bottom - inner.top) / 2};
}
