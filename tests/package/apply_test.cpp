// One update, all or nothing: the apply of a whole package either leaves
// every file of the folder new, or exactly as it was (names, bytes,
// attributes, dates), with nothing of its own left behind, whatever call of
// it fails and wherever a crash interrupts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "bclfile.h"
#include "dates.h"
#include "faultfs.h"
#include "patchapply.h"
#include "patchname.h"
#include "patchmem.h"
#include "patchspan.h"
#include "patchwrt.h"
#include "pkgimage.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Removes a file or a folder with all in it, read-only files too (which
// Windows will not remove as they are).
void RemoveTree(const fs::path& path)
{
    std::error_code ignored;
    if (fs::is_directory(path, ignored))
        for (const auto& entry : fs::recursive_directory_iterator(path, ignored))
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ignored);
    fs::remove_all(path);
}

// What a folder holds: each name's bytes, attribute word and last-write date.
struct FileState {
    Bytes bytes;
    ULONG attrs = 0;
    std::string written;
    bool operator==(const FileState&) const = default;
};

void PrintTo(const FileState& file, std::ostream* out)
{
    *out << file.bytes.size() << " bytes, attributes " << file.attrs;
}
using FolderState = std::map<std::string, FileState>;

std::string PackedText(const BCL_DateTime& date)
{
    unsigned char packed[8];
    date.QueryPacked(packed);
    return std::string(reinterpret_cast<const char*>(packed), sizeof packed);
}

FolderState Snapshot(const fs::path& folder)
{
    FolderState state;
    for (const std::string& name : FolderNames(folder)) {
        const std::string path = (folder / name).string();
        if (fs::is_directory(path)) {
            state[name] = {Text("(a folder)"), 0, ""};
            continue;
        }
        BCL_FileInfo info(path.c_str());
        state[name] = {ReadBytes(path), info.QueryAttrs() & (BATTR_READONLY | BATTR_HIDDEN | BATTR_SYSTEM),
                       PackedText(info.QueryDate(BFILEDATE_WRITE))};
    }
    return state;
}

// The names and bytes alone: what tells an old folder from a new one.
std::map<std::string, Bytes> Contents(const FolderState& state)
{
    std::map<std::string, Bytes> contents;
    for (const auto& [name, file] : state)
        contents[name] = file.bytes;
    return contents;
}

void SetDated(const std::string& path, const Bytes& bytes, const BCL_DateTime& written, ULONG attrs = BATTR_ARCHIVE)
{
    WriteBytes(path, bytes);
    BCL_FileInfo info(path.c_str());
    info.SetAttrs(attrs);
    info.SetDate(const_cast<BCL_DateTime&>(written), BFILEDATE_WRITE);
    ASSERT_TRUE(info.Write()) << path;
}

class CountingObserver : public PatchUpdateObserver {
public:
    void OnStaging(const std::string& name) override { staging.push_back(name); }
    void OnStaged(std::uint32_t plainBytes) override { bytes += plainBytes; }
    void OnInPlace(const std::string& name, bool atRestart) override { inPlace.emplace_back(name, atRestart); }
    void OnWarning(PatchWarning what, const std::string& name, ULONG) override { warnings.emplace_back(what, name); }
    bool StopRequested() override { return stopAfter >= 0 && static_cast<int>(staging.size()) > stopAfter; }

    std::vector<std::string> staging;
    std::uint64_t bytes = 0;
    std::vector<std::pair<std::string, bool>> inPlace;
    std::vector<std::pair<PatchWarning, std::string>> warnings;
    int stopAfter = -1;
};

