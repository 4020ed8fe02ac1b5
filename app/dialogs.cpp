#include "dialogs.h"

#include <commctrl.h>

#include <string>

#include "folder.h"
#include "mainwnd.h"
#include "patch_dlg.h"
#include "shortpath.h"
#include "wizard.h"

// The owner's and dialog's sizes are halved separately: an owner from 0 to 1000 and a dialog 301
// wide give x = 500 - 150 = 350. A dialog larger than its owner overhangs it on both sides, as
// nothing is clamped.
void CenterOverWindow(HWND owner, HWND dialog)
{
    RECT outer, inner;
    GetWindowRect(owner, &outer);
    GetWindowRect(dialog, &inner);
    // Each half is truncated on its own.
    const int x = outer.left + (outer.right - outer.left) / 2 - (inner.right - inner.left) / 2;
    const int y = outer.top + (outer.bottom - outer.top) / 2 - (inner.bottom - inner.top) / 2;
    SetWindowPos(dialog, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
}

INT_PTR CALLBACK WelcomeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        CenterOverWindow(GetWindow(dialog, GW_OWNER), dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            EndDialog(dialog, 1);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

namespace {

void EnableNextForFolderText(HWND dialog)
{
    EnableWindow(GetDlgItem(dialog, IDOK), GetWindowTextLengthA(GetDlgItem(dialog, IDC_FOLDER)) != 0);
}

} // namespace

INT_PTR CALLBACK FolderDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        const CHAR* folder = reinterpret_cast<const CHAR*>(lParam);
        SetDlgItemTextA(dialog, IDC_FOLDER, folder);
        SetWindowLongPtrA(dialog, GWLP_USERDATA, lParam);
        CenterOverWindow(GetWindow(dialog, GW_OWNER), dialog);
        EnableWindow(GetDlgItem(dialog, IDOK), folder[0] != '\0');
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            // Enter sends IDOK even while Next is disabled: an empty field
            // is never confirmed.
            HWND field = GetDlgItem(dialog, IDC_FOLDER);
            if (GetWindowTextLengthA(field) == 0)
                return TRUE;
            CHAR* folder = reinterpret_cast<CHAR*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
            GetWindowTextA(field, folder, FOLDER_BUFFER_SIZE);
            EndDialog(dialog, 1);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        case IDC_FOLDER:
            if (HIWORD(wParam) == EN_CHANGE) {
                EnableNextForFolderText(dialog);
                return TRUE;
            }
            return FALSE;
        }
        return FALSE;
    }
    return FALSE;
}

namespace {

int FieldTextWidth(const char* text, std::size_t length, void* dc)
{
    SIZE size = {};
    GetTextExtentPoint32A(static_cast<HDC>(dc), text, static_cast<int>(length), &size);
    return size.cx;
}

// The Current file field cuts a text at its edge: a name wider than the
// part of the field that shows text (its client area less the margins) is
// shortened in its middle, measured in the field's own font.
void ShowCurrentFile(HWND dialog, const CHAR* path)
{
    HWND field = GetDlgItem(dialog, IDC_CURRENT_FILE);
    RECT textArea = {};
    SendMessageA(field, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&textArea));
    HDC dc = GetDC(field);
    const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageA(field, WM_GETFONT, 0, 0));
    const HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    const std::string shown = ShortenedPath(path, textArea.right - textArea.left, FieldTextWidth, dc);
    if (previous)
        SelectObject(dc, previous);
    ReleaseDC(field, dc);
    SetWindowTextA(field, shown.c_str());
}

} // namespace

INT_PTR CALLBACK ProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == UM_PROGRESS_FILE) {
        ShowCurrentFile(dialog, reinterpret_cast<const CHAR*>(wParam));
        return TRUE;
    }
    // The bar runs from 0 to PROGRESS_FULL and keeps the last part it was
    // sent until the dialog closes.
    if (message == WM_INITDIALOG) {
        SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, PROGRESS_FULL);
        return FALSE;
    }
    if (message == UM_PROGRESS_BYTES) {
        SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETPOS, wParam, 0);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK CompleteDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        CenterOverWindow(GetWindow(dialog, GW_OWNER), dialog);
        return TRUE;
    case WM_COMMAND:
        // Only Exit ends it: Esc (IDCANCEL) leaves it open.
        if (LOWORD(wParam) == IDOK) {
            EndDialog(dialog, 1);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}
