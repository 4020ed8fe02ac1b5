// The output services a transactional apply builds on: a move that never
// replaces, a file held for one stream alone, the free space of a volume
// and the code of a failed stream operation.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bclobj.h"
#include "bclos.h"
#include "bclout.h"
#include "bclsys.h"
#include "scratch.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The library code of a system error, as a caller records it.
ULONG LibraryCode(ULONG osError)
{
    return BCL_Object().MapOSError(osError);
}

// What an open for writing tells of a name before anything is written: the
// apply decides by it whether a file is there to be moved aside, and
// whether it can be replaced at all.
TEST(ProbeOutput, TellsAWritableFileAMissingOneAndOneThatCannotBeWritten)
{
    ScratchDir scratch;
    WriteBytes(scratch.File("there.txt"), {1});
    std::filesystem::create_directories(scratch.path / "folder");
    EXPECT_EQ(BCL_ProbeOutput(scratch.File("there.txt").c_str()), BOUTPUT_FREE);
    EXPECT_EQ(BCL_ProbeOutput(scratch.File("missing.txt").c_str()), BOUTPUT_ABSENT);
    EXPECT_EQ(BCL_ProbeOutput(scratch.File("folder").c_str()), BOUTPUT_DENIED);
    EXPECT_EQ(BCL_ProbeOutput(scratch.File("no-folder/missing.txt").c_str()), BOUTPUT_ABSENT);
    EXPECT_EQ(ReadBytes(scratch.File("there.txt")), Bytes{1}) << "the probe writes nothing";
}

TEST(MoveFile, MovesToAFreeNameAndNeverReplaces)
{
    struct Case {
        const char* what;
        bool fromExists;
        bool toExists;
        INT moved;
        ULONG reason; // of a refusal; for an existing target each system
                      // gives its own code (win32/, posix/)
    };
    const Case cases[] = {
        {"to a free name", true, false, 1, BERR_NONE},
        {"onto an existing file", true, true, 0, BERR_NONE},
        {"a file that is not there", false, false, 0, BERR_NOT_FOUND},
    };
    ScratchDir scratch;
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string from = scratch.File("from" + std::to_string(round) + ".bin");
        const std::string to = scratch.File("to" + std::to_string(round) + ".bin");
        ++round;
        if (c.fromExists)
            WriteBytes(from, {'n', 'e', 'w'});
        if (c.toExists)
            WriteBytes(to, {'o', 'l', 'd'});

        const INT moved = BCL_MoveFile(from.c_str(), to.c_str());
        const ULONG osError = BCL_QueryOSError(); // before anything else can change it
        EXPECT_EQ(moved, c.moved);
        if (c.moved) {
            EXPECT_FALSE(std::filesystem::exists(from));
            EXPECT_EQ(ReadBytes(to), (Bytes{'n', 'e', 'w'}));
            continue;
        }
        EXPECT_NE(osError, 0u) << "a refusal has a reason";
        if (c.reason != BERR_NONE) {
            EXPECT_EQ(LibraryCode(osError), c.reason);
        }
        EXPECT_EQ(std::filesystem::exists(from), c.fromExists);
        if (c.fromExists) {
            EXPECT_EQ(ReadBytes(from), (Bytes{'n', 'e', 'w'}));
        }
        if (c.toExists) {
            EXPECT_EQ(ReadBytes(to), (Bytes{'o', 'l', 'd'}));
        } else {
            EXPECT_FALSE(std::filesystem::exists(to));
        }
    }
}

class LockedFile : public testing::Test {
protected:
    ScratchDir scratch;
    const std::string name = scratch.File("journal.bin");
};

