// One run of the updater under the driver: started with the environment
// and show command a scenario asks for, its windows found by caption, and
// never left running (the destructor ends a run that did not end itself).
#ifndef E2E_UPDATER_H
#define E2E_UPDATER_H

#include <windows.h>

#include <optional>
#include <string>

// The main window's class and title and the message boxes' caption: the
// updater's own.
#include "mainwnd.h"

constexpr const char* DIALOG_CLASS = "#32770";

struct UpdaterOptions {
    std::string exe;
    // QNII_InstPath for the run; none: the variable is not set.
    std::optional<std::string> installPath;
    // The show command handed to the program; none: the system's default
    // (SW_SHOWDEFAULT, as from a command prompt).
    std::optional<WORD> showCommand;
    // The command line after the program's name.
    std::string arguments;
    // Started with its first thread held until Resume(): several runs can
    // then begin at one moment.
    bool suspended = false;
};

class UpdaterRun {
public:
    explicit UpdaterRun(const UpdaterOptions& options);
    ~UpdaterRun();
    UpdaterRun(const UpdaterRun&) = delete;
    UpdaterRun& operator=(const UpdaterRun&) = delete;

    bool Started() const { return process != nullptr; }
    DWORD Pid() const { return pid; }
    // Lets a run started suspended begin.
    void Resume();

    // The maximized main window, once shown.
    HWND MainWindow();
    // A wizard dialog by its caption, once visible; null after the time-out.
    HWND WaitDialog(const std::string& caption, DWORD timeoutMs);
    // A message box of the updater, once visible.
    HWND WaitMessageBox(DWORD timeoutMs);
    // The number of visible dialogs with this caption right now.
    size_t CountDialogs(const std::string& caption) const;

    // Ends the program at once, as a crash would; true once it has ended.
    bool Kill();

    // The exit code, once the program has ended; none after the time-out.
    std::optional<DWORD> WaitExit(DWORD timeoutMs);
    bool Running() const;

    // Saves a screenshot of the whole screen for the running test.
    void Shot(const std::string& step);

    // Writes `text` into the updater's memory: an address the updater can
    // be sent in a request.
    void* PlaceText(const std::string& text);

private:
    HANDLE process = nullptr;
    HANDLE suspendedThread = nullptr; // until Resume()
    DWORD pid = 0;
    HWND main = nullptr;
};

// The text of a message box.
std::string MessageText(HWND box);

// Where CenterOverWindow puts a dialog over the owner.
POINT CentredPosition(HWND owner, HWND dialog);

#endif
