// The procedures of the four wizard dialogs.
#ifndef DIALOGS_H
#define DIALOGS_H

#include <windows.h>

INT_PTR CALLBACK WelcomeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FolderDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK CompleteDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Moves the dialog to the centre of the owner and shows it.
void CenterOverWindow(HWND owner, HWND dialog);

#endif