// While one stream holds the file, a second open fails as busy (on Windows
// and with flock a second open in the same process conflicts too); once it
// is closed the file opens again with what was written.
TEST_F(LockedFile, IsHeldUntilClosedThenOpensAgain)
{
    INT busy = -1;
    std::FILE* held = BCL_OpenLockedFile(name.c_str(), 1, &busy);
    ASSERT_NE(held, nullptr);
    ASSERT_GE(std::fputs("first", held), 0);
    ASSERT_EQ(std::fflush(held), 0);

    for (INT create : {0, 1}) {
        SCOPED_TRACE(create);
        busy = -1;
        EXPECT_EQ(BCL_OpenLockedFile(name.c_str(), create, &busy), nullptr);
        EXPECT_EQ(busy, create ? 0 : 1) << "an exclusive creation fails on the name first";
    }

    // The held stream reads back what it wrote.
    ASSERT_EQ(std::fseek(held, 0, SEEK_SET), 0);
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, held), 5u);
    EXPECT_EQ(std::string(text), "first");
    ASSERT_EQ(std::fclose(held), 0);

    busy = -1;
    std::FILE* again = BCL_OpenLockedFile(name.c_str(), 0, &busy);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(busy, 0);
    char reread[8] = {};
    EXPECT_EQ(std::fread(reread, 1, sizeof reread, again), 5u);
    EXPECT_EQ(std::string(reread), "first") << "opening an existing file keeps its content";
    ASSERT_EQ(std::fseek(again, 0, SEEK_END), 0);
    EXPECT_GE(std::fputs(", second", again), 0);
    ASSERT_EQ(std::fclose(again), 0);
    EXPECT_EQ(ReadBytes(name), (Bytes{'f', 'i', 'r', 's', 't', ',', ' ', 's', 'e', 'c', 'o', 'n', 'd'}));
}

TEST_F(LockedFile, RefusesAnExistingNameToCreateAndAMissingOneToOpen)
{
    struct Case {
        const char* what;
        bool exists;
        INT create;
        ULONG reason;
    };
    const Case cases[] = {
        {"create over an existing file", true, 1, BERR_EXISTS},
        {"open a file that is not there", false, 0, BERR_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(name);
        if (c.exists)
            WriteBytes(name, {'o', 'l', 'd'});
        INT busy = -1;
        std::FILE* stream = BCL_OpenLockedFile(name.c_str(), c.create, &busy);
        const ULONG osError = BCL_QueryOSError();
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(LibraryCode(osError), c.reason);
        EXPECT_EQ(busy, 0);
        EXPECT_EQ(std::filesystem::exists(name), c.exists);
        if (c.exists) {
            EXPECT_EQ(ReadBytes(name), (Bytes{'o', 'l', 'd'}));
        }
    }
}

// Another road to the same figure: the standard library asks the system
// too, and the figure moves only with what others write meanwhile.
TEST(FreeSpace, IsWhatTheVolumeOfTheFolderHasFree)
{
    ScratchDir scratch;
    std::uint64_t bytes = 0;
    ASSERT_EQ(BCL_QueryFreeSpace(scratch.path.string().c_str(), &bytes), 1);
    const std::filesystem::space_info space = std::filesystem::space(scratch.path);
    EXPECT_GT(bytes, 0u);
    EXPECT_LE(bytes, space.capacity);
    const std::uint64_t drift = bytes > space.available ? bytes - space.available : space.available - bytes;
    EXPECT_LT(drift, std::uint64_t{1} << 30);
}

TEST(FreeSpace, IsUnknownForAFolderThatIsNotThere)
{
    ScratchDir scratch;
    std::uint64_t bytes = 12345;
    EXPECT_EQ(BCL_QueryFreeSpace(scratch.File("missing").c_str(), &bytes), 0);
    EXPECT_EQ(bytes, 12345u) << "left alone when the system cannot tell";
}

// The C runtime's word for a full disk or a file over the limit decides,
// whatever the system's last error says.
TEST(StreamError, AFullDiskAndATooLargeFileAreNamedByTheRuntime)
{
    struct Case {
        int runtimeError;
        ULONG code;
    };
    const Case cases[] = {{ENOSPC, 112}, {EFBIG, 223}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runtimeError);
        errno = c.runtimeError;
        EXPECT_EQ(BCL_QueryStreamError(), c.code);
    }
}

} // namespace
