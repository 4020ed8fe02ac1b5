// A read-only product file that this user cannot move aside: the whole
// update is not applied, and the user is told so in two messages, the
// file's (which names it and the system's reason, while the Current file
// field shows it) and the update's. (Windows lets a user who may delete the file
// open it to move it, read-only or not, and the update then replaces it:
// tests/package/posix shows that. Wine refuses that access to a file
// without a write bit, so under Wine this is the outcome.) Root writes
// read-only files anyway, so the test run runs this suite as an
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

TEST_F(ReadOnly, EntryThatCannotBeWrittenLeavesTheProductUnchanged)
{
    if (!ReadOnlyIsEnforced(WorkFolder()))
        GTEST_SKIP() << "read-only files are writable for this user (root): run unprivileged";
    const std::string locked = product + "\\" + LOCKED;
    ASSERT_TRUE(SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    installed = ReadFolder(product);

    Start();
    PassToCheck();
    ASSERT_FALSE(SystemReason(ERROR_ACCESS_DENIED).empty());
    HWND box = ExpectBox(FileFailedText(LOCKED, ERROR_ACCESS_DENIED), "file-failed");
    ASSERT_TRUE(box);
    HWND progress = run->WaitDialog(CAPTION_PROGRESS, WAIT_MS);
    ASSERT_TRUE(progress);
    EXPECT_EQ(TextOf(GetDlgItem(progress, IDC_CURRENT_FILE)), LOCKED);
    Click(box, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }, WAIT_MS));
    AnswerBoxesThenEnd({{TEXT_NOT_APPLIED, "not-applied"}}, 1603);
    // Names, bytes, attributes and dates as they were.
    EXPECT_EQ(ReadFolder(product), installed);
}

} // namespace
