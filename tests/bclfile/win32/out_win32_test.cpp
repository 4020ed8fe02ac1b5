// What only Windows shows of the output services: the runtime's word for a
// full disk over the system's last error, a hold that keeps out every other
// open, and the removal the system does at the next restart.
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "bclos.h"
#include "bclout.h"
#include "pendingrenames.h"
#include "scratch.h"

namespace {

// The runtime may leave the system's last error 0, or some earlier code,
// when a write stops on a full disk; its errno is ENOSPC all the same.
TEST(StreamErrorWin32, TheRuntimesFullDiskWinsOverTheLastError)
{
    struct Case {
        const char* what;
        int runtimeError;
        DWORD lastError;
        ULONG code;
    };
    const Case cases[] = {
        {"full disk, no system error", ENOSPC, 0, ERROR_DISK_FULL},
        {"full disk, a stale system error", ENOSPC, ERROR_ACCESS_DENIED, ERROR_DISK_FULL},
        {"another failure: the system's code", 0, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {"no code at all", 0, 0, ERROR_GEN_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errno = c.runtimeError;
        SetLastError(c.lastError);
        EXPECT_EQ(BCL_QueryStreamError(), c.code);
    }
}

TEST(MoveFileWin32, AnExistingTargetIsRefusedAsAlreadyThere)
{
    ScratchDir scratch;
    WriteBytes(scratch.File("from"), {1});
    WriteBytes(scratch.File("to"), {2});
    EXPECT_FALSE(BCL_MoveFile(scratch.File("from").c_str(), scratch.File("to").c_str()));
    EXPECT_EQ(BCL_QueryOSError(), static_cast<ULONG>(ERROR_ALREADY_EXISTS));
}

// Readers only: no other writer, nor a removal or a move.
TEST(LockedFileWin32, NoOtherWriterRemovalOrMove)
{
    ScratchDir scratch;
    const std::string name = scratch.File("held.bin");
    INT busy = -1;
    std::FILE* held = BCL_OpenLockedFile(name.c_str(), 1, &busy);
    ASSERT_NE(held, nullptr);

    const DWORD anySharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE writer = CreateFileA(name.c_str(), GENERIC_WRITE, anySharing, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);
    HANDLE reader = CreateFileA(name.c_str(), GENERIC_READ, anySharing, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "readers are let in";
    if (reader != INVALID_HANDLE_VALUE)
        CloseHandle(reader);
    EXPECT_FALSE(DeleteFileA(name.c_str()));
    EXPECT_FALSE(MoveFileA(name.c_str(), scratch.File("moved.bin").c_str()));
    std::fclose(held);
    EXPECT_TRUE(std::filesystem::exists(name));
}

TEST(RemoveAtRestartWin32, TheFileStaysAndTheSystemListsItWithoutATarget)
{
    ScratchDir scratch;
    const std::string name = scratch.File("in-use.dll");
    WriteBytes(name, {1});
    // The scratch folder's name is new for each run: no older entry matches.
    const std::string leaf = scratch.path.filename().string() + "\\in-use.dll";
    EXPECT_TRUE(BCL_RemoveFileAtRestart(name.c_str()));
    EXPECT_TRUE(std::filesystem::exists(name)) << "removed only at the restart";
    const std::string pending = PendingRenames();
    const std::size_t at = pending.find(leaf);
    ASSERT_NE(at, std::string::npos) << "no pending removal";
    const std::size_t end = at + leaf.size();
    ASSERT_LT(end + 1, pending.size());
    EXPECT_EQ(pending[end], '\0');
    EXPECT_EQ(pending[end + 1], '\0') << "an empty target: a removal";
}

} // namespace
