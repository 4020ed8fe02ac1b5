// The main window: a maximized window painted with a blue gradient and the
// banner, which serves the worker's requests with dialogs and message boxes.
#ifndef MAINWND_H
#define MAINWND_H

#include <windows.h>

class BCL_SharedLib;

constexpr ULONG PAINTED_TEXT_SIZE = 200;

extern HINSTANCE g_hInstance;
extern HWND g_hMainWnd;
extern BCL_SharedLib* g_stringLib;
extern CHAR g_bannerText[PAINTED_TEXT_SIZE];
extern CHAR g_description[PAINTED_TEXT_SIZE];
extern CHAR g_noticeText[PAINTED_TEXT_SIZE];

constexpr const CHAR* MAIN_CLASS_NAME = "vizarire";
constexpr const CHAR* MAIN_TITLE = "Quillon II Patch Utility";
constexpr const CHAR* MESSAGE_CAPTION = "Quillon II Update";

// The class owns its background brush, which unregistering it frees: call
// that once its windows are destroyed.
ATOM RegisterMainClass(HINSTANCE instance);
void UnregisterMainClass(HINSTANCE instance);
LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PaintMainWindow(HWND window);
void FillGradient(HDC dc, const RECT* area);

#endif
