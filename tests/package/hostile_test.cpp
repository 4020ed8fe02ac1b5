// What another user can put in an update's way: journals it forged, a
// folder of its own where the update keeps its own, links in the product's
// folder. The update neither follows nor obeys any of it: nothing outside
// the product's folder changes, nothing inside it either, and what was
// refused is named.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "faultfs.h"
#include "testlinks.h"
#include "patchapply.h"
#include "patchmem.h"
#include "patchname.h"
#include "patchwork.h"
#include "pkgimage.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Every file below `root` by its path, with its bytes; a folder as "/".
std::map<std::string, Bytes> Tree(const fs::path& root)
{
    std::map<std::string, Bytes> tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string path = fs::relative(item.path(), root).generic_string();
        tree[path] = fs::is_directory(item.symlink_status()) ? Text("/") : fs::is_symlink(item.symlink_status())
                                                                              ? Text("->")
                                                                              : ReadBytes(item.path().string());
    }
    return tree;
}

class Hostile : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(product / "bin");
        fs::create_directories(outside);
        WriteBytes((product / "QNII.EXE").string(), Text("program 1"));
        WriteBytes((product / "bin" / "ENGINE.DLL").string(), Text("engine 1"));
        WriteBytes((outside / "victim.cfg").string(), Text("the victim's settings"));
        WriteBytes((outside / "payload.dll").string(), Text("the payload"));
        PackageImage image;
        image.TargetName("QNII.EXE").StoredFile("QNII.EXE", "program 2").StoredFile("bin\\ENGINE.DLL", "engine 2");
        image.Record("bin\\OLDPLUG.DLL").Chunk({}, METHOD_REMOVE, 0, true);
        image.Seal();
        package = image.bytes;
    }

    // The update's own folder, made as the update makes it, holding
    // `journal` as its journal.
    void PlantJournal(const Bytes& journal)
    {
        BCL_HeldFolder root, own;
        ASSERT_EQ(BCL_OpenHeldRoot(product.string().c_str(), root), 0u);
        ASSERT_EQ(BCL_MakeHeldFolder(root, UPDATE_FOLDER_NAME, BCL_FolderAccess::Private, own), 0u);
        WriteBytes((product / UPDATE_FOLDER_NAME / JOURNAL_NAME).string(), journal);
    }

    PatchRecovery Recover(PatchFileSystem* fileSystem = nullptr)
    {
        PatchMemoryReader reader(package.data(), package.size());
        PatchUpdateObserver quiet;
        PatchUpdate update(reader, product.string(), quiet, fileSystem);
        return update.Recover();
    }

    PatchApplyResult Apply(PatchFileSystem* fileSystem = nullptr)
    {
        PatchMemoryReader reader(package.data(), package.size());
        PatchUpdateObserver quiet;
        PatchUpdate update(reader, product.string(), quiet, fileSystem);
        EXPECT_NE(update.Recover().kind, PatchRecoveryKind::Failed);
        EXPECT_TRUE(update.Check().sound);
        return update.Apply();
    }

    ScratchDir scratch;
    fs::path product = scratch.path / "product";
    fs::path outside = scratch.path / "outside";
    Bytes package;
};

