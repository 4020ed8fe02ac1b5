// Closing the main window while the wizard runs: asked first, then the
// update stops between two files, never inside one.
#include <cstdio>

#include "packages.h"
#include "scenario.h"

namespace {

class Close : public Scenario {
protected:
    // Starts the large update and waits until the Progress dialog names a
    // file; the dialog.
    HWND StartLargeUpdate()
    {
        const StampedUpdate& update = LargeUpdate();
        if (update.exe.empty())
            return nullptr;
        Start(update.exe);
        PassToCheck();
        HWND progress = run->WaitDialog(CAPTION_PROGRESS, WAIT_MS);
        if (progress)
            WaitUntil([&] { return !TextOf(GetDlgItem(progress, IDC_CURRENT_FILE)).empty(); }, WAIT_MS, 1);
        return progress;
    }

    HWND RequestClose()
    {
        PostMessageA(run->MainWindow(), WM_CLOSE, 0, 0);
        HWND box = run->WaitMessageBox(WAIT_MS);
        EXPECT_TRUE(box);
        if (box) {
            EXPECT_EQ(MessageText(box), TEXT_CONFIRM_CANCEL);
        }
        return box;
    }
};

TEST_F(Close, DuringTheUpdateYesStopsBetweenTwoFiles)
{
    ASSERT_TRUE(StartLargeUpdate());
    HWND box = RequestClose();
    ASSERT_TRUE(box);
    run->Shot("confirm-cancel");
    Click(box, IDYES);

    bool completeSeen = false;
    WaitUntil([&] {
        completeSeen = completeSeen || run->CountDialogs(CAPTION_COMPLETE) > 0;
        return !run->Running();
    }, WAIT_MS, 2);
    EXPECT_FALSE(completeSeen);
    ExpectCleanExit();

    // The files written are the first ones of the package, each whole; the
    // others are as they were; nothing staged is left.
    const StampedUpdate& update = LargeUpdate();
    const FolderState now = ReadFolder(product);
    const FolderState done = UpdatedState(installed, update);
    size_t written = 0;
    bool stopped = false;
    for (const std::string& name : update.names) {
        const bool isNew = now.count(name) && now.at(name) == done.at(name);
        const bool isOld = installed.count(name) ? now.count(name) && now.at(name) == installed.at(name)
                                                 : now.count(name) == 0;
        EXPECT_TRUE(isNew || isOld) << name << " is neither old nor new";
        EXPECT_FALSE(isNew && stopped && !isOld) << name << " written after a file that was not";
        stopped = stopped || !isNew;
        written += isNew;
    }
    std::printf("stopped after %zu of %zu files\n", written, update.names.size());
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, update.names.size()) << "the update ran to its end";
    for (const auto& [name, state] : now)
        EXPECT_TRUE(done.count(name)) << "left behind: " << name;
}

TEST_F(Close, DuringTheUpdateNoLetsItFinish)
{
    ASSERT_TRUE(StartLargeUpdate());
    HWND box = RequestClose();
    ASSERT_TRUE(box);
    Click(box, IDNO);
    ExitComplete();
    ExpectCleanExit();
    EXPECT_EQ(ReadFolder(product), UpdatedState(installed, LargeUpdate()));
}

// While a dialog waits for the user, the main window is disabled: a close
// request is not taken; the dialog's own Cancel is the way out.
TEST_F(Close, DuringTheWelcomeDialogIsIgnored)
{
    Start();
    HWND welcome = Expect(CAPTION_WELCOME, "welcome");
    ASSERT_TRUE(welcome);
    PostMessageA(run->MainWindow(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(run->WaitMessageBox(NEGATIVE_WAIT_MS));
    EXPECT_TRUE(IsWindowVisible(welcome));
    Click(welcome, IDCANCEL);
    ExpectCleanExit();
}

} // namespace
