// The wizard's worker thread and its steps. The worker never touches a
// window: it sends the main window one of the requests below and waits for
// the answer, which is the user's.
#ifndef WIZARD_H
#define WIZARD_H

#include <windows.h>

#include "steps.h"

// The requests from the worker to the main window (all sent, never posted).
constexpr UINT UM_WELCOME = WM_USER + 1;        // -> 1 Next, 0 Cancel
constexpr UINT UM_ASK_FOLDER = WM_USER + 2;     // wParam: folder buffer (1024) -> 1 Next, 0 Cancel
constexpr UINT UM_PROGRESS_START = WM_USER + 3; // wParam: status text
constexpr UINT UM_PROGRESS_FILE = WM_USER + 4;  // wParam: current file name
constexpr UINT UM_COMPLETE = WM_USER + 5;
constexpr UINT UM_MESSAGE = WM_USER + 6;        // wParam: text id, lParam: box flags -> box result
constexpr UINT UM_FINISH = WM_USER + 7;
constexpr UINT UM_PROGRESS_BYTES = WM_USER + 8; // wParam: plain bytes written, in PROGRESS_FULL parts
constexpr UINT UM_MESSAGE_TEXT = WM_USER + 9;   // wParam: a text made by the worker, lParam: box flags -> box result

// The whole package in UM_PROGRESS_BYTES: the range of the Progress dialog's bar.
constexpr UINT PROGRESS_FULL = 10000;

// Set in the last state: the user accepted the restart. Read after the
// message loop has ended.
extern INT g_restartAccepted;
// How the wizard ended, for the log; read after the worker has ended.
extern RunEnd g_wizardEnd;

// Offers `folder` (from /D=) in the Installation Folder dialog instead of
// the one the system knows. Call before the worker starts.
void OfferFolder(const CHAR* folder);
// The file the run is logged to (from /LOG=). The log's lines are held
// from now on, until the folder the user chose is checked: then
// OpenWatchedLog writes them, or leaves the log out, nothing written, when
// it names a file of the update in that folder. Call before the worker
// starts.
void WatchLogFile(const CHAR* file);
// Opens the watched log and writes the lines held, unless it names a file of
// `update` in the current folder (null: no folder chosen, none to judge
// against) or cannot be opened; then it is left out. Once decided, later
// calls do nothing.
void OpenWatchedLog(PatchUpdate* update);

// What the worker is handed at its start; it outlives the worker.
struct WizardWork {
    HWND mainWindow;
    PatchFileReader* package; // null: the package cannot be read
};

// The worker thread (started with _beginthreadex); the argument is its
// WizardWork. It runs the steps of the update over one PatchUpdate.
unsigned __stdcall UpdateWizard(void* work);

INT SelectInstallFolder(HWND mainWindow);
void RestartSystem();

// Closing the main window asks the worker to stop at its next safe point:
// between two steps, or between two files while they are staged (nothing
// is changed then). An update that is being committed is not stopped.
void RequestWizardCancel();
INT WizardCancelRequested();

#endif
