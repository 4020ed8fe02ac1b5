#include "mainwnd.h"

#include <algorithm>

#include <commctrl.h>

#include "bcllib.h"
#include "dialogs.h"
#include "patch_dlg.h"
#include "wizard.h"

namespace {

// Counts a modal dialog or message box open while it lives.
class ModalScope {
public:
    explicit ModalScope(int& depth) : depth(depth) { ++depth; }
    ~ModalScope() { --depth; }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    int& depth;
};

// A dialog that cannot be created (-1) answers like Cancel.
LRESULT ShowModalDialog(HWND owner, MainWindowState& state, int id, DLGPROC procedure, LPARAM parameter)
{
    ModalScope modal(state.modalDepth);
    const INT_PTR result = DialogBoxParamA(state.instance, MAKEINTRESOURCEA(id), owner, procedure, parameter);
    return result == 1 ? 1 : 0;
}

LRESULT ShowMessageText(HWND owner, MainWindowState& state, const CHAR* text, UINT flags)
{
    ModalScope modal(state.modalDepth);
    return MessageBoxExA(owner, text, MESSAGE_CAPTION, flags, 0);
}

LRESULT ShowMessage(HWND owner, MainWindowState& state, UINT textId, UINT flags)
{
    CHAR text[PAINTED_TEXT_SIZE] = {};
    if (!state.strings.QueryString(textId, text, sizeof text))
        text[0] = '\0';
    return ShowMessageText(owner, state, text, flags);
}

void CloseProgressDialog(MainWindowState& state)
{
    if (state.progressDialog) {
        DestroyWindow(state.progressDialog);
        state.progressDialog = nullptr;
    }
}

void StartProgress(HWND window, MainWindowState& state, const CHAR* status)
{
    CloseProgressDialog(state);
    // The dialog's bar is a common control, whose class this registers.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    HWND dialog = CreateDialogParamA(state.instance, MAKEINTRESOURCEA(IDD_PROGRESS), window, ProgressDlgProc, 0);
    state.progressDialog = dialog;
    if (!dialog)
        return;
    SetDlgItemTextA(dialog, IDC_STATUS, status);
    CenterOverWindow(window, dialog);
}

// The window has no close box; a close request from the system or the
// task list during the update asks first, then lets the worker stop
// between two entries, so that no file is left half written.
void HandleCloseRequest(HWND window, MainWindowState& state)
{
    if (state.modalDepth > 0 || state.stop.IsRequested())
        return;
    if (ShowMessage(window, state, IDS_CONFIRM_CANCEL, MB_YESNO | MB_ICONQUESTION) == IDYES)
        state.stop.Request();
}

// The painting's lengths are pixels at 96 DPI; the window paints them at the
// system's DPI. A DPI-aware program is told that DPI and scaled by nothing
// but itself; an unaware one is told 96 (where the system scales it).
int Scaled(int pixels, int dpi)
{
    return MulDiv(pixels, dpi, USER_DEFAULT_SCREEN_DPI);
}

// Draws `text` twice: a black shadow at `box`, then in `colour` `offset`
// pixels up and left of it. Leaves `box` at the coloured copy.
void DrawShadowedText(HDC dc, const CHAR* text, RECT& box, COLORREF colour, int offset)
{
    SetTextColor(dc, RGB(0, 0, 0));
    DrawTextA(dc, text, -1, &box, 0);
    OffsetRect(&box, -offset, -offset);
    SetTextColor(dc, colour);
    DrawTextA(dc, text, -1, &box, 0);
}

HFONT CreateArial(int height, int width, int weight = FW_NORMAL)
{
    return CreateFontA(height, width, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET,
                       OUT_OUTLINE_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH, "Arial");
}

// The notice is painted in the system font, a bold bitmap font 16 pixels
// high made for 96 DPI, which does not grow with the DPI (under Wine it stays
// 16 pixels at any DPI). At any other DPI a bold outline font of that
// height, scaled, takes its place. Null at 96 DPI: the DC's own font.
HFONT CreateNoticeFont(int dpi)
{
    constexpr int SYSTEM_FONT_HEIGHT = 16;
    return dpi == USER_DEFAULT_SCREEN_DPI ? nullptr : CreateArial(Scaled(SYSTEM_FONT_HEIGHT, dpi), 0, FW_BOLD);
}

// Measures `text` in the font selected into `dc`, from (0, 0), into `box`.
void MeasureText(HDC dc, const CHAR* text, RECT& box)
{
    box = {0, 0, 0, 0};
    DrawTextA(dc, text, -1, &box, DT_CALCRECT);
}

} // namespace

ATOM RegisterMainClass(HINSTANCE instance)
{
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = 0;
    windowClass.lpfnWndProc = MainWndProc;
    windowClass.cbClsExtra = 8;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = CreateSolidBrush(RGB(0, 0, 127));
    windowClass.lpszClassName = MAIN_CLASS_NAME;
    const ATOM atom = RegisterClassExA(&windowClass);
    if (!atom)
        DeleteObject(windowClass.hbrBackground);
    return atom;
}

