// The apply of a whole package to the flat product (products.h): every
// file in place with its attributes and dates, the same update again, what
// cannot be written, a file in use, a package that fails during the apply,
// another update of the folder, the journal, and the recovery of an
// interrupted update. Every failing call and a crash at every moment are
// the drivers of whole_test.cpp, on every product.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>

#include "bclfile.h"
#include "faultfs.h"
#include "patchapply.h"
#include "patchname.h"
#include "patchmem.h"
#include "patchspan.h"
#include "patchwrt.h"
#include "pkgimage.h"
#include "products.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

// The flat product (products.h), installed in `product`.
class Apply : public testing::Test {
protected:
    void SetUp() override
    {
        Install();
        oldState = Snapshot(product);
    }

    void Install(const fs::path& folder) { flat.Install(folder); }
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

    ScratchDir scratch;
    FlatProduct flat{scratch.path};
    fs::path product = scratch.path / "product";
    fs::path& sources = flat.sources;
    Bytes package = flat.package;
    Files newFiles = flat.newFiles;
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
        EXPECT_EQ(observer.staging,
                  std::vector<std::string>(std::begin(FlatProduct::PACKED), std::end(FlatProduct::PACKED)));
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
    auto productContents = [&] { return ProductContents(Snapshot(product)); };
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
    for (const char* name : FlatProduct::PACKED)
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
    package = flat.package;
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
        package = flat.Pack("lzr.pkg", [](PatchWriter& writer) {
            writer.SetMethod(PatchMethod::Lzr);
            writer.SetThreads(2);
        });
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
