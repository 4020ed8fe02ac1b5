// Identifiers of the updater's dialogs, controls, icon and texts, and the
// texts themselves, shared by the resource script, the code and the
// end-to-end tests. Macros only: the resource compiler reads this file too.
#ifndef PATCH_DLG_H
#define PATCH_DLG_H

// The dialogs and their captions.
#define IDD_WELCOME 100
#define CAPTION_WELCOME "Welcome"
#define IDD_FOLDER 200
#define CAPTION_FOLDER "Installation Folder"
#define IDD_PROGRESS 300
#define CAPTION_PROGRESS "Progress"
#define IDD_COMPLETE 400
#define CAPTION_COMPLETE "Update Complete!"

#define IDC_FOLDER 201
#define IDC_CURRENT_FILE 301
#define IDC_STATUS_LABEL 302
#define IDC_STATUS 303
// The part of the package's plain bytes written so far.
#define IDC_PROGRESS_BAR 304
// The status the Progress dialog shows while the files are written.
#define TEXT_APPLYING "Applying update..."

#define IDI_MAIN 90

// The string table.
#define IDS_REBOOT 100
#define TEXT_REBOOT                                                                                               \
    "One or more in-use files have been replaced and will not updated until the system is rebooted.  Would you " \
    "like to reboot the system now?"
#define IDS_CONFIRM_CANCEL 101
#define TEXT_CONFIRM_CANCEL "Are you sure you want to cancel the update?"
#define IDS_BAD_FOLDER 102
#define TEXT_BAD_FOLDER "The specified path or folder does not exist; do you want to try another one?"
#define IDS_WRONG_VERSION 103
#define TEXT_WRONG_VERSION \
    "This update cannot be applied because it is for a different version of the application."
#define IDS_FILE_FAILED 104
#define TEXT_FILE_FAILED "The current file could not be opened and will not be updated."
// The package carried by the executable is missing or damaged.
#define IDS_DAMAGED_PACKAGE 105
#define TEXT_DAMAGED_PACKAGE                                                                                      \
    "The update data in this program is damaged or missing, so nothing has been changed. Please obtain a new " \
    "copy of the update."
// A second updater is started while one runs.
#define IDS_ALREADY_RUNNING 106
#define TEXT_ALREADY_RUNNING \
    "Another update of Quillon II is already running. Wait until it has finished, then try again."

// The update stopped before its end; every file is as it was.
#define IDS_NOT_APPLIED 107
#define TEXT_NOT_APPLIED "The update was not applied, so Quillon II has been left unchanged."
// The same update was applied before: the folder holds every file of it.
#define IDS_UP_TO_DATE 108
#define TEXT_UP_TO_DATE \
    "Quillon II is already up to date: this update has been applied to it before. Nothing has been changed."
// The update stopped, and some of the files could not be put back.
#define IDS_NOT_UNDONE 109
#define TEXT_NOT_UNDONE                                                                                         \
    "The update could not be completed, and some files could not be put back as they were. Run this update " \
    "again to put them back."
// Staging needs more room than the disk has: %1 the megabytes needed, %2
// those free.
#define IDS_NO_SPACE 110
#define TEXT_NO_SPACE                                                                                          \
    "There is not enough free space on the disk for this update: it needs %1 MB, and %2 MB are free. Nothing " \
    "has been changed."
// A file the update changes by a delta is not the one the delta was made
// from (changed or missing): %1 its name.
#define IDS_BASE_CHANGED 111
#define TEXT_BASE_CHANGED                                                                                    \
    "The file %1 is not the version this update was made for: it has been changed or is missing. Nothing " \
    "has been changed."

// A file the update could not write or put in place, with its name (%1)
// and why (%2); without a name when the update's failure has none (%1 why).
#define IDS_FILE_FAILED_NAMED 112
#define TEXT_FILE_FAILED_NAMED TEXT_FILE_FAILED "\n\n%1: %2"
#define IDS_FILE_FAILED_UNNAMED 113
#define TEXT_FILE_FAILED_UNNAMED TEXT_FILE_FAILED "\n\n%1"
// Why, when it is not the system's reason: %1 the link on the file's way,
// or the name the folder holds the file as.
#define IDS_REASON_LINK 114
#define TEXT_REASON_LINK \
    "%1 is a link (or reparse point), which the update never follows: put the file or folder itself there."
#define IDS_REASON_ALIAS 115
#define TEXT_REASON_ALIAS "the folder holds it as %1 (it was reached through a short alias): give it its long name."

#endif
