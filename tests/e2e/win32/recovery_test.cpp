// An update that was interrupted (the updater killed, the system down) is
// finished or undone by the next run before anything else, and that run
// then updates the product: every file new, nothing of the interrupted run
// left. First the folders a crash leaves at chosen points, made by hand
// with the updater's own journal; then real runs killed at moments spread
// over a whole update.
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include "packages.h"
#include "patchjournal.h"
#include "patchname.h"
#include "patchwork.h"
#include "unattended.h"

namespace {

constexpr const char* UPDATED_END = "End: updated; exit code 0";
constexpr const char* UP_TO_DATE_END = "End: already up to date, nothing was written; exit code 0";
constexpr const char* RECOVERY = "Recovery: ";

std::string UndoneEvent(std::size_t files)
{
    return "Recovery: an interrupted update of this folder was undone, " + std::to_string(files)
           + " files put back as they were";
}

const std::string FINISHED_EVENT =
    "Recovery: an interrupted update of this folder had put every file in place; it was finished";

// The sample update's entries, in package order.
const std::array<const char*, 4> SAMPLE_ENTRIES = {"QNII.DIC", "QNII.EXE", "QNII.HLP", "README.TXT"};

// What a crash left of one file of the sample update (QNII.DIC is new in
// it: it has no old file to move aside).
enum class Left {
    Nothing,    // the journal names it, nothing was made for it yet
    Staged,     // its new content waits beside it
    MovedAside, // the old file is under its old copy's name; the new one still waits
    MovedIn,    // the new file is in place, the old one under its old copy's name
    Cleaned,    // the new file is in place, its old copy removed
};

struct Crash {
    const char* name;
    JournalState state;
    std::array<Left, 4> files; // as SAMPLE_ENTRIES
    std::string recovery;      // the Recovery line of the next run
    bool upToDate;             // after the recovery the folder holds the update
};

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Makes the product folder (holding version 1.0) what the crash left: the
// update's own folder with its journal, staged files and old copies.
void LeaveCrashed(const std::string& product, const Crash& c)
{
    const std::string own = product + "\\" + UPDATE_FOLDER_NAME, bucket = own + "\\0000";
    ASSERT_TRUE(CreateDirectoryA(own.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(bucket.c_str(), nullptr));
    std::vector<JournalEntry> entries;
    for (std::size_t i = 0; i < SAMPLE_ENTRIES.size(); ++i) {
        const ULONG number = static_cast<ULONG>(1 + i);
        const std::string target = product + "\\" + SAMPLE_ENTRIES[i];
        const JournalEntry entry{JournalKind::File, SAMPLE_ENTRIES[i], number, Exists(target), false};
        entries.push_back(entry);
        const std::string staged = bucket + "\\" + StagingName(number, ".NEW");
        const std::string backup = bucket + "\\" + StagingName(number, ".OLD");
        // The staged file has the new content, attributes and dates.
        const std::string fresh = SampleFolder("v2") + "\\" + entry.target;
        switch (c.files[i]) {
        case Left::Nothing:
            break;
        case Left::Staged:
            ASSERT_TRUE(CopyFileA(fresh.c_str(), staged.c_str(), TRUE)) << staged;
            break;
        case Left::MovedAside:
            ASSERT_TRUE(MoveFileA(target.c_str(), backup.c_str())) << target;
            ASSERT_TRUE(CopyFileA(fresh.c_str(), staged.c_str(), TRUE)) << staged;
            break;
        case Left::MovedIn:
            if (entry.existed) {
                ASSERT_TRUE(MoveFileA(target.c_str(), backup.c_str())) << target;
            }
            ASSERT_TRUE(CopyFileA(fresh.c_str(), target.c_str(), TRUE)) << target;
            break;
        case Left::Cleaned:
            if (entry.existed) {
                ASSERT_TRUE(DeleteFileA(target.c_str())) << target;
            }
            ASSERT_TRUE(CopyFileA(fresh.c_str(), target.c_str(), TRUE)) << target;
            break;
        }
    }
    const std::vector<unsigned char> journal = EncodeJournal(c.state, entries);
    std::ofstream out(own + "\\" + JOURNAL_NAME, std::ios::binary);
    out.write(reinterpret_cast<const char*>(journal.data()), static_cast<std::streamsize>(journal.size()));
    ASSERT_TRUE(out.good());
}

class CrashLeft : public SilentScenario, public testing::WithParamInterface<Crash> {};

TEST_P(CrashLeft, NextRunRecoversThenUpdates)
{
    const Crash& c = GetParam();
    LeaveCrashed(product, c);
    const std::optional<DWORD> code = RunSilent(Switches());
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
    // Every file new; no staged file, old copy or journal left.
    EXPECT_EQ(ReadFolder(product), ReadFolder(SampleFolder("v2")));

    std::vector<std::string> expected;
    if (c.upToDate)
        expected = {SampleStart(context), "Folder: \"" + product + "\"", UpToDateEvent(), UP_TO_DATE_END};
    else
        expected = SampleUpdateThen({UPDATED_END});
    expected.insert(expected.begin() + 2, c.recovery);
    ExpectEvents(LoggedEvents(), expected);
}

using L = Left;

INSTANTIATE_TEST_SUITE_P(
    Points, CrashLeft,
    testing::Values(
        Crash{"WhileStaging", JournalState::Staging, {L::Staged, L::Staged, L::Nothing, L::Nothing}, UndoneEvent(0),
              false},
        Crash{"InAMoveOfTheCommit", JournalState::Committing, {L::MovedIn, L::MovedAside, L::Staged, L::Staged},
              UndoneEvent(2), false},
        Crash{"AfterTheLastMoveOfTheCommit", JournalState::Committing,
              {L::MovedIn, L::MovedIn, L::MovedIn, L::MovedIn}, UndoneEvent(4), false},
        Crash{"WhileRemovingTheOldCopies", JournalState::Done, {L::Cleaned, L::Cleaned, L::MovedIn, L::MovedIn},
              FINISHED_EVENT, true}),
    [](const testing::TestParamInfo<Crash>& info) { return std::string(info.param.name); });

// The steps of a run of the large update that the folder shows, each by a
// file that appears in it: its journal (staging begins), the first new file
// moved in (the commit; QNII.EXE, the one old file, is moved aside first),
// the last one moved in. A clean run's timeline: when it reached each step,
// in ms from its start.
enum Step { BEGUN, STAGING, COMMITTING, LAST_MOVED_IN, ENDED, STEPS };
using Timeline = std::array<DWORD, STEPS>;
const char* const STEP_NAMES[STEPS] = {"start", "journal made", "commit begun", "last file moved in", "end"};

// A kill moment: once the run reaches step `from`, a part of the time the
// clean run took from there to step `to`.
struct Moment {
    Step from, to;
    double part;
    DWORD Delay(const Timeline& t) const { return static_cast<DWORD>((t[to] - t[from]) * part); }
    std::string Name(const Timeline& t) const
    {
        return std::string(STEP_NAMES[from]) + " + " + std::to_string(Delay(t)) + " ms";
    }
};

// The files an undone update put back, from its Recovery line; 0 for any
// other line.
std::size_t PutBack(const std::string& recovery)
{
    const std::string undone = UndoneEvent(0).substr(0, UndoneEvent(0).find("0 files"));
    return recovery.compare(0, undone.size(), undone) == 0 ? std::stoul(recovery.substr(undone.size())) : 0;
}

// Where a kill had stopped the update, from what the next run logged.
std::string StageOfKill(const std::string& recovery, const std::string& end)
{
    if (recovery.empty())
        return end == UPDATED_END ? "before its journal was made" : "after it had removed its journal";
    if (recovery == FINISHED_EVENT)
        return "with every file in place";
    return PutBack(recovery) ? "in the commit (files put back)" : "while staging (0 files put back)";
}

class Killed : public SilentScenario {
protected:
    UpdaterOptions Options(const StampedUpdate& update) const
    {
        UpdaterOptions options;
        options.exe = update.exe;
        options.arguments = "/S /D=" + product;
        return options;
    }

    // The file that shows `step`; empty for the start and the end.
    std::string StepFile(Step step, const StampedUpdate& update) const
    {
        switch (step) {
        case STAGING:
            return product + "\\" + UPDATE_FOLDER_NAME + "\\" + JOURNAL_NAME;
        case COMMITTING:
            return product + "\\" + update.names.at(1);
        case LAST_MOVED_IN:
            return product + "\\" + update.names.back();
        default:
            return {};
        }
    }

    Timeline TimeCleanRun(const StampedUpdate& update)
    {
        Timeline t = {};
        const DWORD start = GetTickCount();
        UpdaterRun clean(Options(update));
        WaitUntil([&] {
            for (Step step : {STAGING, COMMITTING, LAST_MOVED_IN})
                if (!t[step] && Exists(StepFile(step, update)))
                    t[step] = GetTickCount() - start;
            return !clean.Running();
        }, SILENT_WAIT_MS, 1);
        t[ENDED] = GetTickCount() - start;
        EXPECT_EQ(clean.WaitExit(0), DWORD{0});
        return t;
    }

    // Waits until `run` reaches `step`; false when it ended first.
    bool WaitForStep(Step step, const StampedUpdate& update, const UpdaterRun& run) const
    {
        const std::string file = StepFile(step, update);
        if (file.empty())
            return true;
        WaitUntil([&] { return Exists(file) || !run.Running(); }, SILENT_WAIT_MS, 1);
        return Exists(file);
    }
};

TEST_F(Killed, AtAnyMomentTheNextRunRecoversAndUpdates)
{
    const StampedUpdate& update = LargeUpdate();
    ASSERT_FALSE(update.exe.empty());
    const FolderState done = UpdatedState(installed, update);
    // The first run reads the updater and the package from the disk; the
    // killed runs, like the second, from the cache.
    TimeCleanRun(update);
    RemoveFolder(product);
    CopyFolder(SampleFolder("v1"), product);
    const Timeline clean = TimeCleanRun(update);
    std::printf("clean run: journal at %lu ms, commit from %lu to %lu ms, end at %lu ms\n",
                static_cast<unsigned long>(clean[STAGING]), static_cast<unsigned long>(clean[COMMITTING]),
                static_cast<unsigned long>(clean[LAST_MOVED_IN]), static_cast<unsigned long>(clean[ENDED]));
    ASSERT_TRUE(clean[STAGING] && clean[COMMITTING] && clean[LAST_MOVED_IN]) << "a step of the clean run was not seen";
    ASSERT_EQ(ReadFolder(product), done);

    const std::vector<Moment> moments = {
        // Before and while staging.
        {BEGUN, STAGING, 0.5}, {STAGING, COMMITTING, 0}, {STAGING, COMMITTING, 0.3}, {STAGING, COMMITTING, 0.6},
        {STAGING, COMMITTING, 0.9},
        // While the files move. The watched clean run moves them more slowly
        // than the runs killed do (by about a quarter here): spread over
        // three quarters of its commit, the moments cover theirs.
        {COMMITTING, LAST_MOVED_IN, 0}, {COMMITTING, LAST_MOVED_IN, 0.15}, {COMMITTING, LAST_MOVED_IN, 0.3},
        {COMMITTING, LAST_MOVED_IN, 0.45}, {COMMITTING, LAST_MOVED_IN, 0.6}, {COMMITTING, LAST_MOVED_IN, 0.75},
        // Removing the old copy and the journal, and ending.
        {LAST_MOVED_IN, ENDED, 0}, {LAST_MOVED_IN, ENDED, 0.5},
    };

    // What the next runs found, by where the kill had stopped the update.
    std::map<std::string, std::vector<std::string>> found;
    int recovered = 0;
    for (const Moment& moment : moments) {
        const DWORD delay = moment.Delay(clean);
        const std::string when = "kill at " + moment.Name(clean);
        RemoveFolder(product);
        CopyFolder(SampleFolder("v1"), product);

        UpdaterRun killed(Options(update));
        ASSERT_TRUE(killed.Started());
        if (WaitForStep(moment.from, update, killed))
            Sleep(delay); // the moment itself: nothing to wait for
        ASSERT_TRUE(killed.Kill()) << when << ": the updater did not end";
        const bool endedItself = killed.WaitExit(0) != DWORD{99};

        const std::optional<DWORD> code = RunSilent(Switches(), update.exe);
        ASSERT_TRUE(code) << when << ": the next run did not end";
        EXPECT_EQ(*code, 0u) << when;
        EXPECT_EQ(ReadFolder(product), done) << when << ": not every file is new, or something was left";

        std::string recovery, end;
        for (const std::string& event : LoggedEvents()) {
            if (event.compare(0, std::strlen(RECOVERY), RECOVERY) == 0)
                recovery = event;
            if (event.compare(0, 5, "End: ") == 0)
                end = event;
            EXPECT_NE(event.compare(0, 9, "Warning: "), 0) << when << ": " << event;
        }
        EXPECT_TRUE(end == UPDATED_END || end == UP_TO_DATE_END) << when << ": " << end;
        // An update undone is made again; one finished, or whole, is not.
        if (!recovery.empty()) {
            EXPECT_EQ(end == UP_TO_DATE_END, recovery == FINISHED_EVENT) << when << ": " << recovery << ", then " << end;
        }
        if (endedItself) {
            EXPECT_EQ(end, UP_TO_DATE_END) << when << ": ended by itself, " << recovery;
        }
        recovered += !recovery.empty();

        const std::string stage = endedItself ? "never: it had ended by itself" : StageOfKill(recovery, end);
        const std::size_t putBack = PutBack(recovery);
        found[stage].push_back(putBack ? std::to_string(putBack) : moment.Name(clean));
        std::printf("%s: %s; then %s\n", when.c_str(), recovery.empty() ? "no recovery" : recovery.c_str(),
                    end.c_str());
    }
    std::printf("%zu kills, %d recovered by the next run; killed:\n", moments.size(), recovered);
    for (const auto& [stage, runs] : found) {
        std::string list;
        for (const std::string& run : runs)
            list += (list.empty() ? "" : ", ") + run;
        std::printf("  %zu %s: %s\n", runs.size(), stage.c_str(), list.c_str());
    }
    // Most moments lie between the journal's making and its removal.
    EXPECT_GT(recovered, 0) << "no kill left an interrupted update";
}

} // namespace