// A product of version 1 and the package that takes it to version 2: two
// files replaced (one read-only), one new of several chunks, one empty, one
// file the update does not know (it stays).
class Apply : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(sources);
        SetDated((sources / "QNII.EXE").string(), Text("program 2"), Date(2026, 2, 1, 10, 0, 0));
        SetDated((sources / "README.TXT").string(), Text("read me, version 2"), Date(2026, 2, 1, 10, 0, 2),
                 BATTR_ARCHIVE | BATTR_READONLY);
        SetDated((sources / "QNII.DIC").string(), RandomBytes(3 * CHUNK_SIZE + 77, 5, 40), Date(2026, 2, 1, 10, 0, 4));
        SetDated((sources / "EMPTY.DAT").string(), {}, Date(2026, 2, 1, 10, 0, 6));
        {
            PatchWriter writer(scratch.File("p.pkg").c_str());
            writer.SetTargetName("QNII.EXE");
            writer.AddChecksum(Crc(Text("program 1")));
            for (const char* name : {"QNII.DIC", "QNII.EXE", "README.TXT", "EMPTY.DAT"})
                EXPECT_TRUE(writer.AddFile((sources / name).string().c_str())) << name;
        }
        package = ReadBytes(scratch.File("p.pkg"));
        newFiles = {{"QNII.EXE", Text("program 2")},
                    {"README.TXT", Text("read me, version 2")},
                    {"QNII.DIC", ReadBytes((sources / "QNII.DIC").string())},
                    {"EMPTY.DAT", {}},
                    {"USER.CFG", Text("the user's settings")}};
        Install();
        oldState = Snapshot(product);
    }

    static ULONG Crc(const Bytes& bytes)
    {
        return Crc32Update(bytes.data(), static_cast<ULONG>(bytes.size()), 0);
    }

    // Version 1, afresh.
    void Install(const fs::path& folder)
    {
        RemoveTree(folder);
        fs::create_directories(folder);
        SetDated((folder / "QNII.EXE").string(), Text("program 1"), Date(2025, 1, 1, 8, 0, 0));
        SetDated((folder / "README.TXT").string(), Text("read me"), Date(2025, 1, 1, 8, 0, 2),
                 BATTR_ARCHIVE | BATTR_READONLY);
        SetDated((folder / "USER.CFG").string(), Text("the user's settings"), Date(2025, 6, 1, 9, 0, 0));
    }
    void Install() { Install(product); }

    struct Outcome {
        PatchRecovery recovery;
        PatchApplyResult result;
    };

    // Recovers, checks and applies as the callers do.
    Outcome Run(PatchFileSystem* fileSystem = nullptr, unsigned workers = 0, const fs::path* folder = nullptr,
                PatchUpdateObserver* watcher = nullptr)
    {
        PatchMemoryReader reader(package.data(), package.size());
        CountingObserver own;
        PatchUpdate update(reader, (folder ? *folder : product).string(), watcher ? *watcher : own, fileSystem);
        update.SetWorkers(workers);
        Outcome outcome;
        outcome.recovery = update.Recover();
        EXPECT_TRUE(update.Check().sound);
        outcome.result = update.Apply();
        return outcome;
    }

    bool IsNew(const fs::path& folder) { return Contents(Snapshot(folder)) == newFiles; }

    // Nothing of the update: neither its own folder nor a name it keeps.
    static std::vector<std::string> Leftovers(const fs::path& folder)
    {
        std::vector<std::string> left;
        for (const std::string& name : FolderNames(folder))
            if (IsReservedName(name.c_str()))
                left.push_back(name);
        return left;
    }

    ScratchDir scratch;
    fs::path product = scratch.path / "product";
    fs::path sources = scratch.path / "sources";
    Bytes package;
    std::map<std::string, Bytes> newFiles;
    FolderState oldState;
};

TEST_F(Apply, PutsEveryFileInPlaceWithItsAttributesAndDates)
{
    for (unsigned workers : {0u, 3u}) {
        Install();
        CountingObserver observer;
        const Outcome outcome = Run(nullptr, workers, nullptr, &observer);
        ASSERT_EQ(outcome.result.end, PatchApplyEnd::Applied) << outcome.result.file << " " << outcome.result.error;
        EXPECT_EQ(outcome.recovery.kind, PatchRecoveryKind::Nothing);
        EXPECT_FALSE(outcome.result.restartNeeded);
        EXPECT_TRUE(IsNew(product)) << "workers " << workers;
        EXPECT_TRUE(Leftovers(product).empty());
        const FolderState state = Snapshot(product);
        EXPECT_EQ(state.at("README.TXT").attrs, static_cast<ULONG>(BATTR_READONLY));
        EXPECT_EQ(state.at("QNII.DIC").written, PackedText(Date(2026, 2, 1, 10, 0, 4)));
        EXPECT_EQ(state.at("USER.CFG"), oldState.at("USER.CFG"));
        EXPECT_EQ(observer.staging, (std::vector<std::string>{"QNII.DIC", "QNII.EXE", "README.TXT", "EMPTY.DAT"}));
        EXPECT_EQ(observer.bytes, 3 * CHUNK_SIZE + 77 + 9 + 18);
        EXPECT_EQ(observer.inPlace.size(), 4u);
        EXPECT_TRUE(observer.warnings.empty());
    }
}

