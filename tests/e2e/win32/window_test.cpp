// The main window: maximized whatever the show command, painted with the
// gradient and the banner (at 96 DPI; dpi_test.cpp: at others), and serving
// the Progress requests.
#include <filesystem>

#include <windows.h>

#include <commctrl.h>

#include "capture.h"
#include "painting.h"
#include "scenario.h"
#include "wizard.h" // the worker's requests to the main window

namespace {

struct Show {
    const char* name;
    std::optional<WORD> command;
};

class ShowCommand : public Scenario, public testing::WithParamInterface<Show> {};

// Started from a command prompt or a script a program gets SW_SHOWDEFAULT;
// from a shortcut, SW_SHOWNORMAL. Both give the maximized window, with the
// Welcome dialog centred over it.
TEST_P(ShowCommand, MainWindowIsMaximized)
{
    UpdaterOptions options;
    options.exe = UpdaterExe();
    options.showCommand = GetParam().command;
    Start(options);
    HWND welcome = Expect(CAPTION_WELCOME, "welcome");
    ASSERT_TRUE(welcome);
    HWND main = run->MainWindow();
    EXPECT_TRUE(IsZoomed(main));
    EXPECT_FALSE(IsIconic(main));
    EXPECT_EQ(CaptionOf(main), MAIN_TITLE);
    RECT screen, placed;
    GetWindowRect(GetDesktopWindow(), &screen);
    GetWindowRect(main, &placed);
    EXPECT_GE(placed.right - placed.left, screen.right - screen.left);
    Click(welcome, IDCANCEL);
    ExpectExit(1602);
}

INSTANTIATE_TEST_SUITE_P(Commands, ShowCommand,
                         testing::Values(Show{"Default", std::nullopt}, Show{"Normal", WORD{SW_SHOWNORMAL}}),
                         [](const testing::TestParamInfo<Show>& info) { return std::string(info.param.name); });

class PaintedWindow : public Scenario {};

TEST_F(PaintedWindow, ShowsTheGradientBannerDescriptionAndNotice)
{
    Start();
    HWND welcome = Expect(CAPTION_WELCOME, "welcome");
    ASSERT_TRUE(welcome);
    HWND main = run->MainWindow();
    Settle(main);
    const Screenshot shot = Screenshot::TakeScreen();
    ASSERT_FALSE(shot.Empty());
    shot.SavePng(ArtifactFile("painted"));

    const RECT client = ClientOnScreen(main);
    const POINT origin = {client.left, client.top};
    const int width = client.right - client.left, height = client.bottom - client.top;
    auto screenRect = [&](int left, int top, int right, int bottom) {
        return RECT{origin.x + left, origin.y + top, origin.x + right, origin.y + bottom};
    };

    ExpectGradient(shot, origin, width, height);

    // The banner in white from (11, 11), its black shadow 4 pixels right
    // and below.
    const RECT white = BoundsOf(shot, screenRect(0, 0, width / 2, 80), Pixel{255, 255, 255});
    ASSERT_LT(white.left, white.right) << "no white banner";
    EXPECT_GE(white.left - origin.x, 11);
    EXPECT_LE(white.left - origin.x, 14);
    EXPECT_GE(white.top - origin.y, 11);
    EXPECT_LE(white.bottom - origin.y, 11 + 48);
    EXPECT_GT(shot.Count(white, Pixel{255, 255, 255}), 1000);
    // (the description's shadow starts 15 pixels below the banner)
    const RECT shadow = BoundsOf(shot, screenRect(0, 0, width / 2, 11 + 48 + 10), Pixel{0, 0, 0});
    EXPECT_EQ(shadow.left - white.left, 4);
    EXPECT_EQ(shadow.bottom - white.bottom, 4);

    // The description in cyan under the banner, the notice in green in the
    // bottom right corner.
    const RECT cyan = BoundsOf(shot, screenRect(0, 0, width / 2, height / 3), Pixel{0, 255, 255});
    ASSERT_LT(cyan.left, cyan.right) << "no description";
    EXPECT_GT(cyan.top, white.top);
    EXPECT_GE(cyan.left - white.left, 16);
    // (the dialog's icon holds green too: only the bottom band is looked at)
    const RECT green = BoundsOf(shot, screenRect(0, height - 40, width, height), Pixel{0, 255, 0});
    ASSERT_LT(green.left, green.right) << "no notice line";
    EXPECT_GE(green.right - origin.x, width - 3);
    EXPECT_GE(green.bottom - origin.y, height - 5);
    EXPECT_GT(green.left - origin.x, width / 2);
    EXPECT_GE(green.top - origin.y, height - 20);

    Click(welcome, IDCANCEL);
    ExpectExit(1602);
}

// The painted description holds 199 characters: a longer one (the package
// field holds 239) is cut there, never drawn past its buffer.
TEST_F(PaintedWindow, LongDescriptionIsCutAfter199Characters)
{
    const std::string kept = std::string(195, '.') + "====";
    const std::string description = kept + std::string(239 - kept.size(), 'W');
    const std::string folder = WorkFolder() + "\\long-description";
    RemoveFolder(folder);
    std::filesystem::create_directories(folder);
    PackageContents contents;
    contents.target = "QNII.EXE";
    contents.acceptedFiles = {SampleFolder("v1") + "\\QNII.EXE"};
    contents.description = description;
    contents.files = {SampleFolder("v2") + "\\README.TXT"};
    const std::string exe = folder + "\\qnupdate-long.exe";
    ASSERT_TRUE(BuildPackage(folder + "\\long.pkg", contents) && StampUpdater(folder + "\\long.pkg", exe));

    Start(exe);
    HWND welcome = Expect(CAPTION_WELCOME, "welcome");
    ASSERT_TRUE(welcome);
    HWND main = run->MainWindow();
    Settle(main);
    const Screenshot shot = Screenshot::TakeScreen();
    const RECT client = ClientOnScreen(main);
    const RECT top = {client.left, client.top, client.right, client.top + (client.bottom - client.top) / 4};
    const RECT white = BoundsOf(shot, top, Pixel{255, 255, 255});
    const RECT cyan = BoundsOf(shot, top, Pixel{0, 255, 255});
    ASSERT_LT(cyan.left, cyan.right) << "no description";

    // Where the text ends, measured with the font the window paints it in.
    HDC dc = GetDC(nullptr);
    HFONT font = CreateFontA(18, 8, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_OUTLINE_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH, "Arial");
    HGDIOBJ previous = SelectObject(dc, font);
    SIZE keptSize = {}, oneMore = {};
    GetTextExtentPoint32A(dc, kept.c_str(), static_cast<int>(kept.size()), &keptSize);
    GetTextExtentPoint32A(dc, (kept + "W").c_str(), static_cast<int>(kept.size() + 1), &oneMore);
    SelectObject(dc, previous);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    ASSERT_LT(keptSize.cx + 40, client.right - client.left) << "the test text does not fit the window";

    // The banner's white text starts at (11, 11) in the window; the cyan
    // text 16 pixels right of that.
    const int textLeft = white.left + 16;
    EXPECT_LE(cyan.right, textLeft + keptSize.cx + 1) << "characters past the 199th were drawn";
    EXPECT_GT(cyan.right, textLeft + keptSize.cx - 8);
    EXPECT_GT(oneMore.cx - keptSize.cx, 8);
    Click(welcome, IDCANCEL);
    ExpectExit(1602);
}

class ProgressRequests : public Scenario {
protected:
    LRESULT Send(UINT request, void* text)
    {
        DWORD_PTR result = 0;
        SendMessageTimeoutA(run->MainWindow(), request, reinterpret_cast<WPARAM>(text), 0, SMTO_ABORTIFHUNG,
                            WAIT_MS, &result);
        return static_cast<LRESULT>(result);
    }
};

// The requests as the worker sends them, here while the Welcome dialog is
// open: a file name or a part of the bytes without a Progress dialog is
// ignored, and a second start replaces the first dialog.
TEST_F(ProgressRequests, SecondStartLeavesOneProgressDialog)
{
    Start();
    HWND welcome = Expect(CAPTION_WELCOME, "welcome");
    ASSERT_TRUE(welcome);
    void* early = run->PlaceText("EARLY.TXT");
    void* first = run->PlaceText("first status");
    void* second = run->PlaceText("second status");
    void* name = run->PlaceText("QNII.DIC");
    ASSERT_TRUE(early && first && second && name);

    Send(UM_PROGRESS_FILE, early);
    SendValue(run->MainWindow(), UM_PROGRESS_BYTES, 1);
    EXPECT_EQ(run->CountDialogs(CAPTION_PROGRESS), 0u);
    Send(UM_PROGRESS_START, first);
    Send(UM_PROGRESS_START, second);
    EXPECT_EQ(run->CountDialogs(CAPTION_PROGRESS), 1u);
    HWND progress = Expect(CAPTION_PROGRESS, "progress-twice");
    ASSERT_TRUE(progress);
    EXPECT_EQ(TextOf(GetDlgItem(progress, IDC_STATUS)), "second status");
    EXPECT_EQ(TextOf(GetDlgItem(progress, IDC_CURRENT_FILE)), "");
    Send(UM_PROGRESS_FILE, name);
    EXPECT_EQ(TextOf(GetDlgItem(progress, IDC_CURRENT_FILE)), "QNII.DIC");
    // The bar starts empty and shows the part it is sent.
    HWND bar = GetDlgItem(progress, IDC_PROGRESS_BAR);
    const LRESULT full = SendValue(bar, PBM_GETRANGE, FALSE);
    ASSERT_GT(full, 3);
    EXPECT_EQ(SendValue(bar, PBM_GETPOS), 0);
    SendValue(run->MainWindow(), UM_PROGRESS_BYTES, full / 4);
    EXPECT_EQ(SendValue(bar, PBM_GETPOS), full / 4);

    Click(welcome, IDCANCEL);
    ExpectExit(1602);
    EXPECT_EQ(ReadFolder(product), installed);
}

// A path wider than the Current file field is shown with "..." in its
// middle: its first folder, then its last parts and the file name whole.
TEST_F(ProgressRequests, LongFileNameIsShortenedInTheMiddle)
{
    Start();
    HWND welcome = Expect(CAPTION_WELCOME, "welcome");
    ASSERT_TRUE(welcome);
    const std::string end = "\\raster\\QNIIFILTERS.DLL";
    const std::string path = "bin\\plugins\\filters\\imaging\\colour\\profiles" + end;
    void* status = run->PlaceText(TEXT_APPLYING);
    void* name = run->PlaceText(path);
    ASSERT_TRUE(status && name);
    Send(UM_PROGRESS_START, status);
    HWND progress = Expect(CAPTION_PROGRESS, "progress-started");
    ASSERT_TRUE(progress);
    Send(UM_PROGRESS_FILE, name);
    Settle(progress);
    run->Shot("progress-long-name");
    const std::string shown = TextOf(GetDlgItem(progress, IDC_CURRENT_FILE));
    const std::string head = "bin\\...";
    ASSERT_GE(shown.size(), head.size() + end.size()) << shown;
    EXPECT_LT(shown.size(), path.size()) << shown;
    EXPECT_EQ(shown.substr(0, head.size()), head) << shown;
    const std::string kept = shown.substr(head.size());
    EXPECT_EQ(path.substr(path.size() - kept.size()), kept) << shown;
    EXPECT_EQ(kept[0], '\\') << "the end is not whole parts: " << shown;
    EXPECT_EQ(shown.substr(shown.size() - end.size()), end) << shown;

    Click(welcome, IDCANCEL);
    ExpectExit(1602);
}

} // namespace
