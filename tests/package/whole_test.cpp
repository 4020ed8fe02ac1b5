// One update, all or nothing, on every product the tests install: whatever
// call of it fails, and wherever a crash stops it, the folder is left
// exactly as it was or new, and the next run leaves it new with nothing of
// the update left. Two drivers, each run over one table of fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "faultfs.h"
#include "patchapply.h"
#include "patchmem.h"
#include "patchname.h"
#include "products.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

using FaultyOp = FaultyFileSystem::Op;

// The error each operation fails with, as a system gives it: a denied
// access, a full disk, an I/O error (1117). The restart's scheduling and
// the reads fail with an I/O error too.
const std::pair<FaultyOp, ULONG> ERROR_OF[] = {
    {FaultyFileSystem::OPEN, PATCH_ERROR_ACCESS_DENIED},        {FaultyFileSystem::WRITE, PATCH_ERROR_DISK_FULL},
    {FaultyFileSystem::FLUSH, 1117},                            {FaultyFileSystem::CLOSE, PATCH_ERROR_DISK_FULL},
    {FaultyFileSystem::MOVE, PATCH_ERROR_ACCESS_DENIED},        {FaultyFileSystem::REMOVE, PATCH_ERROR_ACCESS_DENIED},
    {FaultyFileSystem::SYNC, 1117},                             {FaultyFileSystem::PARK, 1117},
    {FaultyFileSystem::SET_INFO, PATCH_ERROR_ACCESS_DENIED},    {FaultyFileSystem::INHERIT, PATCH_ERROR_ACCESS_DENIED},
    {FaultyFileSystem::MAKE_FOLDER, PATCH_ERROR_ACCESS_DENIED}, {FaultyFileSystem::REMOVE_FOLDER, PATCH_ERROR_ACCESS_DENIED},
    {FaultyFileSystem::OPEN_FOLDER, 1117},                      {FaultyFileSystem::LOOK, 1117},
    {FaultyFileSystem::LIST, 1117},                             {FaultyFileSystem::TRUST, PATCH_ERROR_ACCESS_DENIED},
    {FaultyFileSystem::FREE_SPACE, 1117},
};
const ULONG OTHER_ERROR = 1117;

FaultyFileSystem::Errors Errors()
{
    FaultyFileSystem::Errors errors{};
    for (const auto& [op, error] : ERROR_OF)
        errors[op] = error;
    return errors;
}

ULONG ErrorOf(int op)
{
    const FaultyFileSystem::Errors errors = Errors();
    return op < FaultyFileSystem::OPS && errors[op] ? errors[op] : OTHER_ERROR;
}

std::vector<int> OperationsWithAnErrorOfTheirOwn()
{
    std::vector<int> ops;
    for (const auto& [op, error] : ERROR_OF)
        ops.push_back(op);
    return ops;
}

struct Fixture {
    const char* name;
    bool tree;         // the tree product, else the flat one
    bool mainFileHeld; // QNII.EXE held by another program throughout: it waits for the restart
    int moreCallsThan; // a clean update makes more calls than this
    std::vector<int> reached; // operations a clean update makes, each at least once
};

void PrintTo(const Fixture& fixture, std::ostream* out)
{
    *out << fixture.name;
}

const Fixture FIXTURES[] = {
    {"flat", false, false, 30, OperationsWithAnErrorOfTheirOwn()},
    {"tree", true, false, 20, {FaultyFileSystem::MAKE_FOLDER, FaultyFileSystem::REMOVE_FOLDER, FaultyFileSystem::READ}},
    {"in_use", false, true, 30, {FaultyFileSystem::REPLACE_AT_RESTART}},
};

class Whole : public testing::TestWithParam<Fixture> {
protected:
    void SetUp() override
    {
        if (GetParam().tree)
            made = std::make_unique<TreeProduct>(scratch.path);
        else
            made = std::make_unique<FlatProduct>(scratch.path);
        Install();
        oldState = Snapshot(product);
        oldContents = Summaries(Contents(oldState));
        newContents = Summaries(made->newFiles);
        applied = newContents;
        if (GetParam().mainFileHeld)
            applied["QNII.EXE"] = oldContents.at("QNII.EXE");
    }