TEST_F(Apply, TheSameUpdateAgainFindsTheFolderUpToDate)
{
    auto verdict = [this](PatchUpdate::UpToDate& upToDate) {
        PatchMemoryReader reader(package.data(), package.size());
        CountingObserver observer;
        PatchUpdate update(reader, product.string(), observer);
        ULONG crc = 0;
        const PatchTargetVerdict target = update.CheckTarget(crc);
        EXPECT_TRUE(update.Check().sound);
        upToDate = update.IsUpToDate();
        return target;
    };
    PatchUpdate::UpToDate upToDate{};
    EXPECT_EQ(verdict(upToDate), PatchTargetVerdict::Accepted);
    EXPECT_EQ(upToDate, PatchUpdate::UpToDate::No);
    ASSERT_EQ(Run().result.end, PatchApplyEnd::Applied);
    EXPECT_EQ(verdict(upToDate), PatchTargetVerdict::Refused);
    EXPECT_EQ(upToDate, PatchUpdate::UpToDate::Yes);

    // One file changed since: no longer up to date, but the main file
    // tells that the folder holds this update's version, partly.
    WriteBytes((product / "QNII.DIC").string(), Text("changed"));
    verdict(upToDate);
    EXPECT_EQ(upToDate, PatchUpdate::UpToDate::Partly);
    // A file under a staging name proves nothing: only what an update
    // scheduled and recorded waits for the restart.
    WriteBytes((product / "USE1234.NEW").string(), newFiles.at("QNII.DIC"));
    verdict(upToDate);
    EXPECT_EQ(upToDate, PatchUpdate::UpToDate::Partly);
    fs::remove(product / "USE1234.NEW");
    ASSERT_EQ(Run().result.end, PatchApplyEnd::Applied);
    EXPECT_TRUE(IsNew(product));

    // A main file of neither version: another version.
    WriteBytes((product / "QNII.EXE").string(), Text("program 3"));
    EXPECT_EQ(verdict(upToDate), PatchTargetVerdict::Refused);
    EXPECT_EQ(upToDate, PatchUpdate::UpToDate::No);
}

