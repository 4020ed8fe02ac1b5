// Several updaters on one log at once (/LOG= naming the same file): one of
// them updates, the others find it running or the product updated, and
// every line each of them logs reaches the file whole. A run that hangs
// while it holds the log's append lock holds up no other.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "logged.h"
#include "scenario.h"
#include "updatelog.h"

namespace {

constexpr int UPDATERS = 5;
// Five updaters appending without a lock on the file lost or broke a line
// in about one round of ten under Wine, the first of them as late as round
// 52 in eighteen trials; this many rounds catch that.
constexpr int ROUNDS = 60;

std::string EndEvent(DWORD exitCode)
{
    switch (exitCode) {
    case 0:
        return "End: updated; exit code 0";
    case 1618:
        return "End: not started, another update is already running; exit code 1618";
    case 1642:
        return "End: not applied, this update does not apply to the installed product; exit code 1642";
    }
    return "End: an exit code no run of this scenario has: " + std::to_string(exitCode);
}

class SharedLog : public Scenario {
protected:
    void SetUp() override
    {
        Scenario::SetUp();
        log = product + ".log";
        options.exe = UpdaterExe();
        options.arguments = "/S /LOG=\"" + log + "\" /D=" + product;
        known = KnownEvents();
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove(log, ignored);
        Scenario::TearDown();
    }

    std::string StartEvent() const
    {
        return "Start: program \"" + UpdaterExe() + "\", silent, package \"" + SAMPLE_DESCRIPTION + "\", folder \""
               + product + "\"";
    }

    std::string TargetCheckEvent(const char* version, const char* verdict) const
    {
        return "Target check: QNII.EXE (CRC-32 " + CrcText(SampleFolder(version) + "\\QNII.EXE") + ") " + verdict;
    }

    // The sample update's events from its start to its end.
    std::vector<std::string> UpdateEvents() const
    {
        return {StartEvent(),
                "Folder: \"" + product + "\"",
                TargetCheckEvent("v1", "is a version this update applies to"),
                "Package check: sound",
                "Written: QNII.DIC",
                "Written: QNII.EXE",
                "Written: QNII.HLP",
                "Written: README.TXT",
                EndEvent(0)};
    }

    // Every event a run of this scenario logs, whether it updates, finds
    // another update running or finds the product updated already.
    std::set<std::string> KnownEvents() const
    {
        const std::vector<std::string> update = UpdateEvents();
        std::set<std::string> known(update.begin(), update.end());
        known.insert({"Another update of Quillon II is already running", EndEvent(1618),
                      TargetCheckEvent("v2", "is not a version this update applies to"), EndEvent(1642)});
        return known;
    }

    // The events of the lines the log has from `offset` on; a line that
    // is not a time stamp, a space and a known event, or that lacks its
    // CR LF, fails the scenario.
    std::vector<std::string> LoggedEvents(std::uintmax_t offset, const std::string& when) const
    {
        std::ifstream in(log, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<std::string> events;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find("\r\n", at);
            if (end == std::string::npos) {
                ADD_FAILURE() << when << ": the log's last line has no CR LF: " << text.substr(at);
                end = text.size();
            }
            const std::string line = text.substr(at, end - at);
            at = end + 2;
            const bool stamped = line.size() > 20 && IsTimeStamp(line.substr(0, 19)) && line[19] == ' ';
            const std::string event = stamped ? line.substr(20) : "";
            EXPECT_TRUE(stamped && known.count(event)) << when << ": not a whole line of a known event: " << line;
            events.push_back(event);
        }
        return events;
    }

    std::uintmax_t LogSize() const
    {
        std::error_code missing;
        const std::uintmax_t size = std::filesystem::file_size(log, missing);
        return missing ? 0 : size;
    }

    std::string log;
    UpdaterOptions options; // a silent run on the product and the log
    std::set<std::string> known;
};

TEST_F(SharedLog, UpdatersStartedTogetherLogEveryLineWholeWithEachRunsStartAndEnd)
{
    options.suspended = true; // then resumed together
    for (int round = 1; round <= ROUNDS && !HasFailure(); ++round) {
        const std::string when = "round " + std::to_string(round);
        RemoveFolder(product);
        CopyFolder(SampleFolder("v1"), product);
        const std::uintmax_t offset = LogSize();

        std::vector<std::unique_ptr<UpdaterRun>> runs;
        for (int i = 0; i < UPDATERS; ++i)
            runs.push_back(std::make_unique<UpdaterRun>(options));
        for (const auto& run : runs)
            run->Resume();
        std::multiset<std::string> expectedEnds;
        int updated = 0;
        for (const auto& run : runs) {
            const std::optional<DWORD> code = run->WaitExit(WAIT_MS);
            ASSERT_TRUE(code) << when << ": an updater did not end";
            expectedEnds.insert(EndEvent(*code));
            updated += *code == 0;
        }
        EXPECT_EQ(updated, 1) << when << ": one of the updaters updates the product";

        int starts = 0;
        std::multiset<std::string> ends;
        for (const std::string& event : LoggedEvents(offset, when)) {
            starts += event == StartEvent();
            if (event.compare(0, 5, "End: ") == 0)
                ends.insert(event);
        }
        EXPECT_EQ(starts, UPDATERS) << when << ": Start lines";
        EXPECT_EQ(ends, expectedEnds) << when << ": End lines";
    }
}

TEST_F(SharedLog, LockHeldByAHungRunDelaysTheLinesButLosesNone)
{
    // The hung run: the driver, which holds the lock all the while.
    HANDLE hung = CreateFileA(log.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hung, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    OVERLAPPED range = {};
    range.Offset = static_cast<DWORD>(LOG_APPEND_LOCK_OFFSET);
    range.OffsetHigh = static_cast<DWORD>(LOG_APPEND_LOCK_OFFSET >> 32);
    EXPECT_TRUE(LockFileEx(hung, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range))
        << "error " << GetLastError();

    const DWORD start = GetTickCount();
    std::optional<DWORD> code;
    {
        UpdaterRun run(options);
        code = run.WaitExit(WAIT_MS);
    }
    std::printf("run of %lu ms with the lock held\n", static_cast<unsigned long>(GetTickCount() - start));
    UnlockFileEx(hung, 0, 1, 0, &range);
    CloseHandle(hung);
    ASSERT_TRUE(code) << "the updater did not end";
    EXPECT_EQ(*code, 0u);
    EXPECT_EQ(ReadFolder(product), ReadFolder(SampleFolder("v2")));
    EXPECT_EQ(LoggedEvents(0, "with the lock held"), UpdateEvents());
}

} // namespace
