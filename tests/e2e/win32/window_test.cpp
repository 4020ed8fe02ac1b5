// The main window: maximized whatever the show command, painted with the
// gradient and the banner at the system DPI, and serving the Progress
// requests.
#include <filesystem>

#include <windows.h>

#include <commctrl.h>

#include "capture.h"
#include "scenario.h"

namespace {

constexpr UINT UM_PROGRESS_START = WM_USER + 3;
constexpr UINT UM_PROGRESS_FILE = WM_USER + 4;
constexpr UINT UM_PROGRESS_BYTES = WM_USER + 8;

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
    HWND welcome = Expect(WELCOME, "welcome");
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
    ExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Commands, ShowCommand,
                         testing::Values(Show{"Default", std::nullopt}, Show{"Normal", WORD{SW_SHOWNORMAL}}),
                         [](const testing::TestParamInfo<Show>& info) { return std::string(info.param.name); });

// The smallest rectangle holding every pixel of `colour` in `area`
// (screen coordinates); empty when there is none.
RECT BoundsOf(const Screenshot& shot, const RECT& area, Pixel colour)
{
    RECT box = {area.right, area.bottom, area.left, area.top};
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (shot.At(x, y) == colour) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    return box;
}

// The gradient of a client area of `width` by `height` at `origin`: the cell
// in row r and column c is blue 8 * (33 - max(r, c)), at most 255. Cells
// clear of the texts and of the dialog, at 96 and 144 DPI.
void ExpectGradient(const Screenshot& shot, POINT origin, int width, int height)
{
    const int cellWidth = width / 33 + 1, cellHeight = height / 33 + 1;
    const struct {
        int row, column;
    } cells[] = {{10, 2}, {25, 5}, {31, 2}, {2, 30}, {15, 28}, {6, 25}, {1, 31}};
    for (const auto& cell : cells) {
        const int x = origin.x + cell.column * cellWidth + cellWidth / 2;
        const int y = origin.y + cell.row * cellHeight + cellHeight / 2;
        const int blue = std::min(8 * (33 - std::max(cell.row, cell.column)), 255);
        EXPECT_EQ(shot.At(x, y), (Pixel{0, 0, static_cast<std::uint8_t>(blue)}))
            << "cell row " << cell.row << " column " << cell.column;
    }
}

class PaintedWindow : public Scenario {};

TEST_F(PaintedWindow, ShowsTheGradientBannerDescriptionAndNotice)
{
    Start();
    HWND welcome = Expect(WELCOME, "welcome");
    ASSERT_TRUE(welcome);
    HWND main = run->MainWindow();
    Settle(main);
    const Screenshot shot = Screenshot::TakeScreen();
    ASSERT_FALSE(shot.Empty());
    shot.SavePng(ArtifactFile("painted"));

    RECT client;
    GetClientRect(main, &client);
    POINT origin = {0, 0};
    ClientToScreen(main, &origin);
    const int width = client.right, height = client.bottom;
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
    ExpectCleanExit();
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
    HWND welcome = Expect(WELCOME, "welcome");
    ASSERT_TRUE(welcome);
    HWND main = run->MainWindow();
    Settle(main);
    const Screenshot shot = Screenshot::TakeScreen();
    RECT client;
    GetClientRect(main, &client);
    POINT origin = {0, 0};
    ClientToScreen(main, &origin);
    const RECT top = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom / 4};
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
    ASSERT_LT(keptSize.cx + 40, client.right) << "the test text does not fit the window";

    // The banner's white text starts at (11, 11) in the window; the cyan
    // text 16 pixels right of that.
    const int textLeft = white.left + 16;
    EXPECT_LE(cyan.right, textLeft + keptSize.cx + 1) << "characters past the 199th were drawn";
    EXPECT_GT(cyan.right, textLeft + keptSize.cx - 8);
    EXPECT_GT(oneMore.cx - keptSize.cx, 8);
    Click(welcome, IDCANCEL);
    ExpectCleanExit();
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
    HWND welcome = Expect(WELCOME, "welcome");
    ASSERT_TRUE(welcome);
    void* early = run->PlaceText("EARLY.TXT");
    void* first = run->PlaceText("first status");
    void* second = run->PlaceText("second status");
    void* name = run->PlaceText("QNII.DIC");
    ASSERT_TRUE(early && first && second && name);

    Send(UM_PROGRESS_FILE, early);
    SendValue(run->MainWindow(), UM_PROGRESS_BYTES, 1);
    EXPECT_EQ(run->CountDialogs(PROGRESS), 0u);
    Send(UM_PROGRESS_START, first);
    Send(UM_PROGRESS_START, second);
    EXPECT_EQ(run->CountDialogs(PROGRESS), 1u);
    HWND progress = Expect(PROGRESS, "progress-twice");
    ASSERT_TRUE(progress);
    EXPECT_EQ(TextOf(GetDlgItem(progress, STATUS_FIELD)), "second status");
    EXPECT_EQ(TextOf(GetDlgItem(progress, CURRENT_FILE_FIELD)), "");
    Send(UM_PROGRESS_FILE, name);
    EXPECT_EQ(TextOf(GetDlgItem(progress, CURRENT_FILE_FIELD)), "QNII.DIC");
    // The bar starts empty and shows the part it is sent.
    HWND bar = GetDlgItem(progress, PROGRESS_BAR);
    const LRESULT full = SendValue(bar, PBM_GETRANGE, FALSE);
    ASSERT_GT(full, 3);
    EXPECT_EQ(SendValue(bar, PBM_GETPOS), 0);
    SendValue(run->MainWindow(), UM_PROGRESS_BYTES, full / 4);
    EXPECT_EQ(SendValue(bar, PBM_GETPOS), full / 4);

    Click(welcome, IDCANCEL);
    ExpectCleanExit();
    EXPECT_EQ(ReadFolder(product), installed);
}