// Every call that changes the folder is made to fail in turn. A failure
// before the commit's end leaves the folder exactly as it was; one after it
// (an old copy or the journal that cannot be removed) leaves every file new
// and what is left of the update to the next run. Either way the next run
// brings the folder to the new version with nothing left over.
TEST_F(Apply, EveryFailingCallLeavesTheFolderOldOrNewAndTheNextRunFinishes)
{
    struct Kind {
        int op;
        ULONG error;
    };
    const Kind kinds[] = {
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
    FaultyFileSystem counter;
    ASSERT_EQ(Run(&counter).result.end, PatchApplyEnd::Applied);
    int trials = 0, unchanged = 0;
    for (const Kind& kind : kinds) {
        const int calls = counter.Count(kind.op);
        EXPECT_GT(calls, 0) << FaultyFileSystem::NameOf(kind.op);
        for (int n = 1; n <= calls; ++n) {
            SCOPED_TRACE(std::string(FaultyFileSystem::NameOf(kind.op)) + " #" + std::to_string(n));
            Install();
            FaultyFileSystem faulty;
            faulty.FailAt(kind.op, n, kind.error);
            CountingObserver observer;
            const PatchApplyResult result = Run(&faulty, 0, nullptr, &observer).result;
            ASSERT_TRUE(faulty.Tripped());
            ++trials;
            // Attributes and dates that cannot be set are told, not a failure.
            if (kind.op == FaultyFileSystem::SET_INFO) {
                EXPECT_EQ(result.end, PatchApplyEnd::Applied);
                ASSERT_EQ(observer.warnings.size(), 1u);
                EXPECT_EQ(observer.warnings[0].first, PatchWarning::InfoNotSet);
            }
            // So is a folder that cannot be removed: one the removals left
            // empty, or the update's own.
            if (kind.op == FaultyFileSystem::REMOVE_FOLDER) {
                EXPECT_EQ(result.end, PatchApplyEnd::Applied);
                ASSERT_EQ(observer.warnings.size(), 1u);
                EXPECT_TRUE(observer.warnings[0].first == PatchWarning::FolderLeft
                            || observer.warnings[0].first == PatchWarning::JournalLeft);
            }
            if (result.end == PatchApplyEnd::Failed) {
                ++unchanged;
                EXPECT_EQ(Snapshot(product), oldState);
                EXPECT_NE(result.error, 0u);
            } else {
                ASSERT_EQ(result.end, PatchApplyEnd::Applied) << result.undoFile;
                // Every file new; at most the update's own folder is left.
                auto contents = Contents(Snapshot(product));
                contents.erase(UPDATE_FOLDER_NAME);
                EXPECT_EQ(contents, newFiles);
            }
            const Outcome next = Run();
            EXPECT_NE(next.recovery.kind, PatchRecoveryKind::Failed);
            // Applied again, or (with the old copy the first run left) the
            // same: the result is the new version alone.
            EXPECT_EQ(next.result.end, PatchApplyEnd::Applied);
            EXPECT_TRUE(IsNew(product));
            EXPECT_TRUE(Leftovers(product).empty());
        }
    }
    EXPECT_GT(trials, 30);
    std::printf("%d calls failed in turn: %d updates failed with the folder unchanged, %d were applied\n", trials,
                unchanged, trials - unchanged);
}

// A crash may stop the update between any two of its calls: the folder as
// it stands at each of those moments, given to the next run, ends all old
// after its recovery (or all new, once the commit had put every file in
// place), and all new after its update, with nothing left over.
TEST_F(Apply, ACrashAtAnyMomentIsUndoneOrFinishedByTheNextRun)
{
    FaultyFileSystem counter;
    ASSERT_EQ(Run(&counter).result.end, PatchApplyEnd::Applied);
    const int moments = counter.Changes();
    ASSERT_GT(moments, 20);
    const auto oldContents = Contents(oldState);
    for (int moment = 1; moment <= moments; ++moment) {
        SCOPED_TRACE("crash before change #" + std::to_string(moment));
        Install();
        {
            FaultyFileSystem crash;
            crash.CrashAt(moment);
            Run(&crash);
        }
        {
            PatchMemoryReader reader(package.data(), package.size());
            CountingObserver observer;
            PatchUpdate update(reader, product.string(), observer);
            const PatchRecovery recovery = update.Recover();
            EXPECT_NE(recovery.kind, PatchRecoveryKind::Failed) << recovery.file << ": " << recovery.error;
            const auto contents = Contents(Snapshot(product));
            EXPECT_TRUE(contents == oldContents || contents == newFiles);
            EXPECT_TRUE(Leftovers(product).empty());
            EXPECT_TRUE(recovery.unknownStaging.empty());
        }
        const Outcome next = Run();
        EXPECT_EQ(next.result.end, PatchApplyEnd::Applied);
        EXPECT_TRUE(IsNew(product));
        EXPECT_TRUE(Leftovers(product).empty());
    }
}

// The same with the main file in use throughout, so that it waits for the
// restart: every call failed in turn (the restart's scheduling among them)
// leaves the folder exactly old, or every other file new with the main
// file's replacement scheduled and its record kept.
TEST_F(Apply, EveryFailingCallWithAFileInUseLeavesTheFolderOldOrWaitingForTheRestart)
{
    auto holder = [] {
        auto fs = std::make_unique<FaultyFileSystem>();
        fs->HoldFor("QNII.EXE", 1000);
        fs->restartScheduling = true;
        return fs;
    };
    auto counter = holder();
    ASSERT_EQ(Run(counter.get()).result.end, PatchApplyEnd::Applied);
    const int calls = counter->Count(FaultyFileSystem::ANY);
    EXPECT_GT(counter->Count(FaultyFileSystem::REPLACE_AT_RESTART), 0);
    int applied = 0;
    for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE("call #" + std::to_string(n));
        Install();
        auto faulty = holder();
        faulty->FailAt(FaultyFileSystem::ANY, n, 1117);
        CountingObserver observer;
        const PatchApplyResult result = Run(faulty.get(), 0, nullptr, &observer).result;
        if (result.end == PatchApplyEnd::Failed) {
            EXPECT_EQ(Snapshot(product), oldState);
            continue;
        }
        ASSERT_EQ(result.end, PatchApplyEnd::Applied) << result.undoFile;
        ++applied;
        EXPECT_TRUE(result.restartNeeded);
        auto contents = Contents(Snapshot(product));
        contents.erase(UPDATE_FOLDER_NAME);
        auto expected = newFiles;
        expected["QNII.EXE"] = Text("program 1");
        EXPECT_EQ(contents, expected);
        EXPECT_TRUE(fs::exists(product / "QNUPDATE.TMP" / "QNUPDATE.JNL")) << "the record of what waits";
        EXPECT_EQ(std::count(faulty->scheduled.begin(), faulty->scheduled.end(), "replace QNII.EXE"), 1);
    }
    EXPECT_GT(applied, 0);
}