// Sealed journals (their CRC-32 matches) that name what the update never
// writes, and bytes that are no journal: each is named and not acted on,
// and the run stops with nothing changed.
TEST_F(Hostile, AJournalThatNamesWhatTheUpdateNeverWritesIsNotActedOn)
{
    const struct {
        const char* what;
        Bytes journal;
    } cases[] = {
        {"a committing journal reaching outside",
         EncodeJournal(JournalState::Committing, {{JournalKind::File, "..\\outside\\victim.cfg", 1, true, false}})},
        {"a done journal removing a file outside",
         EncodeJournal(JournalState::Done, {{JournalKind::Removal, "..\\outside\\payload.dll", 1, true, false}})},
        {"an absolute path",
         EncodeJournal(JournalState::Committing, {{JournalKind::File, "C:\\windows\\system32\\x.dll", 2, true, false}})},
        {"a folder to make outside",
         EncodeJournal(JournalState::Committing, {{JournalKind::NewFolder, "..\\made", 0, false, false}})},
        {"a folder to remove outside",
         EncodeJournal(JournalState::Committing, {{JournalKind::GoneFolder, "..\\outside", 0, true, false}})},
        {"a plain name with a staging number twice",
         EncodeJournal(JournalState::Committing,
                       {{JournalKind::File, "QNII.EXE", 1, true, false}, {JournalKind::File, "bin\\ENGINE.DLL", 1, true, false}})},
        {"a journal of an older updater", Text("QNJ2 older")},
        {"torn bytes", Bytes(7, 0x51)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(product / UPDATE_FOLDER_NAME);
        PlantJournal(c.journal);
        auto before = Tree(scratch.path);
        const PatchRecovery recovery = Recover();
        EXPECT_EQ(recovery.kind, PatchRecoveryKind::Refused);
        EXPECT_NE(recovery.file.find(JOURNAL_NAME), std::string::npos) << recovery.file;
        EXPECT_FALSE(recovery.reason.empty());
        // The run's lock, which it holds in its own folder before it reads
        // the journal there, is all that was made.
        before["product/QNUPDATE.TMP/QNUPDATE.LCK"] = {};
        EXPECT_EQ(Tree(scratch.path), before);
    }
}

// The update's own folder is checked before anything in it is used: one
// another user owns, or may change, or a link or a file in its place, is
// named and left as it is; the update then changes nothing.
TEST_F(Hostile, AnOwnFolderThatIsNotTheUpdatesIsLeftAsItIs)
{
    const Bytes valid = EncodeJournal(JournalState::Committing, {{JournalKind::File, "QNII.EXE", 1, false, false}});
    BCL_FolderTrust foreignOwner;
    foreignOwner.ownedByUs = false;
    foreignOwner.othersHaveAccess = false;
    foreignOwner.owner = "S-1-5-21-1-2-3-1001";
    BCL_FolderTrust openToOthers;
    openToOthers.ownedByUs = true;
    openToOthers.othersHaveAccess = true;
    openToOthers.owner = "S-1-5-32-544";
    openToOthers.access = "S-1-1-0";
    const struct {
        const char* what;
        std::function<void()> plant;
        std::optional<BCL_FolderTrust> reported; // what the system says of its owner and access
        const char* reason;
    } cases[] = {
        {"another user's", [&] { PlantJournal(valid); }, foreignOwner, "owned by another user"},
        {"one others may change", [&] { PlantJournal(valid); }, openToOthers, "other users have access"},
        {"a file", [&] { WriteBytes((product / UPDATE_FOLDER_NAME).string(), Text("not a folder")); }, {},
         "not a folder"},
        {"a link to a folder outside",
         [&] {
             fs::create_directories(outside / "fake");
             WriteBytes((outside / "fake" / JOURNAL_NAME).string(), valid);
             ASSERT_TRUE(MakeLinkForTest((outside / "fake").string(), (product / UPDATE_FOLDER_NAME).string()));
         },
         {}, "a link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(product / UPDATE_FOLDER_NAME);
        c.plant();
        const auto before = Tree(scratch.path);
        FaultyFileSystem seam;
        seam.reportedTrust = c.reported;
        const PatchRecovery recovery = Recover(&seam);
        EXPECT_EQ(recovery.kind, PatchRecoveryKind::Refused);
        EXPECT_NE(recovery.reason.find(c.reason), std::string::npos) << recovery.reason;
        EXPECT_NE(recovery.file.find(UPDATE_FOLDER_NAME), std::string::npos) << recovery.file;
        EXPECT_EQ(Tree(scratch.path), before);
        // Nor does an apply use it.
        const PatchApplyResult result = Apply(&seam);
        EXPECT_EQ(result.end, PatchApplyEnd::Failed);
        EXPECT_EQ(Tree(scratch.path), before);
    }
}

// Links in the product's folder: a folder of an entry that is a link to a
// folder outside (one there already, one the update is about to make), an
// entry's file that is a link, the target that is a link. The update stops
// before anything is written, naming the link; what the links point to is
// neither read nor changed.
TEST_F(Hostile, ALinkInTheProductsFolderStopsTheUpdate)
{
    PackageImage tree;
    tree.TargetName("QNII.EXE").StoredFile("QNII.EXE", "program 2").StoredFile("bin\\ENGINE.DLL", "engine 2");
    tree.StoredFile("lang\\de\\ui.txt", "Oberflaeche");
    tree.Record("bin\\OLDPLUG.DLL").Chunk({}, METHOD_REMOVE, 0, true);
    tree.Seal();
    package = tree.bytes;
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a folder of entries",
         [&] {
             fs::remove_all(product / "bin");
             WriteBytes((outside / "OLDPLUG.DLL").string(), Text("theirs"));
             ASSERT_TRUE(MakeLinkForTest(outside.string(), (product / "bin").string()));
         }},
        {"a folder the update would make",
         [&] { ASSERT_TRUE(MakeLinkForTest(outside.string(), (product / "lang").string())); }},
        {"an entry's file",
         [&] {
             fs::remove(product / "bin" / "ENGINE.DLL");
             ASSERT_TRUE(MakeLinkForTest((outside / "victim.cfg").string(), (product / "bin" / "ENGINE.DLL").string()));
         }},
        {"the file a removal names",
         [&] {
             ASSERT_TRUE(MakeLinkForTest((outside / "payload.dll").string(), (product / "bin" / "OLDPLUG.DLL").string()));
         }},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh pair of folders each time: a tree with links in it is not
        // removed the same way on every system.
        const fs::path folder = scratch.path / ("case" + std::to_string(++number));
        product = folder / "product";
        outside = folder / "outside";
        fs::create_directories(product / "bin");
        fs::create_directories(outside);
        WriteBytes((product / "QNII.EXE").string(), Text("program 1"));
        WriteBytes((product / "bin" / "ENGINE.DLL").string(), Text("engine 1"));
        WriteBytes((outside / "victim.cfg").string(), Text("the victim's settings"));
        WriteBytes((outside / "payload.dll").string(), Text("the payload"));
        c.plant();
        const auto before = Tree(scratch.path);
        const PatchApplyResult result = Apply();
        EXPECT_EQ(result.end, PatchApplyEnd::Failed);
        EXPECT_EQ(result.failure, PatchFailure::Link) << result.file << ": " << result.status.path << " "
                                                     << result.status.code;
        EXPECT_EQ(Tree(scratch.path), before);
    }

    // The target, a link to a file only another user could read: refused,
    // its CRC-32 never read.
    product = scratch.path / "target" / "product";
    fs::create_directories(product);
    ASSERT_TRUE(MakeLinkForTest((outside / "victim.cfg").string(), (product / "QNII.EXE").string()));
    PatchMemoryReader reader(package.data(), package.size());
    PatchUpdateObserver quiet;
    PatchUpdate update(reader, product.string(), quiet);
    ULONG crc = 0;
    EXPECT_EQ(update.CheckTarget(crc), PatchTargetVerdict::Unreadable);
    EXPECT_EQ(update.QueryTargetStatus().code, PATCH_ERROR_LINK);
    EXPECT_EQ(crc, 0u);
}

// A file appears under the old copy's name before the commit moves the old
// file there (only the update's side could make one there; here the test
// does): the move never replaces it, the update is undone, and the product
// files keep their bytes: the other file is never installed.
TEST_F(Hostile, AnOldCopyMadeBeforeTheMoveAsideIsNeitherReplacedNorInstalled)
{
    class Racing : public PatchFileSystem {
    public:
        PatchStatus Move(BCL_HeldFile& file, const BCL_HeldFolder& to, const std::string& name, bool replace) override
        {
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".OLD") == 0 && !planted) {
                planted = true;
                WriteBytes((fs::path(to.Path()) / name).string(), Text("another's file"));
            }
            return PatchFileSystem::Move(file, to, name, replace);
        }
        bool planted = false;
    } racing;
    const PatchApplyResult result = Apply(&racing);
    ASSERT_TRUE(racing.planted);
    EXPECT_EQ(result.end, PatchApplyEnd::Failed);
    EXPECT_TRUE(result.status.IsNameTaken()) << result.status.code;
    EXPECT_EQ(ReadBytes((product / "QNII.EXE").string()), Text("program 1"));
    EXPECT_EQ(ReadBytes((product / "bin" / "ENGINE.DLL").string()), Text("engine 1"));
}

} // namespace
