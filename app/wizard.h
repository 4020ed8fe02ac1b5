// The wizard's worker thread and its steps. The worker never touches a
// window: it sends the main window one of the requests below and waits for
// the answer, which is the user's.
#ifndef WIZARD_H
#define WIZARD_H

#include <windows.h>

#include <atomic>

#include "folder.h"
#include "steps.h"

class BCL_SharedLib;

// The requests from the worker to the main window (all sent, never posted).
constexpr UINT UM_WELCOME = WM_USER + 1;        // -> 1 Next, 0 Cancel
constexpr UINT UM_ASK_FOLDER = WM_USER + 2;     // wParam: folder buffer (1024) -> 1 Next, 0 Cancel
constexpr UINT UM_PROGRESS_START = WM_USER + 3; // wParam: status text
constexpr UINT UM_PROGRESS_FILE = WM_USER + 4;  // wParam: current file name
constexpr UINT UM_COMPLETE = WM_USER + 5;
constexpr UINT UM_MESSAGE = WM_USER + 6;        // wParam: text id, lParam: box flags -> box result
constexpr UINT UM_FINISH = WM_USER + 7;         // wParam: the RunEnd, lParam: 1 when the restart was accepted
constexpr UINT UM_PROGRESS_BYTES = WM_USER + 8; // wParam: plain bytes written, in PROGRESS_FULL parts
constexpr UINT UM_MESSAGE_TEXT = WM_USER + 9;   // wParam: a text made by the worker, lParam: box flags -> box result

// The whole package in UM_PROGRESS_BYTES: the range of the Progress dialog's bar.
constexpr UINT PROGRESS_FULL = 10000;

// Closing the main window asks the worker to stop at its next safe point:
// between two steps, or between two files while they are staged (nothing
// is changed then). An update that is being committed is not stopped.
// Asked on the UI thread, read on the worker.
class WizardStop {
public:
    void Request() { requested = true; }
    bool IsRequested() const { return requested; }

private:
    std::atomic<bool> requested{false};
};

// The file the run is logged to (from /LOG=). The log's lines are held
// from Watch on, until the folder the user chose is checked: then Open
// writes them, or leaves the log out, nothing written, when it names a file
// of the update in that folder.
class WatchedLog {
public:
    // Call before the worker starts.
    void Watch(const CHAR* file);
    // Opens the watched log and writes the lines held, unless it names a
    // file of `update` in the current folder (null: no folder chosen, none
    // to judge against) or cannot be opened; then it is left out. Once
    // decided, later calls do nothing.
    void Open(PatchUpdate* update);

private:
    CHAR path[FOLDER_BUFFER_SIZE] = {}; // full: the folder step changes the current folder
};

// What the worker is handed at its start; RunWizard owns it, and it
// outlives the worker.
struct WizardWork {
    HWND mainWindow;
    BCL_SharedLib& strings;     // the string table, for the texts the worker fills in
    PatchFileReader* package;   // null: the package cannot be read
    const CHAR* offeredFolder;  // from /D=, offered instead of the one the system knows; null: none
    WatchedLog& log;
    const WizardStop& stop;
};

// The worker thread (started with _beginthreadex); the argument is its
// WizardWork. It runs the steps of the update over one PatchUpdate, and its
// last request, UM_FINISH, hands the main window how the wizard ended.
unsigned __stdcall UpdateWizard(void* work);

void RestartSystem();

#endif
