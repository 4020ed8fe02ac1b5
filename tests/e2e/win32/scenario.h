// What every scenario shares: a product folder holding the installed old
// version, a clean registry, and the steps of the wizard a scenario walks
// through on its way to the part it is about.
#ifndef E2E_SCENARIO_H
#define E2E_SCENARIO_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e.h"
#include "gui.h"
// The dialogs' captions and controls and the message texts: the updater's
// own (app/patch_dlg.h).
#include "patch_dlg.h"
#include "product.h"
#include "updater.h"

// The system's text for an error code, as the updater's log and its
// messages give it (without the line end).
std::string SystemReason(DWORD code);

// The wizard's message for a file that could not be written: the system's
// first paragraph, then the file and the reason.
std::string FileFailedText(const std::string& file, DWORD code);

class Scenario : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the updater for the product folder (through QNII_InstPath,
    // unless the options say otherwise).
    UpdaterRun& Start(const std::string& exe = UpdaterExe());
    UpdaterRun& Start(UpdaterOptions options);

    // The dialog, once shown; also checks that it sits centred over the
    // main window and saves its screenshot.
    HWND Expect(const std::string& caption, const std::string& shotName);
    // The message box, once shown, with its text checked; saves its screenshot.
    HWND ExpectBox(const std::string& text, const std::string& shotName);
    // Welcome -> Next: the folder dialog.
    HWND PassWelcome();
    // Welcome -> Next -> the folder as set -> Next.
    void PassToCheck();
    // Each message box in turn (its text, its screenshot's name), answered
    // OK; then the program's end with `exitCode` (the wizard's are silent
    // mode's), and no Update Complete dialog before it.
    void AnswerBoxesThenEnd(const std::vector<std::pair<std::string, std::string>>& boxes, DWORD exitCode);
    // Exit in the Update Complete dialog.
    void ExitComplete();
    // The program's end with `expected`: 0 for an update made.
    void ExpectExit(DWORD expected = 0);
    // Waits until the updater ends; true when a dialog with this caption
    // was shown meanwhile.
    bool ShownBeforeExit(const std::string& caption);

    std::string product;     // the product folder, holding version 1.0
    FolderState installed;   // its state before the run
    std::unique_ptr<UpdaterRun> run;
};

#endif
