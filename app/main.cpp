// Entry point of the updater: prepares the painted texts, shows the main
// window, starts the wizard's worker and runs the message loop.
#include <process.h>

#include <cstring>
#include <new>

#include <windows.h>

#include "bcllib.h"
#include "bclsys.h"
#include "mainwnd.h"
#include "patchres.h"
#include "wizard.h"

HINSTANCE g_hInstance = nullptr;
HWND g_hMainWnd = nullptr;
BCL_SharedLib* g_stringLib = nullptr;
CHAR g_bannerText[PAINTED_TEXT_SIZE];
CHAR g_description[PAINTED_TEXT_SIZE];
CHAR g_noticeText[PAINTED_TEXT_SIZE];

namespace {

constexpr const CHAR* BANNER_TEXT = "Veltrix Software Update";
constexpr const CHAR* NOTICE_TEXT = "Copyright (c) Veltrix Software. All rights reserved.";
constexpr unsigned WORKER_STACK_SIZE = 0x8000;
// The worker's last act is the request that ends the loop.
constexpr DWORD WORKER_END_WAIT_MS = 10000;
// Nothing could be shown: no window or no worker.
constexpr int EXIT_NOT_STARTED = 1;

// Copies the package description, cut to what the painted text holds.
// A package that cannot be opened leaves it empty and is reported by the
// wizard.
void ReadPackageDescription()
{
    g_description[0] = '\0';
    try {
        PatchResourceReader reader(PACKAGE_RESOURCE);
        CHAR description[DESCRIPTION_FIELD_SIZE];
        reader.QueryDescription(description);
        description[sizeof description - 1] = '\0';
        std::strncpy(g_description, description, sizeof g_description - 1);
        g_description[sizeof g_description - 1] = '\0';
    } catch (int) {
        g_packageDamaged = 1;
    } catch (const std::bad_alloc&) {
        g_packageDamaged = 1;
    }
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

WPARAM RunMessageLoop()
{
    MSG message = {};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return message.wParam;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR, int showCommand)
{
    if (!previousInstance && !RegisterMainClass(instance))
        BCL_Beep(3000, 1000);
    g_restartAccepted = 0;
    g_hInstance = instance;
    g_stringLib = new BCL_SharedLib(nullptr);
    std::strcpy(g_bannerText, BANNER_TEXT);
    std::strcpy(g_noticeText, NOTICE_TEXT);
    ReadPackageDescription();

    g_hMainWnd = CreateWindowExA(0, MAIN_CLASS_NAME, MAIN_TITLE, WS_MAXIMIZE, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, g_hInstance, nullptr);
    int exitCode = EXIT_NOT_STARTED;
    if (g_hMainWnd) {
        ShowWindow(g_hMainWnd, MainShowCommand(showCommand));
        UpdateWindow(g_hMainWnd);
        HANDLE worker = reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, WORKER_STACK_SIZE, UpdateWizard, g_hMainWnd, 0, nullptr));
        if (worker) {
            exitCode = static_cast<int>(RunMessageLoop());
            WaitForSingleObject(worker, WORKER_END_WAIT_MS);
            CloseHandle(worker);
        }
        DestroyWindow(g_hMainWnd);
    }
    delete g_stringLib;
    g_stringLib = nullptr;
    if (g_restartAccepted)
        RestartSystem();
    return exitCode;
}