// The recovery of an interrupted update never guesses: each call it makes
// is made to fail in turn (a journal that cannot be read, a file that
// cannot be looked at, a move that fails). A recovery that says it is done
// leaves the folder old or new; one that fails keeps the journal while
// anything is left to finish or undo; the next run finishes the work.
TEST_F(Apply, EveryFailingCallOfARecoveryLeavesItToTheNextRun)
{
    const auto oldContents = Contents(oldState);
    const fs::path journal = product / "QNUPDATE.TMP" / "QNUPDATE.JNL";
    // The product's files, without what is left of the update's own folder.
    auto productContents = [&] {
        auto contents = Contents(Snapshot(product));
        std::erase_if(contents, [](const auto& file) { return IsReservedName(file.first.c_str()); });
        return contents;
    };
    auto interruptAt = [&](int moment) {
        Install();
        FaultyFileSystem crash;
        crash.CrashAt(moment);
        Run(&crash);
        return fs::exists(journal);
    };
    // The moments that leave a journal: the first (while staging), the
    // first and the last that leave some files new and some old (while
    // committing), the last (every file in place).
    FaultyFileSystem clean;
    ASSERT_EQ(Run(&clean).result.end, PatchApplyEnd::Applied);
    std::vector<int> withJournal, mixed;
    for (int moment = 1; moment <= clean.Changes(); ++moment) {
        if (!interruptAt(moment))
            continue;
        withJournal.push_back(moment);
        const auto contents = productContents();
        if (contents != oldContents && contents != newFiles)
            mixed.push_back(moment);
    }
    ASSERT_GT(withJournal.size(), 2u);
    ASSERT_FALSE(mixed.empty());
    for (int moment : {withJournal.front(), mixed.front(), mixed.back(), withJournal.back()}) {
        auto interrupt = [&] { return interruptAt(moment); };
        interrupt();
        FaultyFileSystem counter;
        {
            PatchMemoryReader reader(package.data(), package.size());
            CountingObserver observer;
            PatchUpdate(reader, product.string(), observer, &counter).Recover();
        }
        for (int n = 1; n <= counter.Count(FaultyFileSystem::ANY); ++n) {
            SCOPED_TRACE("change #" + std::to_string(moment) + ", recovery call #" + std::to_string(n));
            interrupt();
            FaultyFileSystem faulty;
            faulty.FailAt(FaultyFileSystem::ANY, n, 1117);
            PatchRecovery recovery;
            {
                PatchMemoryReader reader(package.data(), package.size());
                CountingObserver observer;
                recovery = PatchUpdate(reader, product.string(), observer, &faulty).Recover();
            }
            // Where no journal is left, nothing is left to finish or undo
            // (what is left of the update's own folder goes with the next run).
            const auto contents = productContents();
            if (recovery.kind != PatchRecoveryKind::Failed || !fs::exists(journal)) {
                EXPECT_TRUE(contents == oldContents || contents == newFiles)
                    << "recovery " << int(recovery.kind) << ", journal " << fs::exists(journal);
            }
            const Outcome next = Run();
            EXPECT_EQ(next.result.end, PatchApplyEnd::Applied);
            EXPECT_TRUE(IsNew(product));
            EXPECT_TRUE(Leftovers(product).empty());
        }
    }
}

TEST_F(Apply, WhatCannotBeWrittenChangesNothingAndIsNamed)
{
    // A folder where an entry's file should be.
    RemoveTree(product / "README.TXT");
    fs::create_directories(product / "README.TXT");
    const FolderState before = Snapshot(product);
    const PatchApplyResult blocked = Run().result;
    EXPECT_EQ(blocked.end, PatchApplyEnd::Failed);
    EXPECT_EQ(blocked.failure, PatchFailure::File);
    EXPECT_EQ(blocked.file, "README.TXT");
    EXPECT_NE(blocked.error, 0u);
    EXPECT_EQ(Snapshot(product), before);

    // Too little room on the disk: both figures, nothing written. Staging
    // needs each file's bytes to its last 4 KiB cluster and 64 KiB for the
    // journal: one byte less is too little, that figure is enough.
    std::uint64_t needed = 64 * 1024;
    for (const char* name : {"QNII.DIC", "QNII.EXE", "README.TXT", "EMPTY.DAT"})
        needed += (newFiles.at(name).size() + 4095) / 4096 * 4096;
    Install();
    FaultyFileSystem small;
    small.reportedSpace = needed - 1;
    const PatchApplyResult full = Run(&small).result;
    EXPECT_EQ(full.failure, PatchFailure::Space);
    EXPECT_EQ(full.needed, needed);
    EXPECT_EQ(full.available, needed - 1);
    EXPECT_EQ(small.Changes(), 0) << "nothing is written";
    EXPECT_EQ(Snapshot(product), oldState);
    FaultyFileSystem enough;
    enough.reportedSpace = needed;
    EXPECT_EQ(Run(&enough).result.end, PatchApplyEnd::Applied);
}

// A main file named outside the folder (or as a device) is never read:
// the package is damaged, whatever lies there.
TEST(TargetCheck, AMainFileOutsideTheFolderIsNeverRead)
{
    ScratchDir scratch;
    const fs::path product = scratch.path / "product";
    fs::create_directories(product);
    WriteBytes((scratch.path / "QNII.EXE").string(), {'m', 'a', 'i', 'n'});
    WriteBytes((product / "QNII.EXE").string(), {'m', 'a', 'i', 'n'});
    for (const char* target : {"..\\QNII.EXE", "NUL", "C:\\QNII.EXE"}) {
        SCOPED_TRACE(target);
        PackageImage image;
        image.TargetName(target).Checksum(0, Crc32Update(reinterpret_cast<const unsigned char*>("main"), 4, 0));
        image.StoredFile("a.txt", "a").Seal();
        PatchMemoryReader reader(image.bytes.data(), image.bytes.size());
        PatchUpdateObserver quiet;
        PatchUpdate update(reader, product.string(), quiet);
        ULONG crc = 0;
        EXPECT_EQ(update.CheckTarget(crc), PatchTargetVerdict::Damaged);
        EXPECT_EQ(crc, 0u);
    }
}

