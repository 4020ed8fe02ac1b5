// Closing the main window while the wizard runs: asked first, then the
// update stops with nothing changed.
#include <cstdio>

#include <windows.h>

#include <commctrl.h>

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

TEST_F(Close, DuringTheUpdateYesStopsItWithNothingChanged)
{
    HWND progress = StartLargeUpdate();
    ASSERT_TRUE(progress);
    // Answered at once (the screenshot of the question is the next
    // scenario's): files are still being staged, the bar far from its end.
    HWND box = RequestClose();
    ASSERT_TRUE(box);
    HWND bar = GetDlgItem(progress, IDC_PROGRESS_BAR);
    const LRESULT position = SendValue(bar, PBM_GETPOS);
    std::printf("Yes at bar position %ld of %ld\n", static_cast<long>(position),
                static_cast<long>(SendValue(bar, PBM_GETRANGE, FALSE)));
    Click(box, IDYES);

    EXPECT_FALSE(ShownBeforeExit(CAPTION_COMPLETE));
    ExpectExit(1602);
    // Byte for byte as installed: no file new, none added, nothing staged left.
    EXPECT_EQ(ReadFolder(product), installed);
}

TEST_F(Close, DuringTheUpdateNoLetsItFinish)
{
    ASSERT_TRUE(StartLargeUpdate());
    HWND box = RequestClose();
    ASSERT_TRUE(box);
    run->Shot("confirm-cancel");
    Click(box, IDNO);
    ExitComplete();
    ExpectExit();
    EXPECT_EQ(ReadFolder(product), UpdatedState(installed, LargeUpdate()));
}

// Once every file is staged the commit runs to its end: a Yes that comes
// then does not hide that the update is applied.
TEST_F(Close, AfterTheFilesAreStagedYesStillEndsWithUpdateComplete)
{
    HWND progress = StartLargeUpdate();
    ASSERT_TRUE(progress);
    HWND bar = GetDlgItem(progress, IDC_PROGRESS_BAR);
    const LRESULT full = SendValue(bar, PBM_GETRANGE, FALSE);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(bar) || SendValue(bar, PBM_GETPOS) == full; }, WAIT_MS, 1));
    PostMessageA(run->MainWindow(), WM_CLOSE, 0, 0);
    // The question, unless the Update Complete dialog came first.
    if (HWND box = run->WaitMessageBox(WAIT_MS / 4))
        Click(box, IDYES);
    ExitComplete();
    ExpectExit();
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
    ExpectExit(1602);
}

} // namespace
