// The main window: a maximized window painted with a blue gradient and the
// banner, which serves the worker's requests with dialogs and message boxes.
#ifndef MAINWND_H
#define MAINWND_H

#include <windows.h>

#include "steps.h"

class BCL_SharedLib;
class WizardStop;

constexpr ULONG PAINTED_TEXT_SIZE = 200;

// The texts the main window paints.
struct PaintedTexts {
    CHAR banner[PAINTED_TEXT_SIZE] = {};
    CHAR description[PAINTED_TEXT_SIZE] = {}; // the package's
    CHAR notice[PAINTED_TEXT_SIZE] = {};
};

// What the main window works with: handed to it by CreateWindow's
// parameter and kept in its window data (GWLP_USERDATA). RunWizard owns it;
// the main window uses it on the UI thread alone.
struct MainWindowState {
    MainWindowState(HINSTANCE instance, BCL_SharedLib& strings, WizardStop& stop)
        : instance(instance), strings(strings), stop(stop)
    {
    }

    HINSTANCE instance;     // of the dialogs' templates
    BCL_SharedLib& strings; // the string table of the message boxes
    WizardStop& stop;       // a close request asks the worker to stop through it
    PaintedTexts texts;
    HWND progressDialog = nullptr;
    // Modal dialogs and message boxes open on the UI thread; while one is
    // open, the main window is disabled and a close request is not ours to
    // take.
    int modalDepth = 0;
    // How the wizard ended, as the worker's last request (UM_FINISH) hands
    // it over; read once the message loop has ended.
    RunEnd end = RunEnd::Cancelled;
    bool restartAccepted = false;
};

constexpr const CHAR* MAIN_CLASS_NAME = "vizarire";
constexpr const CHAR* MAIN_TITLE = "Quillon II Patch Utility";
constexpr const CHAR* MESSAGE_CAPTION = "Quillon II Update";

// The class owns its background brush, which unregistering it frees: call
// that once its windows are destroyed.
ATOM RegisterMainClass(HINSTANCE instance);
void UnregisterMainClass(HINSTANCE instance);
// Its CreateWindow parameter is the window's MainWindowState.
LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PaintMainWindow(HWND window, const PaintedTexts& texts);
void FillGradient(HDC dc, const RECT* area);

#endif
