// What only the host build shows of the output services: the errno
// translation behind their reasons, a real full device, a hold let go by a
// killed process, and the restart services it does not have.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "bclos.h"
#include "bclout.h"
#include "scratch.h"

namespace {

// The reasons a stream, a move or a hold can fail for, as Windows names them.
TEST(OSErrorPosix, FileFailuresReadAsTheirWindowsCodes)
{
    struct Case {
        int error;
        ULONG code;
    };
    const Case cases[] = {
        {ENOSPC, 112}, {EDQUOT, 112}, {EFBIG, 223},      {EIO, 1117},   {EROFS, 19},
        {EXDEV, 17},   {ENOTEMPTY, 145}, {EISDIR, 5},   {EWOULDBLOCK, 32}, {ENOSYS, 50},
        {ENOTSUP, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        errno = c.error;
        EXPECT_EQ(BCL_QueryOSError(), c.code);
    }
}

// /dev/full takes no byte: a write reaches it on the flush, which fails as
// a full disk does.
TEST(StreamErrorPosix, AWriteToAFullDeviceIsADiskFull)
{
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(std::fwrite("data", 1, 4, full), 4u) << "held in the stream's buffer";
    EXPECT_NE(std::fflush(full), 0);
    EXPECT_EQ(BCL_QueryStreamError(), 112u);
    std::fclose(full);
}

TEST(StreamErrorPosix, AFailureWithoutACodeIsAGeneralFailure)
{
    errno = 0;
    EXPECT_EQ(BCL_QueryStreamError(), 31u);
    errno = EACCES;
    EXPECT_EQ(BCL_QueryStreamError(), 5u) << "any other reason as BCL_QueryOSError gives it";
}

TEST(MoveFilePosix, AnExistingTargetIsRefusedAsAFileThatExists)
{
    ScratchDir scratch;
    WriteBytes(scratch.File("from"), {1});
    WriteBytes(scratch.File("to"), {2});
    EXPECT_FALSE(BCL_MoveFile(scratch.File("from").c_str(), scratch.File("to").c_str()));
    EXPECT_EQ(BCL_QueryOSError(), 80u);
}

// A child process, killed at the latest when the test ends.
class Child {
public:
    explicit Child(pid_t id) : pid(id) {}
    ~Child() { Kill(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Kills it without letting it close anything; true once it has ended.
    bool Kill()
    {
        if (pid <= 0)
            return false;
        kill(pid, SIGKILL);
        const bool ended = waitpid(pid, nullptr, 0) == pid;
        pid = 0;
        return ended;
    }

private:
    pid_t pid;
};

// Another process holds the file; once it is killed, without closing
// anything, the file can be held here.
TEST(LockedFilePosix, AKilledHolderLetsGo)
{
    ScratchDir scratch;
    const std::string name = scratch.File("held.bin");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        INT busy = 0;
        const char held = BCL_OpenLockedFile(name.c_str(), 1, &busy) ? 'y' : 'n';
        (void)!write(ready[1], &held, 1);
        pause();
        _exit(0);
    }
    Child child(holder);
    close(ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    EXPECT_EQ(held, 'y');

    INT busy = -1;
    EXPECT_EQ(BCL_OpenLockedFile(name.c_str(), 0, &busy), nullptr);
    EXPECT_EQ(busy, 1) << "held by the other process";

    ASSERT_TRUE(child.Kill());
    std::FILE* stream = BCL_OpenLockedFile(name.c_str(), 0, &busy);
    EXPECT_NE(stream, nullptr);
    EXPECT_EQ(busy, 0);
    if (stream)
        std::fclose(stream);
}

// POSIX keeps no list of files to remove at the next start.
TEST(RemoveAtRestartPosix, IsNotSupportedAndLeavesTheFile)
{
    ScratchDir scratch;
    const std::string name = scratch.File("in-use.dll");
    WriteBytes(name, {1});
    EXPECT_FALSE(BCL_RemoveFileAtRestart(name.c_str()));
    EXPECT_EQ(BCL_QueryOSError(), 50u);
    EXPECT_TRUE(std::filesystem::exists(name));
}

} // namespace
