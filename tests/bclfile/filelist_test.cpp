/*
 * Tests BCL_FileList, which reads the directory entries matching a pattern and an attribute filter
 * into a list with a cursor. The fixture prepares a folder of files and subfolders, and each test
 * builds its own list over it. The entry queries answer for the element under the cursor, so a
 * test moves first and asks afterwards. One date object is shared by the lists, so a date obtained
 * from one is overwritten by a query on another. The remaining tests cover lists without entries
 * and repeated reading.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <string>

#include "bclfile.h"
#include "filetest.h"
#include "scratch.h"

namespace {

using Names = std::set<std::string>;

// The entry names of a list, walked with its own cursor.
Names NamesOf(BCL_FileList& list)
{
    // A set makes the comparison independent of the order in which the system lists a directory.
    // It also hides duplicates, which is why the filter test compares QueryCount as well.
    Names names;
    if (list.GotoHead()) {
        do {
            char name[1024];
            EXPECT_TRUE(list.QueryEntName(name, sizeof name));
            names.insert(name);
        } while (list.GotoNext());
    }
    return names;
}

// A prepared folder: three plain files, a read-only one, two folders.
class FileList : public testing::Test {
protected:
    void SetUp() override
    {
        WriteBytes(scratch.File("a.txt"), {1, 2, 3, 4, 5});
        WriteBytes(scratch.File("b.txt"), {1});
        WriteBytes(scratch.File("c.dat"), {});
        WriteBytes(scratch.File("ro.txt"), {1, 2});
        // Comes after the file has been written, since without the owner's write permission it
        // could not be filled any more.
        std::filesystem::permissions(scratch.File("ro.txt"), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
        std::filesystem::create_directory(scratch.path / "sub1");
        std::filesystem::create_directory(scratch.path / "sub2");
    }
    // Lifts the mark before the scratch directory is destroyed, as the destructor's body runs
    // ahead of those of the members.
    ~FileList() override { ClearReadOnly(scratch.File("ro.txt")); }

    std::string Pattern(const char* leaf) const { return (scratch.path / leaf).string(); }

    ScratchDir scratch;
};

TEST_F(FileList, TheAttributeFilter)
{
    struct Case {
        const char* leaf;
        ULONG required, allowed;
        Names expected;
    };
    // An entry is listed when it has the required bits and none outside the allowed ones. With
    // required 0 and allowed BATTR_ARCHIVE, a.txt passes, while ro.txt fails on its read-only bit
    // and sub1 on its directory bit. A bit that is required but not allowed, as in the fourth row,
    // can match nothing.
    const Case cases[] = {
        // Every file carries the archive attribute; folders are left out.
        {"*", 0, 0, {}},
        {"*", 0, BATTR_ARCHIVE, {"a.txt", "b.txt", "c.dat"}},
        {"*", BATTR_DIRECTORY, BATTR_DIRECTORY, {".", "..", "sub1", "sub2"}},
        {"*", BATTR_DIRECTORY, 0, {}},
        {"*", BATTR_READONLY, BATTR_ARCHIVE | BATTR_READONLY, {"ro.txt"}},
        {"*", 0, BATTR_ALL, {".", "..", "a.txt", "b.txt", "c.dat", "ro.txt", "sub1", "sub2"}},
        {"*.*", 0, BATTR_ARCHIVE | BATTR_READONLY, {"a.txt", "b.txt", "c.dat", "ro.txt"}},
        {"*.txt", 0, BATTR_ALL, {"a.txt", "b.txt", "ro.txt"}},
        {"?.txt", 0, BATTR_ALL, {"a.txt", "b.txt"}},
        {"sub*", 0, BATTR_ALL, {"sub1", "sub2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.leaf) + " required " + std::to_string(c.required) + " allowed " +
                     std::to_string(c.allowed));
        BCL_FileList list(Pattern(c.leaf).c_str(), c.required, c.allowed);
        EXPECT_EQ(NamesOf(list), c.expected);
        // The set in the row has no duplicates, so an entry listed twice shows up as a difference
        // in the count.
        EXPECT_EQ(list.QueryCount(), c.expected.size());
    }
}

// Names hold no directory part: an entry's Read acts on a same-named file
// in the current directory.
TEST_F(FileList, EntryNamesAreRelativeToTheCurrentDirectory)
{
    BCL_FileList list(Pattern("a.txt").c_str(), 0, BATTR_ARCHIVE);
    ASSERT_EQ(list.QueryCount(), 1u);
    BCL_FileInfo* entry = list.QueryFileInfo();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->IsValid());
    EXPECT_EQ(list.QueryEntAttrs(), BATTR_ARCHIVE);
    ULONG high = 9;
    EXPECT_EQ(list.QueryEntSize(&high), 5u);
    EXPECT_EQ(high, 0u);

    // Built from the full path, it gives the dates the entry must agree with, read from the file
    // itself and not from the directory listing.
    BCL_FileInfo direct(scratch.File("a.txt").c_str());
    for (BFILEDATE which : {BFILEDATE_CREATION, BFILEDATE_ACCESS, BFILEDATE_WRITE})
        EXPECT_EQ(PackedOf(list.QueryEntDate(which)), PackedOf(direct.QueryDate(which))) << which;

    // The failing Read is tried on a copy, because it would mark the list's own entry invalid.
    BCL_FileInfo elsewhere(*entry);
    EXPECT_FALSE(elsewhere.Read()) << "no a.txt in the test's working directory";
    const auto saved = std::filesystem::current_path();
    // The current directory belongs to the whole process, so it has to be put back for later
    // tests. The check in between is an EXPECT, which does not leave the test before that happens.
    std::filesystem::current_path(scratch.path);
    EXPECT_TRUE(entry->Read());
    std::filesystem::current_path(saved);
    EXPECT_EQ(entry->QuerySize(nullptr), 5u);
}

TEST_F(FileList, CursorMovesPassTheirFailureOn)
{
    BCL_FileList list(Pattern("*.txt").c_str(), 0, BATTR_ALL);
    ASSERT_EQ(list.QueryCount(), 3u);
    EXPECT_FALSE(list.GotoPrev()) << "the cursor starts on the first entry";
    EXPECT_EQ(list.QueryError(), BERR_CNR_END);
    EXPECT_TRUE(list.GotoTail());
    EXPECT_FALSE(list.GotoNext());
    EXPECT_EQ(list.QueryError(), BERR_CNR_END);
    // With three entries, two steps back from the tail reach the first one, and the third step has
    // to fail.
    EXPECT_TRUE(list.GotoPrev());
    EXPECT_TRUE(list.GotoPrev());
    EXPECT_FALSE(list.GotoPrev());

    // Too small for any of the three names: the shortest, a.txt, needs six bytes with its
    // terminating zero.
    char tiny[3];
    EXPECT_FALSE(list.QueryEntName(tiny, sizeof tiny));
    EXPECT_EQ(list.QueryError(), BERR_BUFFER_TOO_SMALL);
}

TEST_F(FileList, QueryEntDateSharesOneObject)
{
    BCL_FileInfo a(scratch.File("a.txt").c_str());
    // Gives a.txt a date far from that of b.txt, which SetUp has just created. With equal dates
    // the overwriting below could not be seen.
    BCL_DateTime older = Date(1995, 8, 24, 9, 30, 0);
    a.SetDate(older, BFILEDATE_WRITE);
    ASSERT_TRUE(a.Write());

    BCL_FileList first(Pattern("a.txt").c_str(), 0, BATTR_ARCHIVE);
    BCL_FileList second(Pattern("b.txt").c_str(), 0, BATTR_ARCHIVE);
    // A reference to the shared object, not a date of its own. A caller who wants to keep the
    // value must copy it before the next QueryEntDate, on whatever list that is.
    BCL_DateTime& fromFirst = first.QueryEntDate(BFILEDATE_WRITE);
    EXPECT_EQ(PackedOf(fromFirst), PackedOf(older));
    BCL_DateTime& fromSecond = second.QueryEntDate(BFILEDATE_WRITE);
    EXPECT_EQ(&fromFirst, &fromSecond);
    EXPECT_NE(PackedOf(fromFirst), PackedOf(older)) << "the second call overwrites the first result";
    // An unknown selector gives the creation date, as it does for a single BCL_FileInfo.
    EXPECT_EQ(PackedOf(first.QueryEntDate(static_cast<BFILEDATE>(7))),
              PackedOf(first.QueryFileInfo()->QueryDate(BFILEDATE_CREATION)));
}

TEST_F(FileList, NoMatchGivesAnEmptyList)
{
    BCL_FileList list(Pattern("*.none").c_str(), 0, BATTR_ALL);
    EXPECT_EQ(list.QueryCount(), 0u);
    EXPECT_EQ(list.QueryError(), BERR_NOT_FOUND);

    // This list has an entry, so the query below puts a real date into the shared object. The
    // packed copy then records what an empty list must leave there.
    BCL_FileList filled(Pattern("a.txt").c_str(), 0, BATTR_ALL);
    BCL_DateTime& shared = filled.QueryEntDate(BFILEDATE_WRITE);
    const auto before = PackedOf(shared);

    struct Case {
        const char* name;
        bool (*call)(BCL_FileList&);
    };
    const Case cases[] = {
        {"QueryFileInfo", [](BCL_FileList& l) { return l.QueryFileInfo() == nullptr; }},
        {"QueryEntName", [](BCL_FileList& l) { char n[8] = "keep"; return !l.QueryEntName(n, 8) && n[0] == 'k'; }},
        {"QueryEntAttrs", [](BCL_FileList& l) { return l.QueryEntAttrs() == 0; }},
        {"QueryEntSize", [](BCL_FileList& l) { ULONG h = 5; return l.QueryEntSize(&h) == 0 && h == 0; }},
        {"QueryEntOSInfo", [](BCL_FileList& l) { std::array<UCHAR, BFILE_OSINFO_SIZE> b{}; return !l.QueryEntOSInfo(b.data()); }},
        {"GotoHead", [](BCL_FileList& l) { return !l.GotoHead(); }},
        {"GotoNext", [](BCL_FileList& l) { return !l.GotoNext(); }},
    };
    for (const Case& c : cases) {
        // Set back before each call, so that BERR_CNR_EMPTY has to come from the call itself and
        // not from the search or the case before.
        list.SetError(BERR_NONE, "", "", 0, 1);
        EXPECT_TRUE(c.call(list)) << c.name;
        EXPECT_EQ(list.QueryError(), BERR_CNR_EMPTY) << c.name;
    }
    // Returning a reference, the query needs an object even when there is no entry. It hands out
    // the shared one with its old content, so the caller learns of the failure from the error word
    // alone.
    EXPECT_EQ(&list.QueryEntDate(BFILEDATE_WRITE), &shared);
    EXPECT_EQ(PackedOf(shared), before);
    EXPECT_EQ(list.QueryError(), BERR_CNR_EMPTY);

    BCL_FileList missingFolder(Pattern("nowhere/*").c_str(), 0, BATTR_ALL);
    EXPECT_EQ(missingFolder.QueryCount(), 0u);
    // Only the presence of an error is checked for a missing folder, not which code it is.
    EXPECT_NE(missingFolder.QueryError(), BERR_NONE);
}

TEST_F(FileList, ReadingAgainAppendsTheEntriesAgain)
{
    BCL_FileList list(Pattern("?.txt").c_str(), 0, BATTR_ARCHIVE);
    ASSERT_EQ(list.QueryCount(), 2u);
    // ReadEntries does not empty the list first: the two matches are added a second time, making
    // four. The walk below confirms that the elements are really linked in and not merely counted.
    EXPECT_TRUE(list.ReadEntries());
    EXPECT_EQ(list.QueryCount(), 4u);
    int walked = 0;
    if (list.GotoHead())
        do
            ++walked;
        while (list.GotoNext());
    EXPECT_EQ(walked, 4);
}

} // namespace
