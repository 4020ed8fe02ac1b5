/*
 * Drives one updater process through its wizard from the outside and checks each window on the
 * way. SetUp gives every test its own copy of the old product, and Start puts the process in
 * `run`, which all later steps use, so Start must come first. Expect and ExpectBox wait for a
 * window and hand its handle to the steps that click it. ExpectExit then closes the scenario by
 * checking the exit code.
 */
#include "scenario.h"

#include <filesystem>
#include <random>

std::string SystemReason(DWORD code)
{
    char text[512] = {};
    // No arguments are passed, so inserts such as %1 must be ignored or the call would fail on
    // messages that hold them. A code without a system text gives length 0 and an empty string.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    // "Access is denied." plus CR LF is 19 characters and is cut to 17. Testing the length first
    // keeps the index from wrapping below zero.
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' '))
        --length;
    return std::string(text, length);
}

std::string FileFailedText(const std::string& file, DWORD code)
{
    return TEXT_FILE_FAILED "\n\n" + file + ": " + SystemReason(code);
}

void Scenario::SetUp()
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized tests have slashes in their names, which Windows would take as folder
    // separators.
    for (char& c : leaf)
        if (c == '/')
            c = '_';
    product = WorkFolder() + "\\product-" + leaf + "-" + std::to_string(std::random_device{}() % 100000);
    // The random suffix can repeat, so a folder left by an earlier run is cleared before the copy.
    RemoveFolder(product);
    CopyFolder(SampleFolder("v1"), product);
    installed = ReadFolder(product);
    ASSERT_EQ(installed.size(), 3u);
    DeleteProductKey();
    ClearPendingRenames();
}

void Scenario::TearDown()
{
    run.reset(); // ends a run left over by a failed scenario
    RemoveFolder(product);
    DeleteProductKey();
    ClearPendingRenames();
}

UpdaterRun& Scenario::Start(const std::string& exe)
{
    UpdaterOptions options;
    options.exe = exe;
    options.installPath = product;
    return Start(options);
}

UpdaterRun& Scenario::Start(UpdaterOptions options)
{
    // The new process is started before the assignment destroys the old one, and references
    // returned by an earlier Start then dangle.
    run = std::make_unique<UpdaterRun>(options);
    EXPECT_TRUE(run->Started());
    return *run;
}

HWND Scenario::Expect(const std::string& caption, const std::string& shotName)
{
    HWND dialog = run->WaitDialog(caption, WAIT_MS);
    EXPECT_TRUE(dialog) << "no dialog \"" << caption << "\"";
    // ASSERT_* cannot be used in a function that returns a value, so callers must test for null.
    if (!dialog) {
        run->Shot(shotName + "-missing");
        return nullptr;
    }
    HWND main = run->MainWindow();
    EXPECT_TRUE(main);
    if (main) {
        EXPECT_TRUE(IsZoomed(main)) << "the main window is not maximized";
        EXPECT_EQ(GetWindow(dialog, GW_OWNER), main);
        // Centred once shown: the position may settle a moment after.
        POINT expected = {};
        RECT placed = {};
        const bool centred = WaitUntil([&] {
            expected = CentredPosition(main, dialog);
            GetWindowRect(dialog, &placed);
            return placed.left == expected.x && placed.top == expected.y;
        }, 2000);
        EXPECT_TRUE(centred) << caption << " at " << placed.left << "," << placed.top << ", centred would be "
                             << expected.x << "," << expected.y;
        Settle(dialog);
    }
    run->Shot(shotName);
    return dialog;
}

HWND Scenario::ExpectBox(const std::string& text, const std::string& shotName)
{
    HWND box = run->WaitMessageBox(WAIT_MS);
    EXPECT_TRUE(box) << "no message box (expected: " << text << ")";
    if (!box) {
        run->Shot(shotName + "-missing");
        return nullptr;
    }
    EXPECT_EQ(MessageText(box), text);
    EXPECT_EQ(GetWindow(box, GW_OWNER), run->MainWindow());
    Settle(box);
    run->Shot(shotName);
    return box;
}

HWND Scenario::PassWelcome()
{
    HWND welcome = Expect(CAPTION_WELCOME, "welcome");
    if (!welcome)
        return nullptr;
    Click(welcome, IDOK);
    return Expect(CAPTION_FOLDER, "folder");
}

void Scenario::PassToCheck()
{
    HWND folder = PassWelcome();
    ASSERT_TRUE(folder);
    EXPECT_EQ(TextOf(GetDlgItem(folder, IDC_FOLDER)), product);
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(folder, IDOK)));
    Click(folder, IDOK);
}

void Scenario::AnswerBoxesThenEnd(const std::vector<std::pair<std::string, std::string>>& boxes, DWORD exitCode)
{
    for (const auto& [text, shot] : boxes) {
        HWND box = ExpectBox(text, shot);
        ASSERT_TRUE(box);
        Click(box, IDOK);
        // Without this wait the next ExpectBox could find the box just answered.
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }, WAIT_MS)) << "the box stayed: " << text;
    }
    // This waits for the process to end, so it precedes the exit code check.
    EXPECT_FALSE(ShownBeforeExit(CAPTION_COMPLETE));
    ExpectExit(exitCode);
}

void Scenario::ExitComplete()
{
    HWND complete = Expect(CAPTION_COMPLETE, "complete");
    ASSERT_TRUE(complete);
    Click(complete, IDOK);
}

bool Scenario::ShownBeforeExit(const std::string& caption)
{
    bool seen = false;
    WaitUntil([&] {
        // Once true it stays true, even after the dialog closes. On a timeout the result is still
        // returned, and ExpectExit reports the hang.
        seen = seen || run->CountDialogs(caption) > 0;
        return !run->Running();
    }, WAIT_MS, 2);
    return seen;
}

void Scenario::ExpectExit(DWORD expected)
{
    const std::optional<DWORD> code = run->WaitExit(WAIT_MS);
    // Taken before the assertion below, which leaves the function.
    if (!code)
        run->Shot("not-ended");
    ASSERT_TRUE(code) << "the updater did not end";
    EXPECT_EQ(*code, expected);
}
