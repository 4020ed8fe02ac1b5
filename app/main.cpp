// Entry point of the updater: reads the command line, then either runs
// silent mode or prepares the painted texts, shows the main window, starts
// the wizard's worker and runs the message loop.
#include <process.h>

#include <cstring>
#include <memory>

#include <windows.h>

#include "bcllib.h"
#include "bclsys.h"
#include "cmdline.h"
#include "dllsearch.h"
#include "mainwnd.h"
#include "patch_dlg.h"
#include "silent.h"
#include "steps.h"
#include "updatelock.h"
#include "updatelog.h"
#include "wizard.h"

namespace {

constexpr const CHAR* BANNER_TEXT = "Veltrix Software Update";
constexpr const CHAR* NOTICE_TEXT = "Copyright (c) Veltrix Software. All rights reserved.";
constexpr unsigned WORKER_STACK_SIZE = 0x8000;
// The worker's last act is the request that ends the loop.
constexpr DWORD WORKER_END_WAIT_MS = 10000;

// Copies the package description, cut to what the painted text holds.
// A package that cannot be read leaves it empty and is reported by the
// wizard.
void ReadPaintedDescription(PatchFileReader* package, PaintedTexts& texts)
{
    CHAR description[DESCRIPTION_FIELD_SIZE];
    ReadPackageDescription(package, description);
    std::strncpy(texts.description, description, sizeof texts.description - 1);
    texts.description[sizeof texts.description - 1] = '\0';
}

// A command line that is not understood may come from a script that meant
// /S: nothing is shown in either mode, and the refusal is logged where the
// line names a log.
int RefuseCommandLine(const CommandLine& line)
{
    const int exitCode = ExitCodeOf(RunEnd::BadCommandLine);
    LogPlace place;
    if (line.logFile && place.Resolve(line.logFile->c_str()) && g_log.Open(place)) {
        g_log.Write({"Start: program ", Quoted(ProgramPath()), ", command line refused: ",
                     SystemText(line.error.c_str())});
        LogEnd(RunEnd::BadCommandLine, exitCode);
    }
    return exitCode;
}

// A second wizard says so and ends, before its main window is made.
void ShowAlreadyRunning(BCL_SharedLib& strings)
{
    CHAR text[PAINTED_TEXT_SIZE] = {};
    if (!strings.QueryString(IDS_ALREADY_RUNNING, text, sizeof text))
        text[0] = '\0';
    MessageBoxExA(nullptr, text, MESSAGE_CAPTION, MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND, 0);
}

// The show command with its two low bits set makes the usual SW_SHOWNORMAL
// a maximized window; SW_SHOWDEFAULT (a start from a command prompt or a
// script) and the others that would become SW_FORCEMINIMIZE are maximized
// too.
int MainShowCommand(int showCommand)
{
    const int show = showCommand | 3;
    return show == SW_FORCEMINIMIZE ? SW_SHOWMAXIMIZED : show;
}

void RunMessageLoop()
{
    MSG message = {};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

int RunWizard(HINSTANCE instance, HINSTANCE previousInstance, int showCommand, const CommandLine& line)
{
    // The log's lines are held until the folder is checked; the wizard goes
    // on without a log that cannot be opened: its user sees every step.
    WatchedLog log;
    if (line.logFile)
        log.Watch(line.logFile->c_str());
    // One reader serves the painted description and every step of the run.
    const std::unique_ptr<PatchFileReader> package = OpenPackage();
    LogStart("wizard", line.folder ? line.folder->c_str() : nullptr, package.get());

    PreloadSystemDll("ole32.dll");
    auto strings = std::make_unique<BCL_SharedLib>(nullptr);
    UpdateLock lock;
    if (!lock.Acquire()) {
        g_log.Write("Another update of Quillon II is already running");
        ShowAlreadyRunning(*strings);
        strings.reset();
        const int exitCode = ExitCodeOf(RunEnd::AlreadyRunning);
        LogEnd(RunEnd::AlreadyRunning, exitCode);
        log.Open(nullptr);
        return exitCode;
    }

    if (!previousInstance && !RegisterMainClass(instance))
        BCL_Beep(3000, 1000);
    WizardStop stop;
    MainWindowState state(instance, *strings, stop);
    std::strcpy(state.texts.banner, BANNER_TEXT);
    std::strcpy(state.texts.notice, NOTICE_TEXT);
    ReadPaintedDescription(package.get(), state.texts);

    HWND mainWindow = CreateWindowExA(0, MAIN_CLASS_NAME, MAIN_TITLE, WS_MAXIMIZE, CW_USEDEFAULT, CW_USEDEFAULT,
                                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, &state);
    // A wizard that cannot start has failed.
    RunEnd end = RunEnd::Failed;
    bool restartAccepted = false;
    if (mainWindow) {
        ShowWindow(mainWindow, MainShowCommand(showCommand));
        UpdateWindow(mainWindow);
        WizardWork work = {mainWindow, *strings, package.get(), line.folder ? line.folder->c_str() : nullptr, log,
                           stop};
        HANDLE worker =
            reinterpret_cast<HANDLE>(_beginthreadex(nullptr, WORKER_STACK_SIZE, UpdateWizard, &work, 0, nullptr));
        if (worker) {
            RunMessageLoop();
            if (WaitForSingleObject(worker, WORKER_END_WAIT_MS) != WAIT_OBJECT_0) {
                // The worker still works on this frame's objects: the process
                // ends here rather than free them under it. An update it was
                // in the middle of is finished or undone by the next run.
                const int exitCode = ExitCodeOf(RunEnd::Failed);
                LogEnd(RunEnd::Failed, exitCode);
                ExitProcess(static_cast<UINT>(exitCode));
            }
            CloseHandle(worker);
            end = state.end;
            restartAccepted = state.restartAccepted;
        }
        DestroyWindow(mainWindow);
    }
    UnregisterMainClass(instance);
    strings.reset();
    // The wizard ends with the code silent mode gives the same end.
    const int exitCode = ExitCodeOf(end);
    LogEnd(end, exitCode);
    log.Open(nullptr); // a run that ended before its folder was checked
    g_log.Close();
    if (restartAccepted)
        RestartSystem();
    return exitCode;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR arguments, int showCommand)
{
    RestrictDllSearch();
    const CommandLine line = ParseCommandLine(arguments);
    if (!line.error.empty())
        return RefuseCommandLine(line);
    if (line.silent)
        return RunSilentUpdate(line);
    return RunWizard(instance, previousInstance, showCommand, line);
}
