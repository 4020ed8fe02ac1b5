// A product file held open by another process: its new content waits in
// the update's own folder for the next restart, and the user is asked
// about the restart.
#include "inuse.h"

namespace {

class InUse : public InUseScenario {};

TEST_F(InUse, FileIsReplacedAtTheNextRestartAndNoDeclinesTheRestart)
{
    ASSERT_TRUE(HoldOpen());
    RunUpdateToRestartQuestion();
    HWND box = run ? run->WaitMessageBox(0) : nullptr;
    ASSERT_TRUE(box);
    Click(box, IDNO);
    ExpectExit(3010);
    Release();

    const FolderState now = ReadFolder(product);
    const FolderState update = ReadFolder(SampleFolder("v2"));
    const std::string staged = StagedFile();
    ASSERT_FALSE(staged.empty()) << "no staged file waits in the update's own folder";
    EXPECT_EQ(now.at(HELD_FILE), installed.at(HELD_FILE)) << "the file in use was changed";
    EXPECT_EQ(ReadAll(product + "\\" + staged), update.at(HELD_FILE).content);
    for (const char* name : {"QNII.DIC", "QNII.EXE", "README.TXT"})
        EXPECT_EQ(now.at(name), update.at(name)) << name;

    // The replacement waits: staged file -> the file in use.
    ExpectPendingReplacement(staged, HELD_FILE);
}

} // namespace
