// Yes to the restart question restarts "Windows": in the prefix of its own
// that this scenario runs in, the pending replacement is then performed.
// e2e-mode: restart
#include "inuse.h"

namespace {

class Restart : public InUseScenario {};

TEST_F(Restart, YesRestartsAndThePendingReplacementIsPerformed)
{
    ASSERT_TRUE(HoldOpen());
    RunUpdateToRestartQuestion();
    HWND box = run ? run->WaitMessageBox(0) : nullptr;
    ASSERT_TRUE(box);
    ASSERT_FALSE(PendingRenames().empty());
    // The product is closed before the restart, as the user was asked to.
    Release();
    Click(box, IDYES);
    ExpectExit(3010);

    const FolderState update = ReadFolder(SampleFolder("v2"));
    const bool replaced = WaitUntil([&] {
        const FolderState now = ReadFolder(product);
        return now.count(HELD_FILE) && now.at(HELD_FILE).content == update.at(HELD_FILE).content
               && StagedFile().empty();
    }, WAIT_MS, 100);
    EXPECT_TRUE(replaced) << "the replacement was not performed after the restart";
    EXPECT_EQ(ReadFolder(product), update);
    EXPECT_TRUE(PendingRenames().empty());
}

} // namespace
