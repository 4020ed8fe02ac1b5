// Held folders: a tree reached without links, its files made, moved and
// removed through what is held, on both systems.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bclfile.h"
#include "bclheld.h"
#include "dates.h"
#include "testlinks.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

// System error codes in Windows' numbering. The tests expect these same values on both systems, so
// a POSIX failure has to arrive here already translated, for example a missing file as 2.
constexpr ULONG FILE_NOT_FOUND = 2, ACCESS_DENIED = 5, SHARING_VIOLATION = 32, DIR_NOT_EMPTY = 145,
                NOT_A_FOLDER = 267;

// Decided by the path separator of the build. Only the expectation about share modes needs it; the
// others hold on both systems.
bool IsWindows()
{
    return BCL_PATH_SEPARATOR == '\\';
}

// Accepts either code on either system, so a test that uses it checks that the name was refused as
// taken, not which of the two numbers came back.
bool IsNameTaken(ULONG error)
{
    return error == 80 || error == 183; // POSIX's and Windows' own codes
}

std::string Text(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> Bytes(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The length is passed explicitly because packed bytes may be zero, and a string built up to the
// first zero would compare only part of the date. Two dates give equal text exactly when all 8
// packed bytes agree.
std::string PackedText(const BCL_DateTime& date)
{
    unsigned char packed[8];
    date.QueryPacked(packed);
    return std::string(reinterpret_cast<const char*>(packed), sizeof packed);
}

// Each test starts with a new tree: root holds a.txt and an empty sub, and root itself is already
// open. The file outside.txt and the folder elsewhere stand beside root, not in it, so that links
// can point out of the held tree.
class Held : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(scratch.path / "root" / "sub");
        WriteBytes((scratch.path / "root" / "a.txt").string(), Bytes("alpha"));
        WriteBytes((scratch.path / "outside.txt").string(), Bytes("secret"));
        fs::create_directories(scratch.path / "elsewhere");
        // A fatal failure in SetUp keeps the test body from running, so the tests may use root
        // without checking that it is open.
        ASSERT_EQ(BCL_OpenHeldRoot(Root().c_str(), root), 0u);
    }

    std::string Root() const { return (scratch.path / "root").string(); }

    ScratchDir scratch;
    // Declared after scratch and so destroyed before it: the hold on the folder goes before the
    // scratch folder that contains it.
    BCL_HeldFolder root;
};

TEST_F(Held, NodesAreTold)
{
    BCL_NodeInfo info;
    ASSERT_EQ(BCL_QueryHeldNode(root, "a.txt", info), 0u);
    EXPECT_EQ(info.kind, BCL_NodeKind::File);
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.name, "a.txt");
    ASSERT_EQ(BCL_QueryHeldNode(root, "sub", info), 0u);
    EXPECT_EQ(info.kind, BCL_NodeKind::Folder);
    // Only "no such file" is missing, and it is no failure.
    ASSERT_EQ(BCL_QueryHeldNode(root, "none", info), 0u);
    EXPECT_EQ(info.kind, BCL_NodeKind::Missing);
    // One name at a time, never a path or a pattern.
    for (const char* name : {"sub/a.txt", "sub\\a.txt", "..", "*", ""})
        EXPECT_EQ(BCL_QueryHeldNode(root, name, info), 123u) << name;

    std::vector<std::string> names;
    ASSERT_EQ(BCL_ListHeldFolder(root, names), 0u);
    // The listing promises no order, so the names are sorted before they are compared. The exact
    // match also shows that "." and ".." are not listed.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub"}));
}

