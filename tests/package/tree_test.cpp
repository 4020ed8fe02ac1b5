// Updates of the tree product (products.h): files in folders, new folders,
// removed files and the folders they leave empty, and changed files stored
// as deltas against their old versions. Each ends with the folder holding
// exactly the new tree, or exactly the old one; every failing call and a
// crash at every moment are the drivers of whole_test.cpp, on every
// product.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

#include "crc32.h"
#include "deltapkg.h"
#include "faultfs.h"
#include "patchapply.h"
#include "patchmem.h"
#include "patchname.h"
#include "patchwork.h"
#include "patchwrt.h"
#include "products.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

// The tree product (products.h), installed in `product`.
class TreeUpdate : public testing::Test {
protected:
    void SetUp() override { Install(product); }

    std::string NewPath(const std::string& name) { return tree.NewPath(name); }
    void Install(const fs::path& folder) { tree.Install(folder); }

    // What a folder holding `files` and the user's file reads as.
    static Tree WithUserFile(const Files& files) { return Summaries(TreeProduct::WithUserFile(files)); }

    using Outcome = UpdateRun;
    Outcome Run(const fs::path& folder, PatchFileSystem* fileSystem = nullptr, unsigned workers = 0,
                PatchUpdateObserver* watcher = nullptr)
    {
        return RunUpdate(package, folder, fileSystem, workers, watcher);
    }

    ScratchDir scratch;
    TreeProduct tree{scratch.path};
    fs::path product = scratch.path / "product";
    const Files& oldTree = tree.oldTree;
    const Files& newTree = tree.newTree;
    Bytes package = tree.package;
};

class Removals : public PatchUpdateObserver {
public:
    void OnRemoved(const std::string& name, bool atRestart, bool wasThere) override
    {
        EXPECT_FALSE(atRestart);
        (wasThere ? removed : missing).push_back(name);
    }
    std::vector<std::string> removed, missing;
};

TEST_F(TreeUpdate, EndsWithExactlyTheNewTree)
{
    for (unsigned workers : {0u, 3u}) {
        Install(product);
        Removals observer;
        const Outcome outcome = Run(product, nullptr, workers, &observer);
        ASSERT_EQ(outcome.result.end, PatchApplyEnd::Applied) << outcome.result.file << " " << outcome.result.error
                                                              << " " << outcome.result.fault;
        EXPECT_EQ(Read(product), WithUserFile(newTree)) << "workers " << workers;
        EXPECT_EQ(observer.removed, (std::vector<std::string>{"bin\\old.dll", "plugins\\spell\\fr.dic"}));
        EXPECT_EQ(observer.missing, (std::vector<std::string>{"plugins\\spell\\en.dic"}));
    }
    // The same update again finds the tree up to date.
    PatchMemoryReader reader(package.data(), package.size());
    PatchUpdateObserver quiet;
    PatchUpdate update(reader, product.string(), quiet);
    ASSERT_TRUE(update.Check().sound);
    EXPECT_EQ(update.IsUpToDate(), PatchUpdate::UpToDate::Yes);
}

// A folder that holds a file of the user's is not removed with the files
// of the update; the rest of the update is as ever.
TEST_F(TreeUpdate, AFolderThatStillHoldsSomethingStays)
{
    WriteBytes((product / OnDisk("plugins\\spell\\my.dic")).string(), Text("mine"));
    ASSERT_EQ(Run(product).result.end, PatchApplyEnd::Applied);
    Tree expected = WithUserFile(newTree);
    expected["plugins/"] = Summary({});
    expected["plugins\\spell/"] = Summary({});
    expected["plugins\\spell\\my.dic"] = Summary(Text("mine"));
    EXPECT_EQ(Read(product), expected);
}