// A file another program has in use is waited for a moment (six pauses,
// about 0.6 s), then replaced at the next restart, scheduled once every
// other file is in place; a scheduling call that fails (or a system
// without them) undoes the update.
TEST_F(Apply, AFileInUseIsWaitedForThenReplacedAtTheRestart)
{
    const struct {
        const char* what;
        int heldFor;
        bool scheduling;
        bool schedulingFails;
        PatchApplyEnd end;
        bool restartNeeded;
        int pauses;
    } cases[] = {
        {"held for a moment", 3, true, false, PatchApplyEnd::Applied, false, 3},
        {"held throughout", 100, true, false, PatchApplyEnd::Applied, true, 6},
        {"held, no restart scheduling", 100, false, false, PatchApplyEnd::Failed, false, 6},
        {"held, the scheduling fails", 100, true, true, PatchApplyEnd::Failed, false, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Install();
        FaultyFileSystem holder;
        holder.HoldFor("QNII.EXE", c.heldFor);
        holder.restartScheduling = c.scheduling;
        if (c.schedulingFails)
            holder.FailAt(FaultyFileSystem::REPLACE_AT_RESTART, 1, 1117);
        const PatchApplyResult result = Run(&holder).result;
        EXPECT_EQ(result.end, c.end) << result.file << " " << result.error;
        EXPECT_EQ(result.restartNeeded, c.restartNeeded);
        EXPECT_EQ(holder.pauses, c.pauses);
        if (c.end == PatchApplyEnd::Failed) {
            EXPECT_EQ(Snapshot(product), oldState);
            continue;
        }
        const FolderState now = Snapshot(product);
        EXPECT_EQ(now.at("README.TXT").bytes, newFiles.at("README.TXT"));
        EXPECT_EQ(now.at("QNII.EXE").bytes, c.restartNeeded ? Text("program 1") : newFiles.at("QNII.EXE"));
        EXPECT_EQ(holder.scheduled.empty(), !c.restartNeeded);
    }
}

TEST_F(Apply, StoppedWhileStagingChangesNothing)
{
    CountingObserver observer;
    observer.stopAfter = 2;
    const PatchApplyResult result = Run(nullptr, 2, nullptr, &observer).result;
    EXPECT_EQ(result.end, PatchApplyEnd::Cancelled);
    EXPECT_EQ(Snapshot(product), oldState);
}

// A package whose words vouch for it but whose compressed data does not
// expand, and a package that cannot be read to its end once the check has
// passed: the apply finds both before its commit, and nothing changes.
TEST_F(Apply, APackageThatFailsDuringTheApplyChangesNothing)
{
    PackageImage bad;
    bad.TargetName("QNII.EXE").StoredFile("QNII.EXE", "program 2");
    bad.Record("QNII.DIC").Chunk(Bytes(40, 0xEE), METHOD_LZW, 500, true);
    bad.Seal();
    package = bad.bytes;
    PatchApplyResult result = Run().result;
    EXPECT_EQ(result.end, PatchApplyEnd::Failed);
    EXPECT_EQ(result.failure, PatchFailure::Package);
    EXPECT_EQ(result.file, "QNII.DIC");
    EXPECT_EQ(Snapshot(product), oldState);

    // Reads fail once the check is done and the apply reads on.
    package = ReadBytes(scratch.File("p.pkg"));
    class FailingSource : public PatchMemorySource {
    public:
        using PatchMemorySource::PatchMemorySource;
        INT Read(void* destination, ULONG count, ULONG* bytesRead) override
        {
            if (failFrom && served + count > failFrom) {
                readFailed = 1;
                return 0;
            }
            const INT ok = PatchMemorySource::Read(destination, count, bytesRead);
            if (ok)
                served += *bytesRead;
            return ok;
        }
        INT Rewind() override
        {
            served = 0;
            return PatchMemorySource::Rewind();
        }
        std::uint64_t failFrom = 0, served = 0;
    };
    auto owned = std::make_unique<FailingSource>(package.data(), static_cast<ULONG>(package.size()));
    FailingSource& source = *owned;
    PatchFileReader reader(std::move(owned));
    ASSERT_EQ(reader.QueryOpenError(), 0);
    CountingObserver observer;
    PatchUpdate update(reader, product.string(), observer);
    ASSERT_TRUE(update.Check().sound);
    source.failFrom = package.size() / 2;
    result = update.Apply();
    EXPECT_EQ(result.end, PatchApplyEnd::Failed);
    EXPECT_EQ(result.failure, PatchFailure::Package);
    EXPECT_NE(result.fault.find("read error"), std::string::npos) << result.fault;
    EXPECT_EQ(Snapshot(product), oldState);
    // The check itself tells a read error from the end of the package.
    EXPECT_FALSE(CheckPackage(reader).sound);
}

TEST_F(Apply, AnotherUpdateOfTheFolderIsNotDisturbed)
{
    // The update's own folder, held by another run of the same folder.
    BCL_HeldFolder root, own;
    BCL_HeldFile lock;
    ASSERT_EQ(BCL_OpenHeldRoot(product.string().c_str(), root), 0u);
    ASSERT_EQ(BCL_MakeHeldFolder(root, UPDATE_FOLDER_NAME, BCL_FolderAccess::Private, own), 0u);
    ASSERT_EQ(BCL_OpenHeldFile(own, "QNUPDATE.LCK", BCL_HeldOpen::Lock, lock), 0u);
    const Outcome outcome = Run();
    EXPECT_EQ(outcome.recovery.kind, PatchRecoveryKind::Busy);
    EXPECT_EQ(outcome.result.failure, PatchFailure::Busy);
    lock.Close();
    own.Close();
    fs::remove_all(product / UPDATE_FOLDER_NAME);
    EXPECT_EQ(Snapshot(product), oldState);

    // What an older updater left in the folder itself is told of and left
    // alone: a staging file, and a journal (anyone could have written it).
    WriteBytes((product / "USE00ff.NEW").string(), Text("waits for a restart"));
    WriteBytes((product / "qnupdate.jnl").string(), Text("QNJ2 and whatever"));
    const Outcome next = Run();
    std::vector<std::string> told = next.recovery.unknownStaging;
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<std::string>{"USE00ff.NEW", "qnupdate.jnl"}));
    EXPECT_EQ(next.result.end, PatchApplyEnd::Applied);
    EXPECT_EQ(ReadBytes((product / "USE00ff.NEW").string()), Text("waits for a restart"));
    EXPECT_EQ(ReadBytes((product / "qnupdate.jnl").string()), Text("QNJ2 and whatever"));
}