    void Install() { made->Install(product); }

    // The file system of one update: the main file held throughout, with
    // the restart's scheduling, for a fixture that wants it.
    std::unique_ptr<FaultyFileSystem> FileSystem() const
    {
        auto fileSystem = std::make_unique<FaultyFileSystem>();
        if (GetParam().mainFileHeld) {
            fileSystem->HoldFor("QNII.EXE", 1000);
            fileSystem->restartScheduling = true;
        }
        return fileSystem;
    }

    UpdateRun Run(PatchFileSystem* fileSystem = nullptr, PatchUpdateObserver* watcher = nullptr)
    {
        return RunUpdate(made->package, product, fileSystem, 0, watcher);
    }

    // The folder's contents, without what is left of the update.
    Tree ProductNow() const { return Summaries(ProductContents(Snapshot(product))); }
    // The folder's contents, all.
    Tree Now() const { return Summaries(Contents(Snapshot(product))); }
    bool JournalKept() const { return fs::exists(product / UPDATE_FOLDER_NAME / JOURNAL_NAME); }

    ScratchDir scratch;
    fs::path product = scratch.path / "product";
    std::unique_ptr<Product> made;
    FolderState oldState;
    Tree oldContents, newContents;
    // What an applied update leaves: every file new, but one in use.
    Tree applied;
};

using Warnings = std::vector<std::pair<PatchWarning, std::string>>;

// `contents` with the folders the update could not remove, which it named,
// and the folders that hold them (they stay for not being empty).
Tree WithFoldersLeft(Tree contents, const Warnings& warnings)
{
    for (const auto& [what, name] : warnings) {
        if (what != PatchWarning::FolderLeft)
            continue;
        std::string folder = name;
        for (std::size_t cut = folder.size(); cut != std::string::npos; cut = folder.rfind('\\')) {
            folder.resize(cut);
            contents[folder + "/"] = Summary({});
        }
    }
    return contents;
}

// The operation whose failure a warning tells of (ANY: the update's own
// folder, which any call on it may leave).
int CauseOf(PatchWarning what)
{
    switch (what) {
    case PatchWarning::InfoNotSet: return FaultyFileSystem::SET_INFO;
    case PatchWarning::FolderLeft: return FaultyFileSystem::REMOVE_FOLDER;
    case PatchWarning::OldCopyLeft:
    case PatchWarning::OldCopyAtRestart: return FaultyFileSystem::REMOVE;
    case PatchWarning::JournalLeft: break;
    }
    return FaultyFileSystem::ANY;
}

// What the failure of one call of `op` may be told of. Attributes and
// dates that cannot be set are told, not a failure; so is a folder that
// cannot be removed: one the removals left empty, or the update's own.
void ExpectWarningsOf(int op, const PatchApplyResult& result, const Warnings& warnings)
{
    if (op == FaultyFileSystem::SET_INFO || op == FaultyFileSystem::REMOVE_FOLDER) {
        EXPECT_EQ(result.end, PatchApplyEnd::Applied);
        ASSERT_EQ(warnings.size(), 1u);
        if (op == FaultyFileSystem::SET_INFO)
            EXPECT_EQ(warnings[0].first, PatchWarning::InfoNotSet);
        else
            EXPECT_TRUE(warnings[0].first == PatchWarning::FolderLeft
                        || warnings[0].first == PatchWarning::JournalLeft);
    }
    // A failed update warns of nothing; one failure, of one thing at most,
    // and of the update's own folder that it leaves (an old copy left in it).
    EXPECT_TRUE(result.end == PatchApplyEnd::Applied || warnings.empty());
    const auto isJournalLeft = [](const auto& warning) { return warning.first == PatchWarning::JournalLeft; };
    const auto journalLeft = static_cast<std::size_t>(std::count_if(warnings.begin(), warnings.end(), isJournalLeft));
    EXPECT_LE(journalLeft, 1u);
    EXPECT_LE(warnings.size() - journalLeft, 1u);
    for (const auto& [what, name] : warnings)
        EXPECT_TRUE(CauseOf(what) == FaultyFileSystem::ANY || CauseOf(what) == op)
            << "warning " << static_cast<int>(what) << " of " << name;
}

