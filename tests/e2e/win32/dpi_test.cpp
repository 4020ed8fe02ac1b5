// The painting follows the system DPI, as the dialogs do by themselves.
// The scenario chooses the DPI the updater starts with (LogPixels in
// HKCU\Control Panel\Desktop, which each Wine program reads as it
// starts); it runs in a prefix of its own, whose DPI no other scenario sees.
// e2e-mode: dpi
#include <cstdio>
#include <string>
#include <utility>

#include <windows.h>

#include "capture.h"
#include "painting.h"
#include "scenario.h"

namespace {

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
        HWND welcome = Expect(CAPTION_WELCOME, "welcome-" + std::to_string(dpi));
        EXPECT_TRUE(welcome);
        if (!welcome)
            return painted;
        HWND main = run->MainWindow();
        Settle(main);
        const Screenshot shot = Screenshot::TakeScreen();
        painted.client = ClientOnScreen(main);
        ExpectGradient(shot, {painted.client.left, painted.client.top}, painted.client.right - painted.client.left,
                       painted.client.bottom - painted.client.top);
        GetWindowRect(welcome, &painted.dialog);
        const RECT above = {painted.client.left, painted.client.top, painted.client.right, painted.dialog.top};
        const RECT below = {painted.client.left, painted.dialog.bottom, painted.client.right, painted.client.bottom};
        painted.banner = BoundsOf(shot, above, Pixel{255, 255, 255});
        painted.description = BoundsOf(shot, above, Pixel{0, 255, 255});
        // (the description's shadow lies below its cyan text's top)
        painted.shadow = BoundsOf(shot, {above.left, above.top, above.right, painted.description.top}, Pixel{0, 0, 0});
        painted.notice = BoundsOf(shot, below, Pixel{0, 255, 0});
        Click(welcome, IDCANCEL);
        ExpectExit(1602);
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