TEST(Journal, RoundTripsAndRefusesWhatIsNotWhole)
{
    const std::vector<JournalEntry> entries = {{JournalKind::NewFolder, "bin", 0, false, false},
                                               {JournalKind::File, "bin\\QNII.EXE", 1, true, false},
                                               {JournalKind::Removal, "OLD.DAT", 0x12345, true, true}};
    const auto bytes = EncodeJournal(JournalState::Committing, entries);
    JournalState state{};
    std::vector<JournalEntry> read;
    ASSERT_EQ(DecodeJournal(bytes, state, read), nullptr);
    EXPECT_EQ(state, JournalState::Committing);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].kind, JournalKind::NewFolder);
    EXPECT_EQ(read[1].target, "bin\\QNII.EXE");
    EXPECT_TRUE(read[1].existed);
    EXPECT_EQ(read[2].number, 0x12345u);
    EXPECT_TRUE(read[2].atRestart);

    auto longer = bytes;
    longer.insert(longer.end(), 9, 'x');
    EXPECT_NE(DecodeJournal(longer, state, read), nullptr);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_NE(DecodeJournal(std::vector<unsigned char>(bytes.begin(), bytes.begin() + cut), state, read), nullptr)
            << cut;
    for (std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{9}, std::size_t{30}, bytes.size() - 1}) {
        auto flipped = bytes;
        flipped[at] ^= 0x10;
        EXPECT_NE(DecodeJournal(flipped, state, read), nullptr) << at;
    }
}

