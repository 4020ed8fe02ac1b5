// The Installation Folder dialog: where its text comes from, when Next can
// be used, and a folder that does not exist.
#include "scenario.h"

namespace {

// Where the folder is offered from. The registry value holds the product
// folder unless the case says otherwise.
struct Lookup {
    const char* name;
    enum { NONE, PRODUCT, TOO_LONG } variable;
    DWORD valueType;        // 0: no value (and no key)
    bool expectProduct;     // the field shows the product folder; else empty
    bool keyAfterwards;     // the product key exists after the run
};

class FolderLookup : public Scenario, public testing::WithParamInterface<Lookup> {};

TEST_P(FolderLookup, OffersTheFolderFoundAndWritesNothing)
{
    const Lookup& c = GetParam();
    if (c.valueType)
        SetInstallPathValue(c.valueType, product);
    UpdaterOptions options;
    options.exe = UpdaterExe();
    if (c.variable == Lookup::PRODUCT)
        options.installPath = product;
    else if (c.variable == Lookup::TOO_LONG)
        options.installPath = "C:\\" + std::string(1100, 'x'); // over the 1023 characters a folder holds
    Start(options);

    HWND folder = PassWelcome();
    ASSERT_TRUE(folder);
    EXPECT_EQ(TextOf(GetDlgItem(folder, IDC_FOLDER)), c.expectProduct ? product : "");
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(folder, IDOK)) != FALSE, c.expectProduct);
    Click(folder, IDCANCEL);
    ExpectExit(1602);
    EXPECT_EQ(ReadFolder(product), installed);
    EXPECT_EQ(ProductKeyExists(), c.keyAfterwards);
}

// With the variable set the registry is not even opened (the missing key
// is not created); without it, opening creates the missing key empty.
INSTANTIATE_TEST_SUITE_P(
    Sources, FolderLookup,
    testing::Values(Lookup{"Environment", Lookup::PRODUCT, 0, true, false},
                    Lookup{"RegistryString", Lookup::NONE, REG_SZ, true, true},
                    Lookup{"RegistryExpandString", Lookup::NONE, REG_EXPAND_SZ, false, true},
                    Lookup{"NoValue", Lookup::NONE, 0, false, true},
                    Lookup{"EnvironmentTooLongFallsBackToRegistry", Lookup::TOO_LONG, REG_SZ, true, true}),
    [](const testing::TestParamInfo<Lookup>& info) { return std::string(info.param.name); });

class FolderField : public Scenario {};

TEST_F(FolderField, NextIsEnabledExactlyWhileTheFieldHoldsText)
{
    UpdaterOptions options;
    options.exe = UpdaterExe();
    Start(options);
    HWND folder = PassWelcome();
    ASSERT_TRUE(folder);
    HWND field = GetDlgItem(folder, IDC_FOLDER);
    HWND next = GetDlgItem(folder, IDOK);
    EXPECT_FALSE(IsWindowEnabled(next));

    // Some systems send IDOK for Enter even while Next is disabled, and Wine
    // delivers a click on a disabled button: neither confirms an empty field.
    // A character typed after both shows in the field only once the dialog
    // has handled them and still runs.
    SendMessageA(folder, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
    PressKey(folder, VK_RETURN);
    Click(folder, IDOK);
    TypeText(field, "C");
    EXPECT_TRUE(WaitUntil([&] { return TextOf(field) == "C"; }, WAIT_MS))
        << "a key typed after Enter and the click never reached the field: was an empty folder confirmed?";
    EXPECT_TRUE(IsWindowVisible(folder)) << "an empty folder was confirmed";
    EXPECT_EQ(run->CountDialogs(CAPTION_FOLDER), 1u);
    EXPECT_FALSE(run->WaitMessageBox(0));

    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(next) != FALSE; }, 2000));
    SetTextOf(field, "");
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowEnabled(next); }, 2000));
    SetTextOf(field, product);
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(next) != FALSE; }, 2000));
    run->Shot("typed");

    // Esc leaves like Cancel: nothing is written.
    PressKey(folder, VK_ESCAPE);
    ExpectExit(1602);
    EXPECT_EQ(ReadFolder(product), installed);
}

class BadFolder : public Scenario {};

TEST_F(BadFolder, AsksAgainWithTheSameTextAndEndsOnNo)
{
    const std::string missing = product + "\\missing";
    UpdaterOptions options;
    options.exe = UpdaterExe();
    options.installPath = missing;
    Start(options);

    HWND folder = PassWelcome();
    ASSERT_TRUE(folder);
    Click(folder, IDOK);
    HWND box = ExpectBox(TEXT_BAD_FOLDER, "bad-folder");
    ASSERT_TRUE(box);
    Click(box, IDYES);

    // Yes: the dialog again, with the text entered last.
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(folder); }, WAIT_MS));
    folder = Expect(CAPTION_FOLDER, "folder-again");
    ASSERT_TRUE(folder);
    EXPECT_EQ(TextOf(GetDlgItem(folder, IDC_FOLDER)), missing);
    Click(folder, IDOK);
    box = ExpectBox(TEXT_BAD_FOLDER, "bad-folder-again");
    ASSERT_TRUE(box);
    Click(box, IDNO);

    // No: the wizard ends without the Progress dialog.
    EXPECT_FALSE(ShownBeforeExit(CAPTION_PROGRESS));
    ExpectExit(1602);
    EXPECT_EQ(ReadFolder(product), installed);
}

} // namespace