// Every call of the update is made to fail in turn, with the error its
// operation gives. A failure before the commit's end leaves the folder
// exactly as it was; one after it (an old copy, a folder or the journal that
// cannot be removed) leaves every file new, but the one in use, which waits
// for the restart with its record kept, and what is left of the update to
// the next run. After the restart the next run leaves every file new and
// nothing of the update; a folder the removals left empty that could not
// be removed stays, empty and named.
TEST_P(Whole, EveryFailingCallLeavesTheFolderOldOrNewAndTheNextRunFinishes)
{
    const Fixture& fixture = GetParam();
    const auto counter = FileSystem();
    ASSERT_EQ(Run(counter.get()).result.end, PatchApplyEnd::Applied);
    const int calls = counter->Count(FaultyFileSystem::ANY);
    ASSERT_GT(calls, fixture.moreCallsThan);
    for (int op : fixture.reached)
        EXPECT_GT(counter->Count(op), 0) << FaultyFileSystem::NameOf(op);
    const FaultyFileSystem::Errors errors = Errors();
    int unchanged = 0;
    for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE("call #" + std::to_string(n));
        Install();
        const auto faulty = FileSystem();
        faulty->FailAt(FaultyFileSystem::ANY, n, OTHER_ERROR, errors);
        CountingObserver observer;
        const PatchApplyResult result = Run(faulty.get(), &observer).result;
        ASSERT_TRUE(faulty->Tripped());
        SCOPED_TRACE(FaultyFileSystem::NameOf(faulty->TrippedOp()));
        ExpectWarningsOf(faulty->TrippedOp(), result, observer.warnings);
        if (result.end == PatchApplyEnd::Failed) {
            ++unchanged;
            EXPECT_EQ(Snapshot(product), oldState);
            // With the error of the call that failed.
            EXPECT_EQ(result.error, ErrorOf(faulty->TrippedOp()));
        } else {
            ASSERT_EQ(result.end, PatchApplyEnd::Applied) << result.undoFile;
            EXPECT_EQ(ProductNow(), WithFoldersLeft(applied, observer.warnings));
            for (const std::string& left : Leftovers(product))
                EXPECT_EQ(left, UPDATE_FOLDER_NAME);
            EXPECT_EQ(result.restartNeeded, fixture.mainFileHeld);
            if (fixture.mainFileHeld) {
                EXPECT_TRUE(JournalKept()) << "the record of what waits";
                EXPECT_EQ(std::count(faulty->scheduled.begin(), faulty->scheduled.end(), "replace QNII.EXE"), 1);
                // Until the restart, the next run finds the update waiting
                // for it and changes nothing: the folder is up to date once
                // restarted, or (a file in place without its attributes)
                // the apply is refused for what waits.
                const bool infoNotSetInPlace =
                    std::any_of(observer.warnings.begin(), observer.warnings.end(), [](const auto& warning) {
                        return warning.first == PatchWarning::InfoNotSet && warning.second != "QNII.EXE";
                    });
                faulty->Revive();
                const UpdateRun waiting = Run(faulty.get());
                EXPECT_EQ(waiting.recovery.pending, 1u);
                if (infoNotSetInPlace)
                    EXPECT_EQ(waiting.result.failure, PatchFailure::Pending);
                else
                    EXPECT_EQ(waiting.upToDate, PatchUpdate::UpToDate::AfterRestart);
                EXPECT_EQ(ProductNow(), applied);
                EXPECT_TRUE(JournalKept());
            }
        }
        faulty->Revive();
        faulty->Restart();
        const UpdateRun next = Run(faulty.get());
        EXPECT_NE(next.recovery.kind, PatchRecoveryKind::Failed) << next.recovery.file << ": " << next.recovery.error;
        EXPECT_EQ(next.result.end, PatchApplyEnd::Applied) << next.result.file << " " << next.result.error;
        EXPECT_EQ(Now(), WithFoldersLeft(newContents, observer.warnings));
        EXPECT_TRUE(Leftovers(product).empty());
    }
    EXPECT_GT(unchanged, 0);
    EXPECT_GT(calls - unchanged, 0);
    std::printf("%s: %d calls failed in turn: %d updates failed with the folder unchanged, %d were applied\n",
                fixture.name, calls, unchanged, calls - unchanged);
}

