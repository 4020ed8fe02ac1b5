// Full updates: every file arrives with its content, attributes and date;
// the Progress dialog shows what is written; Update Complete follows.
#include <algorithm>
#include <cstdio>

#include <windows.h>

#include <commctrl.h>

#include "packages.h"
#include "scenario.h"

namespace {

class Update : public Scenario {};

TEST_F(Update, SamplePackageReplacesTheInstalledVersion)
{
    Start();
    PassToCheck();
    HWND complete = Expect(CAPTION_COMPLETE, "complete");
    ASSERT_TRUE(complete);
    // Esc does not end this dialog.
    PressKey(complete, VK_ESCAPE);
    EXPECT_FALSE(WaitUntil([&] { return !IsWindowVisible(complete) || run->CountDialogs(CAPTION_COMPLETE) != 1; },
                           NEGATIVE_WAIT_MS))
        << "Esc closed the Update Complete dialog";
    Click(complete, IDOK);
    // No file was in use: no restart question, the program just ends.
    ExpectExit();
    EXPECT_EQ(ReadFolder(product), ReadFolder(SampleFolder("v2")));
    EXPECT_TRUE(PendingRenames().empty());
}

// What the Progress dialog showed while the update ran.
struct ProgressSeen {
    bool centred = false;
    bool readOnlyFields = false;
    std::string status;
    std::vector<std::string> files; // each name once, in the order seen
    DWORD milliseconds = 0;
};

// Watches the Progress dialog from its first sight until the Update
// Complete dialog replaces it, as closely as the dialog can be read; one
// screenshot once it shows a file name.
ProgressSeen WatchProgress(UpdaterRun& run, HWND dialog)
{
    ProgressSeen seen;
    HWND status = GetDlgItem(dialog, IDC_STATUS);
    HWND file = GetDlgItem(dialog, IDC_CURRENT_FILE);
    RECT placed;
    GetWindowRect(dialog, &placed);
    const POINT centre = CentredPosition(run.MainWindow(), dialog);
    seen.centred = placed.left == centre.x && placed.top == centre.y;
    seen.readOnlyFields = (GetWindowLongA(status, GWL_STYLE) & ES_READONLY)
                          && (GetWindowLongA(file, GWL_STYLE) & ES_READONLY);
    const DWORD start = GetTickCount();
    bool shot = false;
    WaitUntil([&] {
        if (!IsWindow(dialog))
            return true;
        const std::string statusText = TextOf(status);
        const std::string name = TextOf(file);
        if (!statusText.empty())
            seen.status = statusText;
        if (!name.empty() && (seen.files.empty() || seen.files.back() != name))
            seen.files.push_back(name);
        if (!shot && !name.empty()) {
            Settle(dialog);
            run.Shot("progress");
            shot = true;
        }
        return false;
    }, 60000, 1);
    seen.milliseconds = GetTickCount() - start;
    return seen;
}

TEST_F(Update, LargePackageShowsEveryFileInTheProgressDialog)
{
    const StampedUpdate& update = LargeUpdate();
    ASSERT_FALSE(update.exe.empty());
    Start(update.exe);
    PassToCheck();

    HWND progress = run->WaitDialog(CAPTION_PROGRESS, WAIT_MS);
    ASSERT_TRUE(progress) << "no Progress dialog";
    const ProgressSeen seen = WatchProgress(*run, progress);
    std::printf("Progress dialog seen for %lu ms: %zu names\n", static_cast<unsigned long>(seen.milliseconds),
                seen.files.size());
    EXPECT_TRUE(seen.centred);
    EXPECT_TRUE(seen.readOnlyFields);
    EXPECT_EQ(seen.status, TEXT_APPLYING);
    // The names come one after another, in package order.
    EXPECT_GE(seen.files.size(), 3u);
    for (const std::string& name : seen.files)
        EXPECT_NE(std::find(update.names.begin(), update.names.end(), name), update.names.end()) << name;
    EXPECT_TRUE(std::is_sorted(seen.files.begin(), seen.files.end()));

    ExitComplete();
    ExpectExit();
    EXPECT_EQ(ReadFolder(product), UpdatedState(installed, update));
}

// The Progress dialog's bar shows the part of the package's plain bytes
// staged: rising while the update runs, and full after the last chunk,
// while the dialog still names the last entry; Update Complete follows.
TEST_F(Update, LargePackageFillsTheProgressBar)
{
    const StampedUpdate& update = LargeUpdate();
    ASSERT_FALSE(update.exe.empty());
    Start(update.exe);
    PassToCheck();

    HWND progress = run->WaitDialog(CAPTION_PROGRESS, WAIT_MS);
    ASSERT_TRUE(progress) << "no Progress dialog";
    HWND bar = GetDlgItem(progress, IDC_PROGRESS_BAR);
    HWND file = GetDlgItem(progress, IDC_CURRENT_FILE);
    ASSERT_TRUE(bar);
    EXPECT_EQ(ClassOf(bar), "msctls_progress32");
    EXPECT_EQ(SendValue(bar, PBM_GETRANGE, TRUE), 0);
    const LRESULT full = SendValue(bar, PBM_GETRANGE, FALSE);
    ASSERT_GT(full, 0);

    // Every position read until the dialog closes, each once, and the file
    // named when the bar was last read (a closed dialog answers nothing).
    std::vector<LRESULT> positions;
    std::string named;
    DWORD fullAt = 0;
    WaitUntil([&] {
        const LRESULT position = SendValue(bar, PBM_GETPOS);
        const std::string name = TextOf(file);
        if (position < 0 || name.empty())
            return !IsWindow(progress);
        if (positions.empty() || positions.back() != position)
            positions.push_back(position);
        named = name;
        if (position == full && !fullAt)
            fullAt = GetTickCount();
        return false;
    }, WAIT_MS, 1);
    ASSERT_FALSE(IsWindow(progress)) << "the Progress dialog stayed";

    std::string seen;
    for (LRESULT position : positions)
        seen += " " + std::to_string(position);
    std::printf("bar positions seen (of %ld):%s; full for %lu ms before the dialog closed\n",
                static_cast<long>(full), seen.c_str(), fullAt ? static_cast<unsigned long>(GetTickCount() - fullAt) : 0ul);
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back(), full) << "the bar was not full after the last chunk";
    EXPECT_EQ(named, update.names.back());
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << "the bar went back:" << seen;
    EXPECT_GE(std::count_if(positions.begin(), positions.end(), [&](LRESULT p) { return p > 0 && p < full; }), 3)
        << "the bar did not move through the update:" << seen;

    ExitComplete();
    ExpectExit();
    EXPECT_EQ(ReadFolder(product), UpdatedState(installed, update));
}

} // namespace