// A delta applies only to the file it was made from: a changed or missing
// base stops the update before anything is written, and is named.
TEST_F(TreeUpdate, ADeltaWhoseBaseIsNotTheOneItWasMadeFromChangesNothing)
{
    const struct {
        const char* what;
        std::function<void(const fs::path&)> damage;
        PatchUpdate::BaseVerdict verdict;
    } cases[] = {
        {"one byte changed",
         [](const fs::path& p) {
             Bytes b = ReadBytes(p.string());
             b[1000] ^= 1;
             WriteBytes(p.string(), b);
         },
         PatchUpdate::BaseVerdict::Modified},
        {"a byte more",
         [](const fs::path& p) {
             Bytes b = ReadBytes(p.string());
             b.push_back(0);
             WriteBytes(p.string(), b);
         },
         PatchUpdate::BaseVerdict::Modified},
        {"missing", [](const fs::path& p) { fs::remove(p); }, PatchUpdate::BaseVerdict::Missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Install(product);
        c.damage(product / OnDisk("bin\\core.dll"));
        const Tree before = Read(product);
        const Outcome outcome = Run(product);
        EXPECT_EQ(outcome.bases.verdict, c.verdict);
        EXPECT_EQ(outcome.bases.file, "bin\\core.dll");
        if (c.verdict == PatchUpdate::BaseVerdict::Modified) {
            const Bytes found = ReadBytes((product / OnDisk("bin\\core.dll")).string());
            EXPECT_EQ(Summary(found), Summary(outcome.bases.foundSize, outcome.bases.foundCrc));
            EXPECT_EQ(Summary(oldTree.at("bin\\core.dll")), Summary(outcome.bases.baseSize, outcome.bases.baseCrc));
            EXPECT_EQ(Summary(newTree.at("bin\\core.dll")), Summary(outcome.bases.newSize, outcome.bases.newCrc));
        }
        EXPECT_EQ(outcome.result.end, PatchApplyEnd::Failed);
        EXPECT_EQ(outcome.result.failure, PatchFailure::Base);
        EXPECT_EQ(outcome.result.file, "bin\\core.dll");
        EXPECT_EQ(Read(product), before);
    }
}

// An update that stopped half way (or was finished by hand) is completed:
// each file already new is left as it is, each old one gets its delta,
// and the target check knows the folder from another version by its main
// file holding this update's version. A file of neither version is named
// with what it holds, and nothing is written.
TEST_F(TreeUpdate, AHalfUpdatedFolderIsCompletedAndAFileOfNeitherVersionIsRefused)
{
    struct Case {
        const char* what;
        std::vector<const char*> alreadyNew;
        const char* changedByHand;
        PatchUpdate::UpToDate verdict;
        bool removedAlready = false;
    };
    const Case cases[] = {
        {"the main file new, the libraries old", {"QNII.EXE"}, nullptr, PatchUpdate::UpToDate::Partly},
        {"the main file old, one library new", {"bin\\core.dll"}, nullptr, PatchUpdate::UpToDate::No},
        {"all new but a removal and the new file",
         {"QNII.EXE", "bin\\core.dll", "bin\\data.pak"}, nullptr, PatchUpdate::UpToDate::Partly},
        {"the new version with one library changed by hand",
         {"QNII.EXE", "bin\\core.dll", "bin\\data.pak"}, "bin\\core.dll", PatchUpdate::UpToDate::Partly},
        // The removals' folders gone already: they are not made again.
        {"all new but the new file, nothing left to remove",
         {"QNII.EXE", "bin\\core.dll", "bin\\data.pak"}, nullptr, PatchUpdate::UpToDate::Partly, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Install(product);
        for (const char* name : c.alreadyNew)
            WriteBytes((product / OnDisk(name)).string(), newTree.at(name));
        if (c.changedByHand)
            WriteBytes((product / OnDisk(c.changedByHand)).string(), Text("changed by hand"));
        if (c.removedAlready) {
            fs::remove_all(product / "plugins");
            fs::remove(product / OnDisk("bin\\old.dll"));
        }
        const Tree before = Read(product);

        PatchMemoryReader reader(package.data(), package.size());
        PatchUpdateObserver quiet;
        PatchUpdate update(reader, product.string(), quiet);
        ULONG crc = 0;
        const bool mainNew = std::find(c.alreadyNew.begin(), c.alreadyNew.end(), std::string("QNII.EXE"))
                             != c.alreadyNew.end();
        EXPECT_EQ(update.CheckTarget(crc), mainNew ? PatchTargetVerdict::Refused : PatchTargetVerdict::Accepted);
        ASSERT_TRUE(update.Check().sound);
        EXPECT_EQ(update.IsUpToDate(), c.verdict);
        const PatchUpdate::BaseCheck bases = update.CheckBases();
        if (c.changedByHand) {
            EXPECT_EQ(bases.verdict, PatchUpdate::BaseVerdict::Modified);
            EXPECT_EQ(bases.file, c.changedByHand);
            EXPECT_EQ(Summary(bases.foundSize, bases.foundCrc), Summary(Text("changed by hand")));
            EXPECT_EQ(update.Apply().failure, PatchFailure::Base);
            EXPECT_EQ(Read(product), before);
            continue;
        }
        EXPECT_EQ(bases.verdict, PatchUpdate::BaseVerdict::Sound);
        for (const PatchUpdate::PlannedEntry& entry : update.QueryPlan())
            EXPECT_EQ(entry.inPlace, std::find(c.alreadyNew.begin(), c.alreadyNew.end(), entry.name)
                                         != c.alreadyNew.end())
                << entry.name.Text();
        const PatchApplyResult result = update.Apply();
        ASSERT_EQ(result.end, PatchApplyEnd::Applied) << result.file << " " << result.fault;
        EXPECT_EQ(Read(product), WithUserFile(newTree));
    }
}

// Where an entry's record carries its content's CRC-32, the check does not
// expand it: the apply compares every file it stages with it. A record
// whose CRC-32 its content does not match (a package built wrongly but
// sealed) stops the update on that file, for a delta as for a file stored
// whole, with nothing changed.
TEST_F(TreeUpdate, AStagedFileThatIsNotWhatItsRecordSaysChangesNothing)
{
    // Where each entry's record starts.
    struct Offsets : PatchWalkVisitor {
        const char* OnEntry(const CHAR* name, const EntryRecord&, std::uint64_t offset) override
        {
            at[name] = offset;
            return nullptr;
        }
        void OnChunk(const ChunkHeader&) override {}
        std::map<std::string, std::uint64_t> at;
    } offsets;
    {
        PatchMemoryReader reader(package.data(), package.size());
        ASSERT_TRUE(CheckPackage(reader, PATCH_CHECK_STANDARD, &offsets).sound);
    }
    for (const char* entry : {"bin\\core.dll", "bin\\lang\\de\\ui.txt"}) {
        SCOPED_TRACE(entry);
        Install(product);
        const Tree before = Read(product);
        Bytes wrong = package;
        const std::size_t crcAt = static_cast<std::size_t>(offsets.at.at(entry)) + 4;
        wrong[crcAt] ^= 0x01;
        // Sealed again, as a writer would seal what it was given.
        for (int i = 0; i < 4; ++i)
            wrong[4 + i] = 0;
        const std::uint32_t sealed = Crc32Update(wrong.data(), static_cast<ULONG>(wrong.size()), 0);
        for (int i = 0; i < 4; ++i)
            wrong[4 + i] = static_cast<std::uint8_t>(sealed >> (8 * i));

        PatchMemoryReader reader(wrong.data(), wrong.size());
        PatchUpdateObserver quiet;
        PatchUpdate update(reader, product.string(), quiet);
        ASSERT_TRUE(update.Check().sound) << "the record's CRC-32 vouches for the content";
        const PatchApplyResult result = update.Apply();
        EXPECT_EQ(result.end, PatchApplyEnd::Failed);
        EXPECT_EQ(result.file, entry);
        EXPECT_EQ(result.error, PATCH_ERROR_CRC);
        EXPECT_EQ(Read(product), before);
    }
}

// Up to date means the attributes and write dates too: a file whose date
// or read-only attribute was changed after the update makes the folder
// partly updated, and the next run sets them, on a delta's file left as it
// is as on a file written whole.
TEST_F(TreeUpdate, AttributesAndDatesThatDifferAreSetByTheNextRun)
{
    ASSERT_EQ(Run(product).result.end, PatchApplyEnd::Applied);
    const fs::path delta = product / OnDisk("bin\\core.dll"), whole = product / OnDisk("bin\\lang\\de\\ui.txt");
    for (const fs::path& file : {delta, whole})
        fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(24 * 30));
    fs::permissions(delta, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    auto verdict = [this] {
        PatchMemoryReader reader(package.data(), package.size());
        PatchUpdateObserver quiet;
        PatchUpdate update(reader, product.string(), quiet);
        ULONG crc = 0;
        update.CheckTarget(crc);
        EXPECT_TRUE(update.Check().sound);
        return update.IsUpToDate();
    };
    EXPECT_EQ(verdict(), PatchUpdate::UpToDate::Partly);
    ASSERT_EQ(Run(product).result.end, PatchApplyEnd::Applied);
    EXPECT_EQ(verdict(), PatchUpdate::UpToDate::Yes);
    const auto seconds = [](const fs::path& file) {
        return std::chrono::floor<std::chrono::seconds>(fs::last_write_time(file).time_since_epoch()).count();
    };
    EXPECT_EQ(seconds(delta), seconds(NewPath("bin\\core.dll")));
    EXPECT_EQ(seconds(whole), seconds(NewPath("bin\\lang\\de\\ui.txt")));
    EXPECT_NE(fs::status(delta).permissions() & fs::perms::owner_write, fs::perms::none);
}

// A dry run asks every question the update asks and changes nothing: not
// a file, not a folder, no folder of its own made; an update interrupted
// earlier is told, not finished or undone.
TEST_F(TreeUpdate, ACheckAloneChangesNothingAndAnswersAsTheUpdateWould)
{
    struct Case {
        const char* what;
        std::function<void()> prepare;
        PatchRecoveryKind recovery;
        PatchApplyEnd end;
        PatchFailure failure;
    };
    const Case cases[] = {
        {"the old version", [] {}, PatchRecoveryKind::Nothing, PatchApplyEnd::Applied, PatchFailure::None},
        {"a changed base",
         [this] { WriteBytes((product / OnDisk("bin\\core.dll")).string(), Text("changed")); },
         PatchRecoveryKind::Nothing, PatchApplyEnd::Failed, PatchFailure::Base},
        {"an interrupted update",
         [this] {
             FaultyFileSystem crash;
             crash.CrashAt(12);
             Run(product, &crash);
         },
         PatchRecoveryKind::Needed, PatchApplyEnd::Failed, PatchFailure::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Install(product);
        c.prepare();
        const Tree before = Read(product);
        FaultyFileSystem counter;
        PatchMemoryReader reader(package.data(), package.size());
        PatchUpdateObserver quiet;
        PatchUpdate update(reader, product.string(), quiet, &counter);
        EXPECT_EQ(update.Inspect().kind, c.recovery);
        if (c.recovery == PatchRecoveryKind::Nothing) {
            ASSERT_TRUE(update.Check().sound);
            const PatchApplyResult result = update.CheckApply();
            EXPECT_EQ(result.end, c.end);
            EXPECT_EQ(result.failure, c.failure);
        }
        EXPECT_EQ(counter.Changes(), 0);
        EXPECT_EQ(Read(product), before);
    }
}

// What stands in the way of a folder, or of a removal, stops the update
// before anything is written.
TEST_F(TreeUpdate, AFileWhereAFolderMustBeChangesNothing)
{
    const char* const blockers[] = {"bin\\lang", "bin\\old.dll/"};
    for (const char* blocker : blockers) {
        SCOPED_TRACE(blocker);
        Install(product);
        const std::string path = blocker;
        if (path.back() == '/') {
            fs::remove(product / OnDisk(path.substr(0, path.size() - 1)));
            fs::create_directories(product / OnDisk(path.substr(0, path.size() - 1)));
        } else {
            WriteBytes((product / OnDisk(path)).string(), Text("a file, not a folder"));
        }
        const Tree before = Read(product);
        const Outcome outcome = Run(product);
        EXPECT_EQ(outcome.result.end, PatchApplyEnd::Failed);
        EXPECT_EQ(outcome.result.failure, PatchFailure::File);
        EXPECT_EQ(Read(product), before);
    }
}

// Reads of bin\core.dll fail past its first 1000 bytes with an I/O
// error: the base the check measured cannot be read while it decodes.
class FailingBaseFileSystem : public PatchFileSystem {
public:
    PatchStatus Read(const BCL_HeldFile& file, std::uint64_t offset, void* into, std::uint32_t length,
                     std::uint32_t& got) override
    {
        const std::string base = "core.dll";
        const std::string& path = file.Path();
        const bool isBase = path.size() >= base.size() && path.compare(path.size() - base.size(), base.size(), base) == 0;
        if (isBase && reading && offset + length > 1000)
            return PatchStatus(1117, PatchOp::Read, path);
        return PatchFileSystem::Read(file, offset, into, length, got);
    }
    bool reading = false; // once the check has measured the base
};

// A base read that fails while its chunks decode, on one thread or on
// several, fails the update on that file with the system's error; nothing
// is changed.
TEST_F(TreeUpdate, ABaseThatCannotBeReadWhileItDecodesChangesNothing)
{
    for (unsigned workers : {0u, 3u}) {
        SCOPED_TRACE(workers);
        Install(product);
        const Tree before = Read(product);
        FailingBaseFileSystem failing;
        PatchMemoryReader reader(package.data(), package.size());
        PatchUpdateObserver quiet;
        PatchUpdate update(reader, product.string(), quiet, &failing);
        update.SetWorkers(workers);
        ASSERT_TRUE(update.Check().sound);
        ASSERT_EQ(update.CheckBases().verdict, PatchUpdate::BaseVerdict::Sound);
        failing.reading = true;
        const PatchApplyResult result = update.Apply();
        EXPECT_EQ(result.end, PatchApplyEnd::Failed);
        EXPECT_EQ(result.failure, PatchFailure::File);
        EXPECT_EQ(result.file, "bin\\core.dll");
        EXPECT_EQ(result.error, 1117u) << result.status.path; // the read failed, not the result
        EXPECT_EQ(Read(product), before);
    }
}

// The folders the update could not remove, which it names.
class FoldersLeft : public PatchUpdateObserver {
public:
    void OnWarning(PatchWarning what, const std::string& name, ULONG) override
    {
        if (what == PatchWarning::FolderLeft)
            folders.push_back(name);
    }
    std::vector<std::string> folders;
};

// A folder the removals leave empty that another program holds (its
// current folder) stays, without a warning: the update is whole; one that
// cannot be removed for another reason stays too, named.
TEST_F(TreeUpdate, AFolderThatCannotBeRemovedStaysAndTheUpdateStands)
{
    for (const ULONG error : {PATCH_ERROR_SHARING_VIOLATION, ULONG(1117)}) {
        SCOPED_TRACE(error);
        Install(product);
        FaultyFileSystem holder;
        holder.FailAt(FaultyFileSystem::REMOVE_FOLDER, 1, error);
        FoldersLeft left;
        ASSERT_EQ(Run(product, &holder, 0, &left).result.end, PatchApplyEnd::Applied);
        Tree expected = WithUserFile(newTree);
        expected["plugins/"] = Summary({});
        expected["plugins\\spell/"] = Summary({});
        EXPECT_EQ(Read(product), expected);
        EXPECT_EQ(left.folders, error == PATCH_ERROR_SHARING_VIOLATION ? std::vector<std::string>{}
                                                                       : std::vector<std::string>{"plugins\\spell"});
    }
}

// Packages of either delta stream apply, on one thread and on several: the
// first stream's, as older packages carry it, and stream 2's, whose runs
// come in pieces.
TEST_F(TreeUpdate, DeltasOfBothStreamsApply)
{
    const Bytes& data = oldTree.at("bin\\data.pak");
    for (std::uint8_t method : {METHOD_DELTA, METHOD_DELTA2}) {
        PackageImage image;
        AddDeltaEntry(image, "bin\\data.pak", data, newTree.at("bin\\data.pak"), method);
        AddDeltaEntry(image, "QNII.EXE", oldTree.at("QNII.EXE"), newTree.at("QNII.EXE"), method).Seal();
        package = image.bytes;
        for (unsigned workers : {0u, 3u}) {
            SCOPED_TRACE(std::to_string(method) + " on " + std::to_string(workers) + " workers");
            Install(product);
            const Outcome outcome = Run(product, nullptr, workers);
            ASSERT_EQ(outcome.result.end, PatchApplyEnd::Applied) << outcome.result.fault;
            Tree expected = WithUserFile(oldTree);
            expected["bin\\data.pak"] = Summary(newTree.at("bin\\data.pak"));
            expected["QNII.EXE"] = Summary(newTree.at("QNII.EXE"));
            EXPECT_EQ(Read(product), expected);
        }
    }
}

// More files than the update holds at once (PATCH_HELD_FILES): those
// beyond are let go of and taken again, checked, where the commit or its
// undo moves them. A failure at the very last move still puts every old
// file back, and a clean run replaces every one.
TEST(ManyFiles, BeyondTheFilesHeldAtOnceTheUpdateIsStillWholeOrNothing)
{
    ScratchDir scratch;
    const std::size_t count = PATCH_HELD_FILES + 40;
    Files before, after;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = "data\\" + std::to_string(i) + ".txt";
        before[name] = Text("old " + std::to_string(i));
        after[name] = Text("new " + std::to_string(i));
    }
    Write(scratch.path / "new", after);
    const std::string pkg = scratch.File("many.pkg");
    {
        PatchWriter writer(pkg.c_str());
        for (const auto& [name, bytes] : after)
            ASSERT_TRUE(writer.AddFileAs((scratch.path / "new" / OnDisk(name)).string().c_str(), name.c_str()));
    }
    const Bytes package = ReadBytes(pkg);
    const fs::path product = scratch.path / "product";
    const auto run = [&](PatchFileSystem* fileSystem) {
        PatchMemoryReader reader(package.data(), package.size());
        PatchUpdateObserver quiet;
        PatchUpdate update(reader, product.string(), quiet, fileSystem);
        EXPECT_TRUE(update.Check().sound);
        return update.Apply();
    };
    Tree oldState, newState;
    for (const auto& [name, bytes] : before)
        oldState[name] = Summary(bytes);
    oldState["data/"] = Summary({});
    for (const auto& [name, bytes] : after)
        newState[name] = Summary(bytes);
    newState["data/"] = Summary({});

    Write(product, before);
    FaultyFileSystem counter;
    const PatchApplyResult clean = run(&counter);
    ASSERT_EQ(clean.end, PatchApplyEnd::Applied) << clean.file << " " << clean.error << " " << clean.fault;
    EXPECT_EQ(Read(product), newState);

    fs::remove_all(product);
    Write(product, before);
    FaultyFileSystem faulty;
    faulty.FailAt(FaultyFileSystem::MOVE, counter.Count(FaultyFileSystem::MOVE), 1117);
    const PatchApplyResult failed = run(&faulty);
    ASSERT_TRUE(faulty.Tripped());
    EXPECT_EQ(failed.end, PatchApplyEnd::Failed) << failed.undoFile << " " << failed.undoError;
    EXPECT_EQ(Read(product), oldState);

    ASSERT_EQ(run(nullptr).end, PatchApplyEnd::Applied);
    EXPECT_EQ(Read(product), newState);
}

} // namespace
