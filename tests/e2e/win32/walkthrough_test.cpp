// Not a scenario of the test run: the main job's automatic user. It walks
// the updater named in QN_WALK_UPDATER through a whole update of the folder
// in QNII_InstPath, as a user would, and saves a screenshot of every step
// into QN_WALK_SHOTS. Skipped when those are not set.
// e2e-mode: none
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "capture.h"
#include "e2e.h"
#include "gui.h"
#include "scenario.h"
#include "updater.h"

namespace {

class Walkthrough : public testing::Test {
protected:
    void Shoot(const char* step)
    {
        const std::string file = shots + "\\" + step + ".png";
        if (Screenshot::TakeScreen().SavePng(file))
            std::printf("screenshot %s\n", file.c_str());
    }
    std::string shots;
};

TEST_F(Walkthrough, UpdatesTheInstalledProduct)
{
    const char* exe = std::getenv("QN_WALK_UPDATER");
    const char* folder = std::getenv("QNII_InstPath");
    const char* shotFolder = std::getenv("QN_WALK_SHOTS");
    if (!exe || !folder || !shotFolder)
        GTEST_SKIP() << "set QN_WALK_UPDATER, QNII_InstPath and QN_WALK_SHOTS";
    shots = WindowsPath(shotFolder);

    UpdaterOptions options;
    options.exe = WindowsPath(exe);
    options.installPath = folder;
    UpdaterRun run(options);
    ASSERT_TRUE(run.Started());

    HWND welcome = run.WaitDialog(CAPTION_WELCOME, WAIT_MS);
    ASSERT_TRUE(welcome) << "no Welcome dialog";
    Settle(welcome);
    Shoot("1-welcome");
    Click(welcome, IDOK);

    HWND folderDialog = run.WaitDialog(CAPTION_FOLDER, WAIT_MS);
    ASSERT_TRUE(folderDialog) << "no Installation Folder dialog";
    Settle(folderDialog);
    Shoot("2-folder");
    std::printf("folder offered: %s\n", TextOf(GetDlgItem(folderDialog, 201)).c_str());
    Click(folderDialog, IDOK);

    // The Progress dialog is shot once it names a file and is drawn; the
    // shot counts only if the dialog was still up after it. The package
    // must be large enough for that (the sample alone is not).
    HWND complete = nullptr;
    bool progressShot = false;
    ASSERT_TRUE(WaitUntil([&] {
        if (HWND box = run.WaitMessageBox(0)) {
            Shoot("message");
            std::printf("message: %s\n", MessageText(box).c_str());
            return true;
        }
        HWND progress = progressShot ? nullptr : run.WaitDialog(CAPTION_PROGRESS, 0);
        if (progress && !TextOf(GetDlgItem(progress, IDC_CURRENT_FILE)).empty()) {
            Settle(progress);
            Shoot("3-progress");
            progressShot = IsWindow(progress) && IsWindowVisible(progress);
        }
        complete = run.WaitDialog(CAPTION_COMPLETE, 0);
        return complete != nullptr;
    }, 120000, 2));
    ASSERT_TRUE(complete) << "the update stopped with a message";
    EXPECT_TRUE(progressShot) << "the Progress dialog closed before its screenshot was taken";
    Settle(complete);
    Shoot("4-complete");
    Click(complete, IDOK);

    // A file in use brings the restart question: declined here.
    WaitUntil([&] { return !run.Running() || run.WaitMessageBox(0); }, WAIT_MS);
    if (HWND box = run.WaitMessageBox(0)) {
        Shoot("5-restart-question");
        Click(box, IDNO);
    }
    const std::optional<DWORD> code = run.WaitExit(WAIT_MS);
    ASSERT_TRUE(code) << "the updater did not end";
    EXPECT_EQ(*code, 0u);
    std::printf("the updater ended with exit code %lu\n", static_cast<unsigned long>(*code));
}

} // namespace