void UnregisterMainClass(HINSTANCE instance)
{
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    if (!GetClassInfoExA(instance, MAIN_CLASS_NAME, &windowClass))
        return;
    // A class with a window left is still in use, and so is its brush.
    if (UnregisterClassA(MAIN_CLASS_NAME, instance))
        DeleteObject(windowClass.hbrBackground);
}

void FillGradient(HDC dc, const RECT* area)
{
    // 34 bands each way, so that the grid reaches past the right and bottom
    // edges; each pass paints one L-shaped band over the earlier ones.
    const int bandHeight = (area->bottom - area->top) / 33 + 1;
    const int bandWidth = (area->right - area->left) / 33 + 1;
    for (int shade = 0; shade <= 33; ++shade) {
        const int band = 33 - shade; // from the far corner in: the darkest first
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, std::min(8 * shade, 255)));
        const RECT row = {0, band * bandHeight, bandWidth * (band + 1), (band + 1) * bandHeight};
        FillRect(dc, &row, brush);
        const RECT column = {band * bandWidth, 0, (band + 1) * bandWidth, bandHeight * (band + 1)};
        FillRect(dc, &column, brush);
        DeleteObject(brush);
    }
}

// Draws `text` with its shadow in an Arial of `height` and `width` at
// (x, y); the rectangle it took.
RECT DrawHeading(HDC dc, const char* text, int height, int width, int x, int y, COLORREF color, int shadow)
{
    HFONT font = CreateArial(height, width);
    HGDIOBJ previous = SelectObject(dc, font);
    RECT place;
    MeasureText(dc, text, place);
    OffsetRect(&place, x, y);
    DrawShadowedText(dc, text, place, color, shadow);
    SelectObject(dc, previous);
    DeleteObject(font);
    return place;
}

void PaintMainWindow(HWND window, const PaintedTexts& texts)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    FillGradient(dc, &client);
    SetBkMode(dc, TRANSPARENT);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    const int shadow = Scaled(4, dpi);

    SetTextColor(dc, RGB(0, 255, 0));
    HFONT noticeFont = CreateNoticeFont(dpi);
    HGDIOBJ previous = noticeFont ? SelectObject(dc, noticeFont) : nullptr;
    DrawTextA(dc, texts.notice, -1, &client, DT_SINGLELINE | DT_BOTTOM | DT_RIGHT);
    if (noticeFont) {
        SelectObject(dc, previous);
        DeleteObject(noticeFont);
    }

    const RECT banner = DrawHeading(dc, texts.banner, Scaled(48, dpi), Scaled(20, dpi), Scaled(15, dpi),
                                    Scaled(15, dpi), RGB(255, 255, 255), shadow);
    DrawHeading(dc, texts.description, Scaled(18, dpi), Scaled(8, dpi), banner.left + Scaled(20, dpi),
                banner.bottom + Scaled(15, dpi), RGB(0, 255, 255), shadow);

    EndPaint(window, &paint);
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    // Null for the few messages that come before WM_NCCREATE.
    auto* state = reinterpret_cast<MainWindowState*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!state)
        return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_SIZE:
        if (lParam)
            InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_PAINT:
        PaintMainWindow(window, state->texts);
        return 0;
    case WM_CLOSE:
        HandleCloseRequest(window, *state);
        return 0;
    case UM_WELCOME:
        return ShowModalDialog(window, *state, IDD_WELCOME, WelcomeDlgProc, 0);
    case UM_ASK_FOLDER:
        return ShowModalDialog(window, *state, IDD_FOLDER, FolderDlgProc, static_cast<LPARAM>(wParam));
    case UM_PROGRESS_START:
        StartProgress(window, *state, reinterpret_cast<const CHAR*>(wParam));
        return 0;
    case UM_PROGRESS_FILE:
    case UM_PROGRESS_BYTES:
        if (state->progressDialog)
            SendMessageA(state->progressDialog, message, wParam, 0);
        return 0;
    case UM_COMPLETE:
        CloseProgressDialog(*state);
        ShowModalDialog(window, *state, IDD_COMPLETE, CompleteDlgProc, 0);
        return 0;
    case UM_MESSAGE:
        return ShowMessage(window, *state, static_cast<UINT>(wParam), static_cast<UINT>(lParam));
    case UM_MESSAGE_TEXT:
        return ShowMessageText(window, *state, reinterpret_cast<const CHAR*>(wParam), static_cast<UINT>(lParam));
    case UM_FINISH:
        state->end = static_cast<RunEnd>(wParam);
        state->restartAccepted = lParam != 0;
        PostMessageA(window, WM_QUIT, 0, 0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