TEST_F(Held, FoldersAreOpenedMadeAndRemoved)
{
    BCL_HeldFolder sub, made, none;
    ASSERT_EQ(BCL_OpenHeldFolder(root, "sub", sub), 0u);
    EXPECT_EQ(sub.Path(), (scratch.path / "root" / "sub").string());
    EXPECT_EQ(BCL_OpenHeldFolder(root, "a.txt", none), NOT_A_FOLDER);
    EXPECT_EQ(BCL_OpenHeldFolder(root, "none", none), FILE_NOT_FOUND);
    // The same object went through two refused opens; neither may leave it open.
    EXPECT_FALSE(none.IsOpen());

    ASSERT_EQ(BCL_MakeHeldFolder(sub, "new", BCL_FolderAccess::Inherit, made), 0u);
    EXPECT_TRUE(fs::is_directory(scratch.path / "root" / "sub" / "new"));
    // Making a folder never falls back to opening the one already there.
    EXPECT_TRUE(IsNameTaken(BCL_MakeHeldFolder(sub, "new", BCL_FolderAccess::Inherit, none)));
    WriteBytes((scratch.path / "root" / "sub" / "new" / "x").string(), Bytes("x"));
    // Let go before the removal is tried, so that the refusal comes from the file x inside and not
    // from this hold.
    made.Close();
    EXPECT_EQ(BCL_RemoveHeldFolder(sub, "new"), DIR_NOT_EMPTY);
    fs::remove(scratch.path / "root" / "sub" / "new" / "x");
    EXPECT_EQ(BCL_RemoveHeldFolder(sub, "new"), 0u);
    EXPECT_FALSE(fs::exists(scratch.path / "root" / "sub" / "new"));
}

TEST_F(Held, AFolderOfOurOwnIsTrustedAndOneOthersMayWriteIsNot)
{
    BCL_HeldFolder own;
    ASSERT_EQ(BCL_MakeHeldFolder(root, "own", BCL_FolderAccess::Private, own), 0u);
    BCL_FolderTrust trust;
    ASSERT_EQ(BCL_QueryHeldTrust(own, trust), 0u);
    // A null result means there is no objection; otherwise the result is non-null. The owner and
    // access texts are printed only if this fails.
    EXPECT_EQ(BCL_QueryDistrust(trust), nullptr) << trust.owner << ", " << trust.access;

    BCL_FolderTrust foreign;
    // Filled in by hand, so no second user is needed. One flag is wrong at a time, which shows
    // that either one alone is enough for distrust.
    foreign.ownedByUs = false;
    foreign.othersHaveAccess = false;
    EXPECT_NE(BCL_QueryDistrust(foreign), nullptr);
    foreign.ownedByUs = true;
    foreign.othersHaveAccess = true;
    EXPECT_NE(BCL_QueryDistrust(foreign), nullptr);
}

