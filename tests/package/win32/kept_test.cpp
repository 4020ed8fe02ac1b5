// The update holds at most PATCH_HELD_FILES files of its own folder at
// once: one beyond is let go of, and taken again only while it is still
// the very file the update let go of.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patchfs.h"
#include "patchtree.h"
#include "patchwork.h"
#include "scratch.h"

namespace {

TEST(KeptFiles, OneLetGoOfIsTakenAgainOnlyWhileItIsTheSameFile)
{
    ScratchDir scratch;
    PatchFileSystem fs;
    PatchTree tree(fs);
    ASSERT_TRUE(tree.Open(scratch.path.string()).Succeeded());
    PatchWorkspace workspace(tree);
    std::string distrust;
    ASSERT_TRUE(workspace.OpenOrMake(distrust).Succeeded()) << distrust;

    std::vector<PatchKeptFile> kept(PATCH_HELD_FILES + 2);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ASSERT_TRUE(fs.Open(workspace.Folder(), std::to_string(i), BCL_HeldOpen::Create, kept[i].File()).Succeeded());
        ASSERT_TRUE(workspace.Keep(kept[i]).Succeeded());
        EXPECT_EQ(kept[i].letGo, i >= PATCH_HELD_FILES) << i;
    }
    const auto pathOf = [&](std::size_t i) { return workspace.Folder().Path() + "\\" + std::to_string(i); };
    // One kept stays held against removal; one let go of does not.
    EXPECT_FALSE(DeleteFileA(pathOf(0).c_str()));
    const std::size_t swapped = PATCH_HELD_FILES, same = PATCH_HELD_FILES + 1;
    // Another file put in its place (made first, so that it is no reuse of
    // the same file number).
    const std::string other = scratch.File("other");
    HANDLE made = CreateFileA(other.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    CloseHandle(made);
    ASSERT_TRUE(MoveFileExA(other.c_str(), pathOf(swapped).c_str(), MOVEFILE_REPLACE_EXISTING));

    const PatchStatus refused =
        workspace.Retake(workspace.Folder(), std::to_string(swapped), BCL_HeldOpen::Own, kept[swapped]);
    EXPECT_EQ(refused.code, PATCH_ERROR_NOT_OURS);
    EXPECT_TRUE(kept[swapped].letGo);
    EXPECT_FALSE(kept[swapped].IsOpen());

    ASSERT_TRUE(workspace.Retake(workspace.Folder(), std::to_string(same), BCL_HeldOpen::Own, kept[same]).Succeeded());
    EXPECT_FALSE(kept[same].letGo);
    EXPECT_FALSE(DeleteFileA(pathOf(same).c_str())) << "held again";

    for (PatchKeptFile& file : kept)
        fs.Close(file.File());
    EXPECT_TRUE(workspace.RemoveAll().Succeeded());
}

} // namespace
