// A folder of this program's own on POSIX: its effective user's, mode 0700.
// Another user's folder (made here by root for user nobody, as that user
// could make it) and one whose group or others have rights are not.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "bclheld.h"
#include "scratch.h"

namespace {

constexpr uid_t NOBODY = 65534;

BCL_FolderTrust TrustOf(const std::filesystem::path& folder)
{
    BCL_HeldFolder held;
    EXPECT_EQ(BCL_OpenHeldRoot(folder.string().c_str(), held), 0u);
    BCL_FolderTrust trust;
    EXPECT_EQ(BCL_QueryHeldTrust(held, trust), 0u);
    return trust;
}

TEST(HeldTrust, OnlyAFolderOfTheEffectiveUserWithMode0700IsOurs)
{
    ScratchDir scratch;
    const auto own = scratch.path / "own", open = scratch.path / "open";
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0750), 0);
    EXPECT_EQ(BCL_QueryDistrust(TrustOf(own)), nullptr);
    const BCL_FolderTrust shared = TrustOf(open);
    EXPECT_STREQ(BCL_QueryDistrust(shared), "other users have access to it");
    EXPECT_EQ(shared.access, "mode 0750");

    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    const auto foreign = scratch.path / "foreign";
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), NOBODY, static_cast<gid_t>(-1)), 0);
    const BCL_FolderTrust theirs = TrustOf(foreign);
    EXPECT_STREQ(BCL_QueryDistrust(theirs), "it is owned by another user");
    EXPECT_EQ(theirs.owner, "user 65534");
}

} // namespace