TEST_F(Held, FilesAreMadeWrittenMovedAndRemovedThroughTheirHandle)
{
    BCL_HeldFolder sub;
    ASSERT_EQ(BCL_OpenHeldFolder(root, "sub", sub), 0u);
    BCL_HeldFile file;
    ASSERT_EQ(BCL_OpenHeldFile(sub, "new.bin", BCL_HeldOpen::Create, file), 0u);
    BCL_HeldFile again;
    EXPECT_TRUE(IsNameTaken(BCL_OpenHeldFile(sub, "new.bin", BCL_HeldOpen::Create, again)));
    ASSERT_EQ(BCL_WriteHeldFile(file, "hello, ", 7), 0u);
    // Writes follow one another: 7 bytes and then 5 give the size of 12 checked below.
    ASSERT_EQ(BCL_WriteHeldFile(file, "world", 5), 0u);
    std::uint64_t size = 0;
    ASSERT_EQ(BCL_QueryHeldFileSize(file, size), 0u);
    EXPECT_EQ(size, 12u);
    char middle[5] = {};
    std::uint32_t got = 0;
    // Offset 7 is just past "hello, ", so the 5 bytes read are "world".
    ASSERT_EQ(BCL_ReadHeldFile(file, 7, middle, sizeof middle, got), 0u);
    EXPECT_EQ(std::string(middle, got), "world");
    // From offset 10 of 12 only 2 bytes remain. That is a success with a smaller count, not an
    // error.
    ASSERT_EQ(BCL_ReadHeldFile(file, 10, middle, sizeof middle, got), 0u);
    EXPECT_EQ(got, 2u); // fewer only at the end
    ASSERT_EQ(BCL_FlushHeldFile(file), 0u);
    const BCL_DateTime written = Date(2026, 3, 4, 5, 6, 8);
    // Read-only is set before the moves and the removal below, so those have to work on a
    // read-only file. Only the last date is given, and it is the one read back as written.
    ASSERT_EQ(BCL_SetHeldFileInfo(file, BATTR_ARCHIVE | BATTR_READONLY, nullptr, nullptr, &written), 0u);
    ASSERT_EQ(BCL_ParkHeldFile(file), 0u);
    EXPECT_TRUE(file.IsOpen());

    // Never over an existing file unless asked; the file stays ours under
    // its new name.
    EXPECT_TRUE(IsNameTaken(BCL_MoveHeldFile(file, root, "a.txt", false)));
    // The refused move leaves the target's content alone, and the file can still be moved by the
    // next call.
    EXPECT_EQ(Text(ReadBytes((scratch.path / "root" / "a.txt").string())), "alpha");
    ASSERT_EQ(BCL_MoveHeldFile(file, root, "moved.bin", false), 0u);
    // The object's path follows the move.
    EXPECT_EQ(file.Path(), (scratch.path / "root" / "moved.bin").string());
    EXPECT_FALSE(fs::exists(scratch.path / "root" / "sub" / "new.bin"));
    // Held: where the system has share modes, no one else may even open it.
    BCL_HeldFile reader;
    EXPECT_EQ(BCL_OpenHeldFile(root, "moved.bin", BCL_HeldOpen::Read, reader), IsWindows() ? SHARING_VIOLATION : 0u);
    reader.Close();
    BCL_NodeInfo info;
    ASSERT_EQ(BCL_QueryHeldNode(root, "moved.bin", info), 0u);
    EXPECT_EQ(info.attrs & BATTR_READONLY, BATTR_READONLY);
    EXPECT_EQ(PackedText(info.written), PackedText(written));
    EXPECT_EQ(BCL_InheritHeldFileAccess(file), 0u);
    // Closed before the content is read by name, since Windows would refuse that open while the
    // file is held.
    file.Close();
    EXPECT_EQ(Text(ReadBytes((scratch.path / "root" / "moved.bin").string())), "hello, world");

    // Read-only or not, it goes.
    ASSERT_EQ(BCL_OpenHeldFile(root, "moved.bin", BCL_HeldOpen::Move, file), 0u);
    // Removal goes through the open file and also closes the object. BCL_RemoveHeldName below
    // needs only the folder and a name.
    ASSERT_EQ(BCL_RemoveHeldFile(file), 0u);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(fs::exists(scratch.path / "root" / "moved.bin"));
    EXPECT_EQ(BCL_RemoveHeldName(root, "a.txt"), 0u);
    EXPECT_EQ(BCL_RemoveHeldName(root, "a.txt"), FILE_NOT_FOUND);
}

TEST_F(Held, AnExistingFileIsMovedAsideAndBack)
{
    BCL_HeldFolder sub;
    ASSERT_EQ(BCL_OpenHeldFolder(root, "sub", sub), 0u);
    BCL_HeldFile file;
    ASSERT_EQ(BCL_OpenHeldFile(root, "a.txt", BCL_HeldOpen::Move, file), 0u);
    ASSERT_EQ(BCL_MoveHeldFile(file, sub, "a.old", false), 0u);
    EXPECT_FALSE(fs::exists(scratch.path / "root" / "a.txt"));
    ASSERT_EQ(BCL_MoveHeldFile(file, root, "a.txt", false), 0u);
    file.Close();
    EXPECT_EQ(Text(ReadBytes((scratch.path / "root" / "a.txt").string())), "alpha");
    // A folder opened as a file is refused with access denied, not reported as missing.
    EXPECT_EQ(BCL_OpenHeldFile(root, "sub", BCL_HeldOpen::Read, file), ACCESS_DENIED);
    EXPECT_EQ(BCL_OpenHeldFile(root, "none", BCL_HeldOpen::Move, file), FILE_NOT_FOUND);
}