// A journal is acted on only when everything in it is what the update
// itself writes: whole, and with sealed bytes (a CRC-32 that matches) that
// still name a path outside the folder, a staging name of its own choosing
// or a number twice, it is refused.
TEST(Journal, OnlyWhatTheUpdateWritesIsActedOn)
{
    const struct {
        const char* what;
        std::vector<JournalEntry> entries;
        const char* fault;
    } cases[] = {
        {"a parent folder", {{JournalKind::File, "..\\outside\\victim.cfg", 1, true, false}}, "plain path"},
        {"an absolute path", {{JournalKind::Removal, "C:\\windows\\system32\\x.dll", 1, true, false}}, "plain path"},
        {"a root path", {{JournalKind::File, "\\etc\\passwd", 1, true, false}}, "plain path"},
        {"a device", {{JournalKind::File, "NUL", 1, true, false}}, "plain path"},
        {"the update's own folder", {{JournalKind::File, "QNUPDATE.TMP\\USE0001.OLD", 1, true, false}}, "plain path"},
        {"a file without a number", {{JournalKind::File, "QNII.EXE", 0, true, false}}, "staging number"},
        {"one number twice", {{JournalKind::File, "A", 7, true, false}, {JournalKind::File, "B", 7, true, false}}, "staging number"},
        {"a folder with a number", {{JournalKind::NewFolder, "bin", 3, false, false}}, "staging number"},
    };
    for (const auto& c : cases) {
        JournalState state{};
        std::vector<JournalEntry> read;
        const char* fault = DecodeJournal(EncodeJournal(JournalState::Committing, c.entries), state, read);
        ASSERT_NE(fault, nullptr) << c.what;
        EXPECT_NE(std::string(fault).find(c.fault), std::string::npos) << c.what << ": " << fault;
    }
}

} // namespace

namespace {

// The same update packed as LZR: a file of several segments, and small ones.
class ApplyLzr : public Apply {
protected:
    void SetUp() override
    {
        Apply::SetUp();
        SetDated((sources / "QNII.DIC").string(), RandomBytes(3 * LZR_WINDOW + 12345, 6, 40),
                 Date(2026, 2, 1, 10, 0, 4));
        {
            PatchWriter writer(scratch.File("lzr.pkg").c_str());
            writer.SetMethod(PatchMethod::Lzr);
            writer.SetThreads(2);
            writer.SetTargetName("QNII.EXE");
            writer.AddChecksum(Crc(Text("program 1")));
            for (const char* name : {"QNII.DIC", "QNII.EXE", "README.TXT", "EMPTY.DAT"})
                EXPECT_TRUE(writer.AddFile((sources / name).string().c_str())) << name;
        }
        package = ReadBytes(scratch.File("lzr.pkg"));
        newFiles["QNII.DIC"] = ReadBytes((sources / "QNII.DIC").string());
    }
};

} // namespace

TEST_F(ApplyLzr, PutsEveryFileInPlaceOnEveryNumberOfWorkers)
{
    // LZR chunks, and more than one segment of them.
    PatchMemoryReader reader(package.data(), package.size());
    CHAR name[NAME_FIELD_SIZE];
    ASSERT_TRUE(reader.FirstEntry(name));
    std::size_t lzr = 0, starts = 0;
    std::vector<unsigned char> data(CHUNK_SIZE);
    for (;;) {
        ChunkHeader chunk;
        ASSERT_EQ(reader.ReadChunk(chunk, data.data()), CHUNK_OK);
        lzr += chunk.method == METHOD_LZR;
        starts += chunk.method == METHOD_LZR && (data[0] & 0x80);
        if (chunk.flags & CHUNK_LAST)
            break;
    }
    EXPECT_EQ(lzr, 3 * LZR_SEGMENT_CHUNKS + 1);
    EXPECT_EQ(starts, 4u);
    for (unsigned workers : {0u, 1u, 3u}) {
        SCOPED_TRACE(workers);
        Install();
        const Outcome outcome = Run(nullptr, workers);
        ASSERT_EQ(outcome.result.end, PatchApplyEnd::Applied) << outcome.result.file << " " << outcome.result.error;
        EXPECT_TRUE(IsNew(product));
        EXPECT_TRUE(Leftovers(product).empty());
    }
}

// A flipped byte in an LZR chunk of the middle segment, the package's own
// CRC-32 made to agree: the check of structure passes it, and the apply, on
// any number of workers, finds the chunk's stream (or the entry's CRC-32)
// bad and changes nothing.
TEST_F(ApplyLzr, ADamagedChunkChangesNothing)
{
    const std::size_t at = package.size() / 2;
    package[at] ^= 0x40;
    for (int i = 0; i < 4; ++i)
        package[HeaderField::PACKAGE_CRC + i] = 0;
    const ULONG crc = Crc(package);
    for (int i = 0; i < 4; ++i)
        package[HeaderField::PACKAGE_CRC + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    for (unsigned workers : {0u, 3u}) {
        SCOPED_TRACE(workers);
        Install();
        PatchMemoryReader reader(package.data(), package.size());
        CountingObserver observer;
        PatchUpdate update(reader, product.string(), observer);
        update.SetWorkers(workers);
        update.Recover();
        ASSERT_TRUE(update.Check().sound);
        const PatchApplyResult result = update.Apply();
        EXPECT_NE(result.end, PatchApplyEnd::Applied);
        EXPECT_EQ(result.file, "QNII.DIC");
        EXPECT_EQ(Snapshot(product), oldState);
        EXPECT_TRUE(Leftovers(product).empty());
    }
}
