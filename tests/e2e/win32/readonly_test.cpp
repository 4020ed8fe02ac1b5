// A product file that cannot be written (read-only, for a user who cannot
// override that): one message, the other files are still updated. Root
// writes read-only files anyway, so the test run runs this suite as an
// unprivileged user, and it skips itself for root.
// e2e-mode: unprivileged
#include "scenario.h"

namespace {

constexpr const char* LOCKED = "README.TXT";

bool ReadOnlyIsEnforced(const std::string& folder)
{
    const std::string probe = folder + "\\probe.tmp";
    MakeFile(probe, {'p'}, SYSTEMTIME{2026, 1, 4, 1, 12, 0, 0, 0}, FILE_ATTRIBUTE_READONLY);
    HANDLE handle = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const bool enforced = handle == INVALID_HANDLE_VALUE;
    if (!enforced)
        CloseHandle(handle);
    SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(probe.c_str());
    return enforced;
}

class ReadOnly : public Scenario {};

TEST_F(ReadOnly, EntryThatCannotBeWrittenIsReportedOnceAndTheRestIsWritten)
{
    if (!ReadOnlyIsEnforced(WorkFolder()))
        GTEST_SKIP() << "read-only files are writable for this user (root): run unprivileged";
    const std::string locked = product + "\\" + LOCKED;
    ASSERT_TRUE(SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    installed = ReadFolder(product);

    Start();
    PassToCheck();
    HWND box = ExpectBox(TEXT_FILE_FAILED, "file-failed");
    ASSERT_TRUE(box);
    // The Progress dialog still names the file that failed.
    HWND progress = run->WaitDialog(CAPTION_PROGRESS, 0);
    ASSERT_TRUE(progress);
    EXPECT_EQ(TextOf(GetDlgItem(progress, IDC_CURRENT_FILE)), LOCKED);
    Click(box, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }, WAIT_MS));

    // Once: the next thing shown is Update Complete.
    HWND another = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        another = run->WaitMessageBox(0);
        return another || run->WaitDialog(CAPTION_COMPLETE, 0);
    }, WAIT_MS));
    EXPECT_FALSE(another) << "a second message: " << MessageText(another);
    ExitComplete();
    ExpectCleanExit();

    const FolderState now = ReadFolder(product);
    const FolderState update = ReadFolder(SampleFolder("v2"));
    EXPECT_EQ(now.at(LOCKED), installed.at(LOCKED));
    for (const char* name : {"QNII.DIC", "QNII.EXE", "QNII.HLP"})
        EXPECT_EQ(now.at(name), update.at(name)) << name;
    EXPECT_EQ(now.size(), 4u) << "a staged file was left behind";
}

} // namespace