TEST_F(Held, ALockKeepsOutASecondHolder)
{
    BCL_HeldFile first, second;
    // The fixture has no file of this name, so opening for a lock also creates it.
    ASSERT_EQ(BCL_OpenHeldFile(root, "lock", BCL_HeldOpen::Lock, first), 0u);
    EXPECT_EQ(BCL_OpenHeldFile(root, "lock", BCL_HeldOpen::Lock, second), SHARING_VIOLATION);
    first.Close();
    EXPECT_EQ(BCL_OpenHeldFile(root, "lock", BCL_HeldOpen::Lock, second), 0u);
}

TEST_F(Held, TwoOpensOfOneFileHaveOneIdentityAndNumber)
{
    BCL_HeldFile one, two, other;
    ASSERT_EQ(BCL_OpenHeldFile(root, "a.txt", BCL_HeldOpen::Read, one), 0u);
    ASSERT_EQ(BCL_OpenHeldFile(root, "a.txt", BCL_HeldOpen::Read, two), 0u);
    // All three files stay open while their identities are compared, because a system may give a
    // removed file's index to a new one.
    ASSERT_EQ(BCL_OpenHeldFile(root, "b.txt", BCL_HeldOpen::Create, other), 0u);
    BCL_FileIdentity a, b, c;
    ASSERT_EQ(BCL_QueryFileIdentity(one, a), 0u);
    ASSERT_EQ(BCL_QueryFileIdentity(two, b), 0u);
    ASSERT_EQ(BCL_QueryFileIdentity(other, c), 0u);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == c);
    // The number alone is the identity's index.
    std::uint64_t numberOne = 0, numberOther = 0;
    ASSERT_EQ(BCL_QueryFileNumber(one, numberOne), 0u);
    ASSERT_EQ(BCL_QueryFileNumber(other, numberOther), 0u);
    EXPECT_EQ(numberOne, a.index);
    EXPECT_EQ(numberOther, c.index);
}

// Links that another user made where a folder or a file of the tree is
// expected are never followed, whatever they point to.
TEST_F(Held, LinksAreRefusedWhereverTheyStand)
{
    ASSERT_TRUE(MakeLinkForTest((scratch.path / "elsewhere").string(), (scratch.path / "root" / "linked").string()));
    ASSERT_TRUE(MakeLinkForTest((scratch.path / "outside.txt").string(), (scratch.path / "root" / "b.txt").string()));
    BCL_HeldFolder folder;
    EXPECT_EQ(BCL_OpenHeldFolder(root, "linked", folder), BHELD_ERROR_LINK);
    EXPECT_FALSE(folder.IsOpen());
    BCL_NodeInfo info;
    // Asking about a link succeeds and names the link itself, not the folder it leads to; only
    // opening it is an error.
    ASSERT_EQ(BCL_QueryHeldNode(root, "linked", info), 0u);
    EXPECT_EQ(info.kind, BCL_NodeKind::Link);
    // Lock belongs here too: it may create a missing file, but must not reach one through a link.
    for (BCL_HeldOpen how : {BCL_HeldOpen::Read, BCL_HeldOpen::Probe, BCL_HeldOpen::Move, BCL_HeldOpen::Lock}) {
        BCL_HeldFile file;
        EXPECT_EQ(BCL_OpenHeldFile(root, "b.txt", how, file), BHELD_ERROR_LINK) << static_cast<int>(how);
        EXPECT_FALSE(file.IsOpen());
    }
    // The target is as it was.
    EXPECT_EQ(Text(ReadBytes((scratch.path / "outside.txt").string())), "secret");
}

} // namespace
