/*
 * Finds and drives windows that belong to another process. Searches hand a Search record to an
 * EnumWindows callback, which fills its list, and waiting is a polling loop around such a search.
 * Texts and values go through SendMessageTimeoutA with a limit of 5000 ms, so a hung window cannot
 * block the caller for good. Clicks and keys are posted and return before the target has handled
 * them, so a caller has to poll for their effect.
 */
#include "gui.h"

namespace {

// Borrows the caller's caption and class; this holds because EnumWindows returns only after its
// last callback.
struct Search {
    DWORD pid;
    const std::string* caption;
    const char* className;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->pid || !IsWindowVisible(window))
        return TRUE;
    // The match is exact and case-sensitive, on at most 511 characters.
    if (CaptionOf(window) != *search->caption)
        return TRUE;
    if (search->className && ClassOf(window) != search->className)
        return TRUE;
    search->found.push_back(window);
    return TRUE;
}

BOOL CALLBACK CollectAnyWindow(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->pid)
        search->found.push_back(window);
    return TRUE;
}

} // namespace

std::string CaptionOf(HWND window)
{
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string ClassOf(HWND window)
{
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::vector<HWND> TopWindows(DWORD pid, const std::string& caption, const char* className)
{
    Search search{pid, &caption, className, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> AllTopWindows(DWORD pid)
{
    // CollectAnyWindow reads neither caption nor class; this only gives the pointer something to
    // point to.
    const std::string any;
    Search search{pid, &any, nullptr, {}};
    EnumWindows(CollectAnyWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs, DWORD pollMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition())
            return true;
        // Checked after the condition, so a time-out of 0 still tests once. The unsigned
        // difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(pollMs);
    }
}

HWND WaitForTopWindow(DWORD pid, const std::string& caption, DWORD timeoutMs, const char* className)
{
    HWND found = nullptr;
    WaitUntil([&] {
        std::vector<HWND> windows = TopWindows(pid, caption, className);
        found = windows.empty() ? nullptr : windows.front();
        return found != nullptr;
    }, timeoutMs);
    return found;
}

std::string TextOf(HWND window)
{
    char text[2048] = {};
    DWORD_PTR length = 0;
    // A failed or timed-out read gives the same empty string as an empty control.
    if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG, 5000, &length))
        return {};
    return std::string(text, length < sizeof text ? length : sizeof text - 1);
}

void SetTextOf(HWND window, const std::string& text)
{
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                        5000, &ignored);
}

LRESULT SendValue(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result))
        return -1;
    return static_cast<LRESULT>(result);
}

void Click(HWND dialog, int buttonId)
{
    PostMessageA(GetDlgItem(dialog, buttonId), BM_CLICK, 0, 0);
}

void PressKey(HWND dialog, UINT virtualKey)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    HWND target = dialog;
    // Focus outside this dialog is ignored, and the key then goes to the dialog itself.
    if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) && info.hwndFocus
        && (info.hwndFocus == dialog || IsChild(dialog, info.hwndFocus)))
        target = info.hwndFocus;
    const UINT scan = MapVirtualKeyA(virtualKey, 0);
    // Repeat count 1, scan code from bit 16; the release also sets bits 30 and 31. Enter, scan
    // code 0x1C, gives 0x001C0001, then 0xC01C0001.
    PostMessageA(target, WM_KEYDOWN, virtualKey, 1 | (scan << 16));
    PostMessageA(target, WM_KEYUP, virtualKey, 1 | (scan << 16) | (3u << 30));
}

void TypeText(HWND control, const std::string& text)
{
    for (char c : text)
        PostMessageA(control, WM_CHAR, static_cast<unsigned char>(c), 1);
}

void Settle(HWND window)
{
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    // Without an invalidate flag this paints only what is already pending.
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Not a check: the virtual desktop shows what was painted a moment
    // later, and nothing tells when; this lets a screenshot catch up.
    Sleep(150);
    SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
}
