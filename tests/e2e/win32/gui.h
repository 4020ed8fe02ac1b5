// Driving another process's windows: finding them by caption, reading and
// setting control texts, clicking buttons and pressing keys.
#ifndef E2E_GUI_H
#define E2E_GUI_H

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// The visible top-level windows of process `pid` with this caption (and
// this class, when given).
std::vector<HWND> TopWindows(DWORD pid, const std::string& caption, const char* className = nullptr);

// Every top-level window of process `pid`, shown or hidden.
std::vector<HWND> AllTopWindows(DWORD pid);

// Polls until `condition` holds or `timeoutMs` has passed; true when it held.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs, DWORD pollMs = 10);

// The one visible top-level window, once it exists; null after the time-out.
HWND WaitForTopWindow(DWORD pid, const std::string& caption, DWORD timeoutMs, const char* className = nullptr);

// The text of any window, including another process's EDIT.
std::string TextOf(HWND window);
void SetTextOf(HWND window, const std::string& text);

std::string CaptionOf(HWND window);
std::string ClassOf(HWND window);

// Sends a message whose parameters and result are plain values (no
// pointers) to another process's window; -1 when it cannot be delivered
// (the window is gone, or hangs).
LRESULT SendValue(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// Posted, so that a click that opens a modal box does not block the driver.
void Click(HWND dialog, int buttonId);

// Presses and releases a key on the dialog's focused control, as the
// dialog's own message loop sees a key typed by the user.
void PressKey(HWND dialog, UINT virtualKey);

// Types `text` into the control, character by character. Posted: the
// control's thread handles it after whatever was posted to it before.
void TypeText(HWND control, const std::string& text);

// Waits until the window has processed everything sent before, and has
// painted (so that a screenshot shows it).
void Settle(HWND window);

#endif
