/*
 * Exercises BCL_FileInfo, which holds a file's name, attributes, size and three dates, against
 * real files in a scratch directory. Constructing an object or calling Read loads the values from
 * the file; the setters change the object alone until Write or WriteTo carries them to disk. For
 * that reason the tests check a write through a second, freshly read object. Dates are compared in
 * their packed form of eight bytes. The FileDates fixture adds a file whose dates are known, for
 * tests on what a write or a failed read must leave alone. The last tests need no file and cover
 * objects built from given fields and the attribute mapping.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bclfile.h"
#include "filetest.h"
#include "scratch.h"

namespace {

using Packed = std::array<UCHAR, 8>;

class FileInfo : public testing::Test {
protected:
    // The body runs before the members are destroyed, so the read-only mark is lifted while the
    // scratch directory still exists, even when a failed assertion ended the test early. The file
    // may be missing by then, since some tests never create it or remove it.
    ~FileInfo() override { ClearReadOnly(file); }

    // Must stay declared before file, whose initializer calls it; members are initialized in the
    // order of their declaration.
    ScratchDir scratch;
    const std::string file = scratch.File("data.bin");
};

TEST_F(FileInfo, AMissingFileGivesAnEmptyInvalidObject)
{
    BCL_FileInfo info(scratch.File("missing.txt").c_str());
    EXPECT_FALSE(info.IsValid());
    EXPECT_EQ(info.QueryError(), BERR_NOT_FOUND);
    EXPECT_EQ(info.QueryAttrs(), 0u);
    // Starts above zero, so the check below shows that QuerySize writes the high half even for an
    // object without a file.
    ULONG high = 7;
    EXPECT_EQ(info.QuerySize(&high), 0u);
    EXPECT_EQ(high, 0u);
    for (BFILEDATE which : {BFILEDATE_CREATION, BFILEDATE_ACCESS, BFILEDATE_WRITE})
        EXPECT_EQ(PackedOf(info.QueryDate(which)), Packed{});

    char name[64] = "untouched";
    struct Case {
        const char* name;
        INT (*call)(BCL_FileInfo&, char*);
    };
    const Case cases[] = {
        {"QueryName", [](BCL_FileInfo& i, char* n) { return i.QueryName(n, 64); }},
        {"Read", [](BCL_FileInfo& i, char*) { return i.Read(); }},
        {"Write", [](BCL_FileInfo& i, char*) { return i.Write(); }},
    };
    for (const Case& c : cases) {
        // Clears the word with a direct code, so that each call has to set BERR_NOT_FOUND itself
        // and cannot pass on what the constructor or the case before left there.
        info.SetError(BERR_NONE, "", "", 0, 1);
        EXPECT_EQ(c.call(info, name), 0) << c.name;
        EXPECT_EQ(info.QueryError(), BERR_NOT_FOUND) << c.name;
    }
    EXPECT_STREQ(name, "untouched");
}

TEST_F(FileInfo, QueryNameNeedsRoomForTheTerminatingZero)
{
    WriteBytes(file, {1, 2, 3});
    BCL_FileInfo info(file.c_str());
    ASSERT_TRUE(info.IsValid());
    EXPECT_EQ(info.QueryError(), BERR_NONE);
    // Counts the characters without the terminating zero, so a buffer of this size is one byte
    // short and length + 1 is the smallest that works.
    const INT length = static_cast<INT>(file.size());

    // Filled with a marker and longer than the name. Comparing the whole of it after the refused
    // call shows that not even a part of the name was written.
    std::string buffer(file.size() + 8, '#');
    EXPECT_FALSE(info.QueryName(buffer.data(), length));
    EXPECT_EQ(info.QueryError(), BERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(buffer, std::string(file.size() + 8, '#'));
    EXPECT_FALSE(info.QueryName(nullptr, 1024));
    EXPECT_FALSE(info.QueryName(buffer.data(), -1));

    EXPECT_TRUE(info.QueryName(buffer.data(), length + 1));
    EXPECT_STREQ(buffer.c_str(), file.c_str());
}

TEST_F(FileInfo, DateSelectors)
{
    WriteBytes(file, {1});
    BCL_FileInfo info(file.c_str());
    // Reading with an unknown selector falls back to the creation date, and the equal addresses
    // show it is the same object. Setting with one, further down, is refused instead.
    EXPECT_EQ(&info.QueryDate(static_cast<BFILEDATE>(5)), &info.QueryDate(BFILEDATE_CREATION));

    BCL_DateTime dates[3] = {Date(2001, 1, 1), Date(2002, 2, 2), Date(2003, 3, 3)};
    // The selector serves as the index into dates, which holds only while the three values are 0,
    // 1 and 2.
    for (BFILEDATE which : {BFILEDATE_CREATION, BFILEDATE_ACCESS, BFILEDATE_WRITE})
        EXPECT_TRUE(info.SetDate(dates[which], which));
    // A loop of its own, run after the three dates are set: checking inside the first loop would
    // miss a later SetDate that overwrites an earlier date.
    for (BFILEDATE which : {BFILEDATE_CREATION, BFILEDATE_ACCESS, BFILEDATE_WRITE})
        EXPECT_EQ(PackedOf(info.QueryDate(which)), PackedOf(dates[which])) << which;

    BCL_DateTime other = Date(2010, 10, 10);
    EXPECT_FALSE(info.SetDate(other, static_cast<BFILEDATE>(3)));
    EXPECT_EQ(info.QueryError(), BERR_INVALID_PARAM);
    for (BFILEDATE which : {BFILEDATE_CREATION, BFILEDATE_ACCESS, BFILEDATE_WRITE})
        EXPECT_EQ(PackedOf(info.QueryDate(which)), PackedOf(dates[which])) << which;
}

TEST_F(FileInfo, SizeAndTheAttributesOfFilesAndDirectories)
{
    WriteBytes(file, std::vector<std::uint8_t>(12345, 0x5A));
    BCL_FileInfo info(file.c_str());
    ULONG high = 99;
    EXPECT_EQ(info.QuerySize(&high), 12345u);
    EXPECT_EQ(high, 0u);
    // The high half is optional; a caller who passes null still gets the low 32 bits.
    EXPECT_EQ(info.QuerySize(nullptr), 12345u);
    EXPECT_EQ(info.QueryAttrs(), BATTR_ARCHIVE);

    std::filesystem::create_directory(scratch.path / "folder");
    BCL_FileInfo folder(scratch.File("folder").c_str());
    ASSERT_TRUE(folder.IsValid());
    EXPECT_TRUE(folder.QueryAttrs() & BATTR_DIRECTORY);
}

TEST_F(FileInfo, SizesBeyond32Bits)
{
    // The size is 5 * 2^30 + 7, which is 2^32 + 2^30 + 7. The high half is therefore 1 and the low
    // half 1073741831, the value the cast to ULONG keeps.
    const std::uint64_t size = (5ull << 30) + 7; // sparse where the file system allows
    {
        // Creates the file, since resize_file needs one that exists; the block closes the stream
        // before the size is changed.
        std::ofstream create(file, std::ios::binary);
    }
    std::error_code failed;
    // The overload with an error code does not throw when the system refuses the size, so the
    // assertion can report its message.
    std::filesystem::resize_file(file, size, failed);
    ASSERT_FALSE(failed) << failed.message();
    BCL_FileInfo info(file.c_str());
    ULONG high = 0;
    EXPECT_EQ(info.QuerySize(&high), static_cast<ULONG>(size));
    EXPECT_EQ(high, 1u);
}

// The dates and attributes written survive a fresh read, and the packed
// form of each date read back is the one written.
TEST_F(FileInfo, WriteThenAFreshReadGivesBackAttributesAndDates)
{
    struct Case {
        ULONG attrs;
        ULONG expected;
    };
    // The directory bit is never written; every file reads as archive.
    const Case cases[] = {{BATTR_ARCHIVE, BATTR_ARCHIVE},
                          {BATTR_ARCHIVE | BATTR_READONLY, BATTR_ARCHIVE | BATTR_READONLY},
                          {BATTR_ARCHIVE | BATTR_DIRECTORY, BATTR_ARCHIVE},
                          {0, BATTR_ARCHIVE}};
    // The rounds share one file. The second leaves it read-only, so the third also shows that
    // Write can change a read-only file and take the mark away again.
    WriteBytes(file, {1, 2, 3});
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        BCL_DateTime created = Date(1999, 12, 31, 23, 59, 58);
        // The seconds depend on the round, going from 6 up to 9 here and from 56 down to 53 for
        // the last write. A Write that did nothing would leave the previous round's dates and be
        // noticed.
        BCL_DateTime accessed = Date(2001, 2, 3, 4, 5, 6 + round);
        BCL_DateTime written = Date(2010, 6, 15, 12, 34, 56 - round);
        ++round;
        {
            BCL_FileInfo info(file.c_str());
            ASSERT_TRUE(info.IsValid());
            info.SetAttrs(c.attrs);
            info.SetDate(created, BFILEDATE_CREATION);
            info.SetDate(written, BFILEDATE_WRITE);
            info.SetDate(accessed, BFILEDATE_ACCESS);
            EXPECT_TRUE(info.Write());
            EXPECT_EQ(info.QueryError(), BERR_NONE);
        }
        // Read only after the writing object is gone, so the values can come from nowhere but the
        // file.
        BCL_FileInfo fresh(file.c_str());
        ASSERT_TRUE(fresh.IsValid());
        EXPECT_EQ(fresh.QueryAttrs(), c.expected);
        EXPECT_EQ(PackedOf(fresh.QueryDate(BFILEDATE_WRITE)), PackedOf(written));
        EXPECT_EQ(PackedOf(fresh.QueryDate(BFILEDATE_ACCESS)), PackedOf(accessed));
        // Where the file system keeps no creation time it reads as last write.
        Packed creation = PackedOf(fresh.QueryDate(BFILEDATE_CREATION));
        EXPECT_TRUE(creation == PackedOf(created) || creation == PackedOf(written));
    }
}

// WriteTo acts on the file its stream is open on, never on the object's
// name: the staged file gets the dates and attributes, the file carrying
// the name keeps its own. Bytes still buffered in the stream are written
// before the dates, so closing the stream leaves the last-write date set.
TEST_F(FileInfo, WriteToSetsTheFileOfTheStreamNotTheName)
{
    struct Case {
        const char* what;
        ULONG attrs;
    };
    const Case cases[] = {{"plain", BATTR_ARCHIVE}, {"read-only", BATTR_ARCHIVE | BATTR_READONLY}};
    WriteBytes(file, {9});
    // Read before the loop, as the record of what the named file must still look like at the end.
    BCL_FileInfo named(file.c_str());
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string staged = scratch.File("staged" + std::to_string(round) + ".bin");
        BCL_DateTime created = Date(1999, 12, 31, 23, 59, 58);
        BCL_DateTime accessed = Date(2001, 2, 3, 4, 5, 6 + round);
        BCL_DateTime written = Date(2010, 6, 15, 12, 34, 56 - round);
        ++round;
        std::FILE* stream = std::fopen(staged.c_str(), "wb");
        ASSERT_NE(stream, nullptr);
        ASSERT_GE(std::fputs("still in the buffer", stream), 0);
        // Carries the name of the other file and a size of 0. Neither reaches the staged file: its
        // size stays at the 19 bytes put into the stream.
        BCL_FileInfo info(file.c_str(), c.attrs, 0, 0, created, accessed, written, nullptr);
        EXPECT_TRUE(info.WriteTo(stream));
        EXPECT_EQ(info.QueryError(), BERR_NONE);
        // Closing must come after WriteTo and must find nothing left to write, as a late flush
        // would give the file a new last-write date.
        EXPECT_EQ(std::fclose(stream), 0);

        BCL_FileInfo fresh(staged.c_str());
        EXPECT_EQ(fresh.QueryAttrs(), c.attrs);
        EXPECT_EQ(fresh.QuerySize(nullptr), 19u);
        EXPECT_EQ(PackedOf(fresh.QueryDate(BFILEDATE_WRITE)), PackedOf(written));
        EXPECT_EQ(PackedOf(fresh.QueryDate(BFILEDATE_ACCESS)), PackedOf(accessed));
        // The fixture's destructor frees only its own file, so a staged file made read-only has to
        // be freed here.
        ClearReadOnly(staged);
    }
    BCL_FileInfo after(file.c_str());
    EXPECT_EQ(after.QueryAttrs(), named.QueryAttrs());
    EXPECT_EQ(PackedOf(after.QueryDate(BFILEDATE_WRITE)), PackedOf(named.QueryDate(BFILEDATE_WRITE)));
}

TEST_F(FileInfo, DatesSurviveReadAndWriteUnchanged)
{
    WriteBytes(file, {1});
    BCL_FileInfo first(file.c_str());
    // In central European time the clocks went back that night and 2:30 came twice, so in such a
    // zone this is an ambiguous local time.
    BCL_DateTime written0 = Date(2004, 10, 31, 2, 30, 0);
    first.SetDate(written0, BFILEDATE_WRITE);
    ASSERT_TRUE(first.Write());
    BCL_FileInfo read(file.c_str());
    const Packed written = PackedOf(read.QueryDate(BFILEDATE_WRITE));
    const Packed accessed = PackedOf(read.QueryDate(BFILEDATE_ACCESS));
    // Writes back exactly what was read, and the Read after it replaces the object's values with
    // the file's. A conversion that lost or shifted something on the way would show as a
    // difference from the forms saved above.
    ASSERT_TRUE(read.Write());
    ASSERT_TRUE(read.Read());
    EXPECT_EQ(PackedOf(read.QueryDate(BFILEDATE_WRITE)), written);
    EXPECT_EQ(PackedOf(read.QueryDate(BFILEDATE_ACCESS)), accessed);
}

// Writes three known dates and reads them back as packed forms.
class FileDates : public FileInfo {
protected:
    // Runs once the object is fully constructed, so the dates declared below are ready for use. If
    // the assertion at the end fails, the test body is skipped.
    void SetUp() override
    {
        WriteBytes(file, {1, 2, 3});
        BCL_FileInfo info(file.c_str());
        info.SetAttrs(BATTR_ARCHIVE);
        info.SetDate(created, BFILEDATE_CREATION);
        info.SetDate(accessed, BFILEDATE_ACCESS);
        info.SetDate(written, BFILEDATE_WRITE);
        ASSERT_TRUE(info.Write());
    }

    // Opens a new object for each call, so the answer comes from the file and not from the object
    // that wrote it. The packed form is returned by value and outlives that object.
    Packed Read(BFILEDATE which)
    {
        BCL_FileInfo fresh(file.c_str());
        return PackedOf(fresh.QueryDate(which));
    }

    BCL_DateTime created = Date(2003, 3, 3, 3, 3, 3);
    BCL_DateTime accessed = Date(2004, 4, 4, 4, 4, 4);
    BCL_DateTime written = Date(2005, 5, 5, 5, 5, 5);
};

// A date never set (month or day 0, as in an empty packed form) leaves its
// time as it was; the others are written.
TEST_F(FileDates, ADateNeverSetLeavesItsTimeUnchanged)
{
    BCL_FileInfo info(file.c_str());
    BCL_DateTime unset;
    BCL_DateTime noDay = Date(2009, 9, 9);
    // The month stays valid at 9: a day of 0 alone is enough to make the date count as never set.
    noDay.SetDay(0);
    BCL_DateTime newWrite = Date(2011, 1, 1, 1, 1, 1);
    info.SetDate(unset, BFILEDATE_ACCESS);
    info.SetDate(noDay, BFILEDATE_CREATION);
    info.SetDate(newWrite, BFILEDATE_WRITE);
    EXPECT_TRUE(info.Write());
    // Skipping a date is not a failure, in contrast to a date that is set but impossible.
    EXPECT_EQ(info.QueryError(), BERR_NONE);
    EXPECT_EQ(Read(BFILEDATE_ACCESS), PackedOf(accessed));
    EXPECT_EQ(Read(BFILEDATE_WRITE), PackedOf(newWrite));
}

// A date the file system cannot hold reaches the file as nothing: its time
// stays, the other times are set, and the failure is reported.
TEST_F(FileDates, ADateTheFileSystemCannotHoldIsRefused)
{
    struct Case {
        const char* name;
        Packed bytes;
    };
    // The dates are built from packed bytes, which lets impossible values into the object; they
    // are refused when written. The year 1600 is a real year, but Windows file times begin in
    // 1601.
    const Case cases[] = {
        {"30 February", {2, 30, 0, 0, 0, 0, 0xD0, 0x07}},
        {"month 13", {13, 1, 0, 0, 0, 0, 0xD0, 0x07}},
        {"hour 24", {1, 1, 24, 0, 0, 0, 0xD0, 0x07}},
        {"second 60", {1, 1, 0, 0, 60, 0, 0xD0, 0x07}},
        {"year 1600", {1, 1, 0, 0, 0, 0, 0x40, 0x06}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BCL_FileInfo info(file.c_str());
        BCL_DateTime bad(c.bytes.data());
        // The second runs from 2 to 6 over the rounds, so every refused access date must still let
        // that round's last-write date through.
        BCL_DateTime newWrite = Date(2012, 2, 2, 2, 2, 2 + round++);
        info.SetDate(bad, BFILEDATE_ACCESS);
        info.SetDate(newWrite, BFILEDATE_WRITE);
        // False here does not mean that nothing was changed: the good date reaches the file
        // although the call reports the bad one.
        EXPECT_FALSE(info.Write());
        EXPECT_EQ(info.QueryError(), BERR_INVALID_PARAM);
        EXPECT_EQ(Read(BFILEDATE_ACCESS), PackedOf(accessed));
        EXPECT_EQ(Read(BFILEDATE_WRITE), PackedOf(newWrite));
    }
}

TEST_F(FileDates, ReadRereadsTheSameFile)
{
    BCL_FileInfo info(file.c_str());
    BCL_FileInfo other(file.c_str());
    BCL_DateTime later = Date(2020, 12, 24, 18, 0, 0);
    other.SetDate(later, BFILEDATE_WRITE);
    ASSERT_TRUE(other.Write());

    // The object still holds what it read when constructed. A change made through another object
    // becomes visible only with the next Read.
    EXPECT_EQ(PackedOf(info.QueryDate(BFILEDATE_WRITE)), PackedOf(written));
    EXPECT_TRUE(info.Read());
    EXPECT_EQ(info.QueryError(), BERR_NONE);
    EXPECT_EQ(PackedOf(info.QueryDate(BFILEDATE_WRITE)), PackedOf(later));
    char name[1024];
    ASSERT_TRUE(info.QueryName(name, sizeof name));
    EXPECT_EQ(std::string(name), file);
}

TEST_F(FileDates, AFailedReadKeepsTheOldValues)
{
    BCL_FileInfo info(file.c_str());
    std::filesystem::remove(file);
    EXPECT_FALSE(info.Write());
    EXPECT_EQ(info.QueryError(), BERR_NOT_FOUND);
    EXPECT_FALSE(info.Read());
    // A failed Read makes the object invalid but does not clear it: attributes, size and dates are
    // still those of the last good read. Callers must therefore look at IsValid or the result, not
    // at the values.
    EXPECT_FALSE(info.IsValid());
    EXPECT_EQ(info.QueryError(), BERR_NOT_FOUND);
    EXPECT_EQ(info.QueryAttrs(), BATTR_ARCHIVE);
    EXPECT_EQ(info.QuerySize(nullptr), 3u);
    EXPECT_EQ(PackedOf(info.QueryDate(BFILEDATE_WRITE)), PackedOf(written));
    // A null name is refused with a code of its own, distinct from that of a file that is not
    // there.
    EXPECT_FALSE(info.GetFileInfo(nullptr));
    EXPECT_EQ(info.QueryError(), BERR_INVALID_NAME);
}

// An object whose name was never read has nothing to write to: both
// systems refuse it as a bad name, without asking the system.
TEST(FileInfoNameless, WritingIsRefusedAsABadName)
{
    BCL_FileInfo info(nullptr);
    BCL_DateTime date;
    // Leaves a different code in the error word, so BERR_INVALID_NAME below can only come from
    // SetFileInfo.
    EXPECT_FALSE(info.SetDate(date, static_cast<BFILEDATE>(7))); // another code first
    ASSERT_EQ(info.QueryError(), BERR_INVALID_PARAM);
    EXPECT_FALSE(info.SetFileInfo());
    EXPECT_EQ(info.QueryError(), BERR_INVALID_NAME);
}

TEST_F(FileDates, CopiesOwnTheirName)
{
    // Held on the heap so that it can be destroyed while its copies live on. A copy that shared
    // the name's memory would then refer to freed storage.
    auto original = std::make_unique<BCL_FileInfo>(file.c_str());
    BCL_FileInfo copy(*original);
    BCL_FileInfo assigned(scratch.File("missing").c_str());
    // The target already has a name of its own, which the assignment has to replace, unlike the
    // copy constructor.
    assigned = *original;
    original.reset();

    for (BCL_FileInfo* info : {&copy, &assigned}) {
        EXPECT_TRUE(info->IsValid());
        char name[1024];
        ASSERT_TRUE(info->QueryName(name, sizeof name));
        EXPECT_EQ(std::string(name), file);
        EXPECT_EQ(info->QuerySize(nullptr), 3u);
        EXPECT_EQ(PackedOf(info->QueryDate(BFILEDATE_WRITE)), PackedOf(written));
        EXPECT_TRUE(info->Read());
    }
    BCL_FileInfo& self = assigned;
    // Self-assignment has to keep the name; an operator that released the old name before copying
    // it would lose it here.
    assigned = self;
    char name[1024];
    ASSERT_TRUE(assigned.QueryName(name, sizeof name));
    EXPECT_EQ(std::string(name), file);

    BCL_FileInfo invalid(scratch.File("missing").c_str());
    BCL_FileInfo invalidCopy(invalid);
    EXPECT_FALSE(invalidCopy.IsValid());
    // Invalidity is copied as well: the target held a good file until now, and afterwards its name
    // can no longer be queried.
    assigned = invalid;
    EXPECT_FALSE(assigned.IsValid());
    EXPECT_FALSE(assigned.QueryName(name, sizeof name));
}

TEST(FileInfoFields, TheConstructorFromFieldsHoldsWhatItIsGiven)
{
    BCL_DateTime c = Date(2001, 1, 1), a = Date(2002, 2, 2), w = Date(2003, 3, 3);
    std::array<UCHAR, BFILE_OSINFO_SIZE> record;
    // Gives neighbouring bytes different values, with the cast keeping the low eight bits, so a
    // record copied with an offset or cut short does not compare equal.
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<UCHAR>(i * 7);
    // No file is consulted: the object is valid with whatever it is given. The size comes as low
    // half 100 and high half 2, which stands for 2 * 2^32 + 100 = 8589934692 bytes.
    BCL_FileInfo info("entry.txt", 0x13, 100, 2, c, a, w, record.data());
    EXPECT_TRUE(info.IsValid());
    char name[16];
    ASSERT_TRUE(info.QueryName(name, sizeof name));
    EXPECT_STREQ(name, "entry.txt");
    EXPECT_EQ(info.QueryAttrs(), 0x13u);
    ULONG high = 0;
    EXPECT_EQ(info.QuerySize(&high), 100u);
    EXPECT_EQ(high, 2u);
    EXPECT_EQ(PackedOf(info.QueryDate(BFILEDATE_CREATION)), PackedOf(c));
    EXPECT_EQ(PackedOf(info.QueryDate(BFILEDATE_ACCESS)), PackedOf(a));
    EXPECT_EQ(PackedOf(info.QueryDate(BFILEDATE_WRITE)), PackedOf(w));
    std::array<UCHAR, BFILE_OSINFO_SIZE> copied{};
    EXPECT_TRUE(info.QueryOSInfo(copied.data()));
    EXPECT_EQ(copied, record);

    BCL_FileInfo bare("x", 0, 0, 0, c, a, w, nullptr);
    // A null record reads as zeros. The buffer still holds the pattern from the check above, so
    // the zeros must really be written.
    EXPECT_TRUE(bare.QueryOSInfo(copied.data()));
    EXPECT_EQ(copied, (std::array<UCHAR, BFILE_OSINFO_SIZE>{}));
}

TEST(FileAttributes, TheWindowsAttributeTable)
{
    struct Case {
        ULONG windows;
        ULONG library;
    };
    // Both directions are checked with the same rows. The last one combines bits: 0x23 is 0x20,
    // 0x02 and 0x01 on the Windows side and becomes 0x13, so the value cannot simply be passed
    // through.
    const Case cases[] = {
        {0x01, BATTR_READONLY}, {0x02, BATTR_HIDDEN},    {0x04, BATTR_SYSTEM},
        {0x10, BATTR_DIRECTORY}, {0x20, BATTR_ARCHIVE},  {0x23, 0x13},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BCL_AttrsFromWin32(c.windows), c.library) << c.windows;
        EXPECT_EQ(BCL_AttrsToWin32(c.library), c.windows) << c.library;
    }
    // Windows attributes without a library bit (normal, temporary,
    // compressed, ...) are dropped; so are library bits above 0x10.
    EXPECT_EQ(BCL_AttrsFromWin32(0xFFFFFFC8), 0u);
    // This value has every bit except the lowest five, 0x1F. The one above it leaves out 0x37, the
    // sum of the single Windows bits in the table.
    EXPECT_EQ(BCL_AttrsToWin32(0xFFFFFFE0), 0u);
}

} // namespace
