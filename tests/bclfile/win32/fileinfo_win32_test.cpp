#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "../filetest.h"
#include "bclfile.h"
#include "scratch.h"

namespace {

class FileInfoWin32 : public testing::Test {
protected:
    void SetUp() override { WriteBytes(file, {1, 2, 3}); }
    ~FileInfoWin32() override
    {
        SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    ScratchDir scratch;
    const std::string file = scratch.File("win.bin");
};

TEST_F(FileInfoWin32, HiddenAndSystemRoundTrip)
{
    struct Case {
        ULONG attrs;
        DWORD windows;
    };
    const Case cases[] = {
        {BATTR_ARCHIVE | BATTR_HIDDEN | BATTR_READONLY, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY},
        {BATTR_ARCHIVE | BATTR_SYSTEM, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM},
        {BATTR_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE},
    };
    // By name, then through a stream open on the file (WriteTo).
    for (bool throughStream : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.attrs << (throughStream ? " through a stream" : " by name"));
            BCL_FileInfo info(file.c_str());
            info.SetAttrs(c.attrs);
            if (throughStream) {
                SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL); // to open it for writing
                std::FILE* stream = std::fopen(file.c_str(), "ab");
                ASSERT_NE(stream, nullptr);
                EXPECT_TRUE(info.WriteTo(stream));
                std::fclose(stream);
            } else {
                EXPECT_TRUE(info.Write());
            }
            EXPECT_EQ(GetFileAttributesA(file.c_str()) & 0x37, c.windows);
            EXPECT_EQ(BCL_FileInfo(file.c_str()).QueryAttrs(), c.attrs);
        }
    }
}

// The find record of the search is kept with the object.
TEST_F(FileInfoWin32, TheFindRecordIsKept)
{
    BCL_FileInfo info(file.c_str());
    WIN32_FIND_DATAA record;
    std::memset(&record, 0xCC, sizeof record);
    EXPECT_TRUE(info.QueryOSInfo(&record));
    EXPECT_STREQ(record.cFileName, "win.bin");
    EXPECT_EQ(record.nFileSizeLow, 3u);
}

// Another process's view: the times on the file are the UTC instants of
// the local dates, as the system converts them.
TEST_F(FileInfoWin32, TheFileHoldsTheUtcOfTheLocalDates)
{
    BCL_FileInfo info(file.c_str());
    BCL_DateTime written = Date(2010, 6, 15, 12, 34, 56);
    info.SetDate(written, BFILEDATE_WRITE);
    ASSERT_TRUE(info.Write());

    HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME utc{};
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &utc));
    CloseHandle(h);
    FILETIME local{};
    SYSTEMTIME split{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    ASSERT_TRUE(FileTimeToSystemTime(&local, &split));
    EXPECT_EQ(split.wYear, 2010);
    EXPECT_EQ(split.wMonth, 6);
    EXPECT_EQ(split.wDay, 15);
    EXPECT_EQ(split.wHour, 12);
    EXPECT_EQ(split.wMinute, 34);
    EXPECT_EQ(split.wSecond, 56);
    EXPECT_EQ(split.wMilliseconds, 0);
}

// A file another process holds without sharing cannot take new
// information: 0, and Windows' sharing violation has no library code.
TEST_F(FileInfoWin32, AFileHeldWithoutSharingIsRefused)
{
    BCL_FileInfo before(file.c_str());
    HANDLE held = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    BCL_FileInfo info(file.c_str());
    BCL_DateTime written = Date(2015, 5, 5, 5, 5, 5);
    info.SetDate(written, BFILEDATE_WRITE);
    EXPECT_FALSE(info.Write());
    EXPECT_EQ(info.QueryError(), BERR_SYSTEM);
    CloseHandle(held);
    EXPECT_EQ(PackedOf(BCL_FileInfo(file.c_str()).QueryDate(BFILEDATE_WRITE)),
              PackedOf(before.QueryDate(BFILEDATE_WRITE)));
}

// A read-only entry keeps its stored dates: read-only is set after them.
// Wine enforces read-only only for an unprivileged user; as root this
// shows the result, not the order.
TEST_F(FileInfoWin32, AReadOnlyFileGetsItsDates)
{
    BCL_DateTime written = Date(2001, 9, 9, 1, 46, 40);
    for (int pass = 0; pass < 2; ++pass) { // the second pass starts read-only
        SCOPED_TRACE(pass);
        BCL_FileInfo info(file.c_str());
        info.SetAttrs(BATTR_ARCHIVE | BATTR_READONLY);
        info.SetDate(written, BFILEDATE_WRITE);
        EXPECT_TRUE(info.Write());
        EXPECT_EQ(info.QueryError(), BERR_NONE);
        EXPECT_TRUE(GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_READONLY);
        EXPECT_EQ(PackedOf(BCL_FileInfo(file.c_str()).QueryDate(BFILEDATE_WRITE)), PackedOf(written));
        written.AddDays(1);
    }
}

// Hidden and system entries are listed only when their bit is allowed;
// each entry carries the search's find record.
TEST(FileListWin32, HiddenAndSystemEntries)
{
    ScratchDir scratch;
    for (const char* leaf : {"plain.txt", "hidden.txt", "system.txt"})
        WriteBytes(scratch.File(leaf), {1});
    ASSERT_TRUE(SetFileAttributesA(scratch.File("hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_TRUE(SetFileAttributesA(scratch.File("system.txt").c_str(), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
    const std::string pattern = scratch.File("*.txt");

    struct Case {
        ULONG required, allowed;
        const char* expected;
    };
    const Case cases[] = {
        {0, BATTR_ARCHIVE, "plain.txt"},
        {BATTR_HIDDEN, BATTR_ARCHIVE | BATTR_HIDDEN, "hidden.txt"},
        {BATTR_SYSTEM, BATTR_ALL, "system.txt"},
    };
    for (const Case& c : cases) {
        BCL_FileList list(pattern.c_str(), c.required, c.allowed);
        ASSERT_EQ(list.QueryCount(), 1u) << c.expected;
        char name[MAX_PATH];
        ASSERT_TRUE(list.QueryEntName(name, sizeof name));
        EXPECT_STREQ(name, c.expected);
        WIN32_FIND_DATAA record;
        ASSERT_TRUE(list.QueryEntOSInfo(&record));
        EXPECT_STREQ(record.cFileName, c.expected);
        EXPECT_EQ(BCL_AttrsFromWin32(record.dwFileAttributes), list.QueryEntAttrs());
    }
    BCL_FileList all(pattern.c_str(), 0, BATTR_ARCHIVE | BATTR_HIDDEN | BATTR_SYSTEM);
    EXPECT_EQ(all.QueryCount(), 3u);
}

} // namespace