// A crash may stop the update before any of its changes: the folder as it
// stands at each of those moments, given to the next run, ends old after
// its recovery, or new once the commit had put every file in place (the
// one in use then waits for the restart, its record kept); after the
// restart, the next run leaves it new with nothing of the update left.
// With a file in use, the machine may also restart before that run (a
// power cut): what the restart replaces cannot be taken back, so the
// journal says to finish from before the first replacement is scheduled,
// and the folder is old, or new but for what still waits, or new.
TEST_P(Whole, ACrashAtAnyMomentIsUndoneOrFinishedByTheNextRun)
{
    const Fixture& fixture = GetParam();
    const auto counter = FileSystem();
    ASSERT_EQ(Run(counter.get()).result.end, PatchApplyEnd::Applied);
    const int moments = counter->Changes();
    ASSERT_GT(moments, 20);
    int undone = 0, replacedFirst = 0;
    for (const bool restartFirst : {false, true}) {
        if (restartFirst && !fixture.mainFileHeld)
            continue;
        for (int moment = 1; moment <= moments; ++moment) {
            SCOPED_TRACE("crash before change #" + std::to_string(moment) + (restartFirst ? ", restart" : ""));
            Install();
            const auto crash = FileSystem();
            crash->CrashAt(moment);
            Run(crash.get());
            crash->Revive();
            if (restartFirst)
                crash->Restart();
            {
                PatchMemoryReader reader(made->package.data(), made->package.size());
                CountingObserver observer;
                PatchUpdate update(reader, product.string(), observer, crash.get());
                const PatchRecovery recovery = update.Recover();
                EXPECT_NE(recovery.kind, PatchRecoveryKind::Failed) << recovery.file << ": " << recovery.error;
                EXPECT_TRUE(recovery.unknownStaging.empty());
                const Tree now = ProductNow();
                if (now == oldContents) {
                    undone += restartFirst ? 0 : 1;
                    EXPECT_TRUE(Leftovers(product).empty());
                } else if (restartFirst && now == newContents) {
                    ++replacedFirst;
                    EXPECT_EQ(recovery.pending, 0u);
                    EXPECT_TRUE(Leftovers(product).empty());
                } else {
                    EXPECT_EQ(now, applied);
                    EXPECT_EQ(recovery.pending, fixture.mainFileHeld ? 1u : 0u);
                    EXPECT_EQ(JournalKept(), fixture.mainFileHeld);
                    EXPECT_EQ(Leftovers(product).size(), fixture.mainFileHeld ? 1u : 0u);
                }
            }
            crash->Restart();
            const UpdateRun next = Run(crash.get());
            EXPECT_EQ(next.result.end, PatchApplyEnd::Applied) << next.result.file << " " << next.result.error;
            EXPECT_EQ(Now(), newContents);
            EXPECT_TRUE(Leftovers(product).empty());
        }
    }
    EXPECT_GT(undone, 0);
    EXPECT_LT(undone, moments);
    if (fixture.mainFileHeld) {
        EXPECT_GT(replacedFirst, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Products, Whole, testing::ValuesIn(FIXTURES),
                         [](const testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

} // namespace
