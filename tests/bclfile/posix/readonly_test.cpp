#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "../filetest.h"
#include "bclfile.h"
#include "scratch.h"

namespace {

constexpr uid_t NOBODY = 65534;

// A folder for the unprivileged user: below the system's temporary folder,
// since that user may not reach the build tree (a checkout below a 0700
// home). Owned by that user when this process is root.
class UnprivilegedFolder {
public:
    UnprivilegedFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qn-readonly.XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~UnprivilegedFolder()
    {
        if (path.empty())
            return;
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    UnprivilegedFolder(const UnprivilegedFolder&) = delete;
    UnprivilegedFolder& operator=(const UnprivilegedFolder&) = delete;

    std::string File(const std::string& leaf) const { return path + "/" + leaf; }

    std::string path;
};

// Runs `body` where read-only is enforced: as root in a child process that
// has become an unprivileged user owning `folder`, else in this process.
template <class Body>
void RunUnprivileged(const UnprivilegedFolder& folder, Body body)
{
    ASSERT_FALSE(folder.path.empty()) << "no temporary folder: " << std::strerror(errno);
    if (geteuid() != 0) {
        body();
        return;
    }
    ASSERT_EQ(chown(folder.path.c_str(), NOBODY, NOBODY), 0) << std::strerror(errno);
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
            _exit(2);
        if (access(folder.path.c_str(), R_OK | W_OK | X_OK) != 0)
            _exit(3);
        body();
        std::fflush(nullptr);
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "the unprivileged part failed (2: could not drop root; 3: cannot reach " << folder.path << ")";
}

// A package entry marked read-only still gets its stored dates: read-only
// is applied after the times are set.
TEST(ReadOnly, AReadOnlyFileGetsItsDatesAndStaysReadOnly)
{
    UnprivilegedFolder scratch;
    const std::string file = scratch.File("locked.txt");
    RunUnprivileged(scratch, [&] {
        WriteBytes(file, {1, 2, 3});
        BCL_DateTime written = Date(2001, 9, 9, 1, 46, 40);
        BCL_DateTime accessed = Date(2002, 2, 2, 2, 2, 2);
        {
            BCL_FileInfo info(file.c_str());
            info.SetAttrs(BATTR_ARCHIVE | BATTR_READONLY);
            info.SetDate(written, BFILEDATE_WRITE);
            info.SetDate(accessed, BFILEDATE_ACCESS);
            EXPECT_TRUE(info.Write());
            EXPECT_EQ(info.QueryError(), BERR_NONE);
        }
        // Read-only is enforced for this user.
        int fd = open(file.c_str(), O_WRONLY);
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(errno, EACCES);
        if (fd >= 0)
            close(fd);

        BCL_FileInfo fresh(file.c_str());
        EXPECT_EQ(fresh.QueryAttrs(), BATTR_ARCHIVE | BATTR_READONLY);
        EXPECT_EQ(PackedOf(fresh.QueryDate(BFILEDATE_WRITE)), PackedOf(written));
        EXPECT_EQ(PackedOf(fresh.QueryDate(BFILEDATE_ACCESS)), PackedOf(accessed));

        // Dates of a file that is read-only already, then writable again.
        BCL_DateTime later = Date(2003, 3, 3, 3, 3, 3);
        fresh.SetDate(later, BFILEDATE_WRITE);
        EXPECT_TRUE(fresh.Write());
        fresh.SetAttrs(BATTR_ARCHIVE);
        EXPECT_TRUE(fresh.Write());
        BCL_FileInfo last(file.c_str());
        EXPECT_EQ(last.QueryAttrs(), BATTR_ARCHIVE);
        EXPECT_EQ(PackedOf(last.QueryDate(BFILEDATE_WRITE)), PackedOf(later));
        fd = open(file.c_str(), O_WRONLY);
        EXPECT_GE(fd, 0);
        if (fd >= 0)
            close(fd);
    });
}

TEST(ReadOnly, TheWriteBitsDecide)
{
    ScratchDir scratch;
    const std::string file = scratch.File("modes.txt");
    WriteBytes(file, {1});
    struct Case {
        mode_t mode;
        ULONG attrs;
    };
    for (const Case c : {Case{0644, BATTR_ARCHIVE}, Case{0444, BATTR_ARCHIVE | BATTR_READONLY},
                         Case{0464, BATTR_ARCHIVE}, Case{0400, BATTR_ARCHIVE | BATTR_READONLY}}) {
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        EXPECT_EQ(BCL_FileInfo(file.c_str()).QueryAttrs(), c.attrs) << std::oct << c.mode;
    }
    // Clearing read-only gives the owner the write bit back.
    BCL_FileInfo info(file.c_str());
    info.SetAttrs(BATTR_ARCHIVE);
    ASSERT_TRUE(info.Write());
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 0777, 0600u);
}

} // namespace
