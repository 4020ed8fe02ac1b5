// Identifiers of the updater's dialogs, controls, icon and texts, shared by
// the resource script and the code.
#ifndef PATCH_DLG_H
#define PATCH_DLG_H

#define IDD_WELCOME 100
#define IDD_FOLDER 200
#define IDD_PROGRESS 300
#define IDD_COMPLETE 400

#define IDC_FOLDER 201
#define IDC_CURRENT_FILE 301
#define IDC_STATUS_LABEL 302
#define IDC_STATUS 303
// The part of the package's plain bytes written so far.
#define IDC_PROGRESS_BAR 304

#define IDI_MAIN 90

#define IDS_REBOOT 100
#define IDS_CONFIRM_CANCEL 101
#define IDS_BAD_FOLDER 102
#define IDS_WRONG_VERSION 103
#define IDS_FILE_FAILED 104
// The package carried by the executable is missing or damaged.
#define IDS_DAMAGED_PACKAGE 105
// A second updater is started while one runs.
#define IDS_ALREADY_RUNNING 106

#endif