// The painting follows the system DPI, as the dialogs do by themselves.
// The scenario chooses the DPI the updater starts with (LogPixels in
// HKCU\Control Panel\Desktop, which each Wine program reads as it
// starts); it runs in a prefix of its own (e2e.sh dpi), whose DPI no other
// scenario sees.
class PaintedAtDpi : public Scenario {
protected:
    void TearDown() override
    {
        SetSystemDpi(0);
        Scenario::TearDown();
    }

    // 0: the value removed, the prefix's default of 96.
    static void SetSystemDpi(DWORD dpi)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        if (dpi)
            RegSetValueExA(key, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
        else
            RegDeleteValueA(key, "LogPixels");
        RegCloseKey(key);
    }

    // Screen coordinates: the main window's client area, the Welcome dialog,
    // and the bounds of the banner (white), its shadow (black), the
    // description (cyan) and the notice (green).
    struct Painting {
        RECT client, dialog, banner, shadow, description, notice;
    };

    // The updater's painting at `dpi` with the Welcome dialog over it, and
    // its screenshot; the run is ended with Cancel.
    Painting PaintedAt(DWORD dpi)
    {
        SetSystemDpi(dpi);
        Start();
        Painting painted = {};
        HWND welcome = Expect(WELCOME, "welcome-" + std::to_string(dpi));
        EXPECT_TRUE(welcome);
        if (!welcome)
            return painted;
        HWND main = run->MainWindow();
        Settle(main);
        const Screenshot shot = Screenshot::TakeScreen();
        RECT client;
        GetClientRect(main, &client);
        POINT origin = {0, 0};
        ClientToScreen(main, &origin);
        ExpectGradient(shot, origin, client.right, client.bottom);
        painted.client = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
        GetWindowRect(welcome, &painted.dialog);
        const RECT above = {painted.client.left, painted.client.top, painted.client.right, painted.dialog.top};
        const RECT below = {painted.client.left, painted.dialog.bottom, painted.client.right, painted.client.bottom};
        painted.banner = BoundsOf(shot, above, Pixel{255, 255, 255});
        painted.description = BoundsOf(shot, above, Pixel{0, 255, 255});
        // (the description's shadow lies below its cyan text's top)
        painted.shadow = BoundsOf(shot, {above.left, above.top, above.right, painted.description.top}, Pixel{0, 0, 0});
        painted.notice = BoundsOf(shot, below, Pixel{0, 255, 0});
        Click(welcome, IDCANCEL);
        ExpectCleanExit();
        return painted;
    }
};

int WidthOf(const RECT& r) { return r.right - r.left; }
int HeightOf(const RECT& r) { return r.bottom - r.top; }

bool Holds(const RECT& outer, const RECT& inner)
{
    return inner.left < inner.right && inner.top < inner.bottom && inner.left >= outer.left
           && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

TEST_F(PaintedAtDpi, BannerDescriptionAndNoticeScaleWithTheDpi)
{
    const Painting normal = PaintedAt(96);
    const Painting large = PaintedAt(144);
    const auto ratio = [](int at144, int at96) { return at96 > 0 ? static_cast<double>(at144) / at96 : 0.0; };
    // The dialog units scale the dialog: the updater was given each DPI.
    ASSERT_NEAR(ratio(WidthOf(large.dialog), WidthOf(normal.dialog)), 1.5, 0.15) << "the DPI was not applied";

    for (const auto& [dpi, painted] : {std::pair{96, normal}, std::pair{144, large}}) {
        SCOPED_TRACE("at " + std::to_string(dpi) + " DPI");
        const auto scaled = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };
        ASSERT_TRUE(Holds(painted.client, painted.banner)) << "no banner, or cut";
        ASSERT_TRUE(Holds(painted.client, painted.description)) << "no description, or cut";
        ASSERT_TRUE(Holds(painted.client, painted.notice)) << "no notice, or cut";
        // The banner's white text from (11, 11) at 96 DPI; its shadow right
        // and below it; the description right of it, below it.
        EXPECT_GE(painted.banner.left - painted.client.left, scaled(11));
        EXPECT_LE(painted.banner.left - painted.client.left, scaled(14));
        EXPECT_GE(painted.banner.top - painted.client.top, scaled(11));
        // (glyph edges are smoothed: a pixel either way)
        EXPECT_NEAR(painted.shadow.left - painted.banner.left, scaled(4), 1);
        EXPECT_NEAR(painted.shadow.bottom - painted.banner.bottom, scaled(4), 1);
        EXPECT_GT(painted.description.top, painted.banner.bottom);
        EXPECT_GE(painted.description.left - painted.banner.left, scaled(16));
        // The notice in the bottom right corner.
        EXPECT_GE(painted.notice.right, painted.client.right - scaled(3));
        EXPECT_GE(painted.notice.bottom, painted.client.bottom - scaled(5));
    }
    // The texts half as large again at 144 DPI as at 96.
    const struct {
        const char* what;
        RECT normal, large;
    } texts[] = {{"banner", normal.banner, large.banner},
                 {"description", normal.description, large.description},
                 {"notice", normal.notice, large.notice}};
    for (const auto& text : texts) {
        std::printf("%s: %dx%d at 96 DPI, %dx%d at 144\n", text.what, WidthOf(text.normal), HeightOf(text.normal),
                    WidthOf(text.large), HeightOf(text.large));
        EXPECT_NEAR(ratio(HeightOf(text.large), HeightOf(text.normal)), 1.5, 0.15) << text.what << " height";
        EXPECT_NEAR(ratio(WidthOf(text.large), WidthOf(text.normal)), 1.5, 0.15) << text.what << " width";
    }
}

} // namespace
