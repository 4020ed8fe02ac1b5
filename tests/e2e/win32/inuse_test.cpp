// A product file held open by another process: its new content waits
// beside it for the next restart, and the user is asked about the restart.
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
    ExpectCleanExit();
    Release();

    const FolderState now = ReadFolder(product);
    const FolderState update = ReadFolder(SampleFolder("v2"));
    const std::string staged = StagedName(now);
    ASSERT_FALSE(staged.empty()) << "no USE????.NEW beside the file in use";
    EXPECT_EQ(now.at(HELD_FILE), installed.at(HELD_FILE)) << "the file in use was changed";
    EXPECT_EQ(now.at(staged).content, update.at(HELD_FILE).content);
    for (const char* name : {"QNII.DIC", "QNII.EXE", "README.TXT"})
        EXPECT_EQ(now.at(name), update.at(name)) << name;

    // The replacement waits: staged file -> the file in use.
    const std::vector<std::string> pending = PendingRenames();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_TRUE(EndsWith(pending[0], "\\" + staged)) << pending[0];
    EXPECT_TRUE(EndsWith(pending[1], std::string("\\") + HELD_FILE)) << pending[1];
}

} // namespace
