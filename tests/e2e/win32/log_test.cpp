// Several updaters on one log at once (/LOG= naming the same file): one of
// them updates, the others find it running or the product up to date, and
// every line each of them logs reaches the file whole. A run that hangs
// while it holds the log's append lock holds up no other. A log that is not
// the file its path names (a link on the way) is never written, nor is one
// that names a file of the update; no text of the package can end a line.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "crc32.h"
#include "logged.h"
#include "packages.h"
#include "pkgimage.h"
#include "scenario.h"
#include "unattended.h"
#include "updatelog.h"

namespace {

constexpr int UPDATERS = 5;
// Five updaters appending without a lock on the file lost or broke a line
// in about one round of ten under Wine, the first of them as late as round
// 52 in eighteen trials; this many rounds catch that.
constexpr int ROUNDS = 60;

const std::string UPDATED_END = "End: updated; exit code 0";
// Exit code 0 too: a run that starts once the first one has finished.
const std::string UP_TO_DATE_END = "End: already up to date, nothing was written; exit code 0";

// The End line of a run that did not update, from its exit code.
std::string EndEvent(DWORD exitCode)
{
    if (exitCode == 1618)
        return "End: not started, another update is already running; exit code 1618";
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
                UPDATED_END};
    }

    // Every event a run of this scenario logs, whether it updates, finds
    // another update running or finds the product up to date.
    std::set<std::string> KnownEvents() const
    {
        const std::vector<std::string> update = UpdateEvents();
        std::set<std::string> known(update.begin(), update.end());
        known.insert({"Another update of Quillon II is already running", EndEvent(1618),
                      TargetCheckEvent("v2", "is the version this update installs, and every file of it is in place"),
                      UP_TO_DATE_END});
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
            LogLine parts;
            const bool stamped = SplitLogLine(line, parts) && parts.processId != 0;
            const std::string event = stamped ? parts.event : "";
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
        // The runs that did not exit 0, by their End lines, and those that did.
        std::multiset<std::string> expectedEnds;
        int succeeded = 0;
        for (const auto& run : runs) {
            const std::optional<DWORD> code = run->WaitExit(WAIT_MS);
            ASSERT_TRUE(code) << when << ": an updater did not end";
            if (*code == 0)
                ++succeeded;
            else
                expectedEnds.insert(EndEvent(*code));
        }

        int starts = 0, updated = 0, upToDate = 0;
        std::multiset<std::string> ends;
        for (const std::string& event : LoggedEvents(offset, when)) {
            starts += event == StartEvent();
            updated += event == UPDATED_END;
            upToDate += event == UP_TO_DATE_END;
            if (event.compare(0, 5, "End: ") == 0 && event != UPDATED_END && event != UP_TO_DATE_END)
                ends.insert(event);
        }
        EXPECT_EQ(starts, UPDATERS) << when << ": Start lines";
        EXPECT_EQ(updated, 1) << when << ": one of the updaters updates the product";
        EXPECT_EQ(updated + upToDate, succeeded) << when << ": End lines of the runs that exited 0";
        EXPECT_EQ(ends, expectedEnds) << when << ": End lines of the others";
        EXPECT_EQ(ReadFolder(product), ReadFolder(SampleFolder("v2"))) << when;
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

// A log through a link, to a file outside the product (what an unprivileged
// user may plant in a folder of logs they can write): the run stops before
// a line is written, and the link's target is as it was. Wine has Unix
// links alone: it shows one to a folder as a reparse point in its
// attributes, one to a file as that file, which the handle's final path
// gives away.
struct Link {
    const char* name;
    bool toFolder; // else to the file itself
};

class LinkedLog : public SilentScenario, public testing::WithParamInterface<Link> {};

TEST_P(LinkedLog, IsNeverWrittenAndTheRunExits1603)
{
    const std::string victims = product + "-victims";
    std::filesystem::create_directories(victims);
    const std::string victim = victims + "\\victim.ini";
    std::ofstream(victim, std::ios::binary) << "[victim]\r\n";
    const std::string logs = product + "-logs";
    std::filesystem::create_directories(logs);
    std::string log = logs + "\\qnupdate.log";
    if (GetParam().toFolder) {
        ASSERT_TRUE(MakeUnixLink(victims, logs + "\\linked"));
        log = logs + "\\linked\\qnupdate.log";
    } else {
        ASSERT_TRUE(MakeUnixLink(victim, log));
    }
    const FolderState before = ReadFolder(victims);

    const std::optional<DWORD> code = RunSilent("/S /LOG=\"" + log + "\" /D=" + product);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 1603u);
    EXPECT_EQ(ReadFolder(victims), before) << "written through the link";
    EXPECT_EQ(ReadFolder(product), installed);
    std::error_code ignored; // Wine may not remove a Unix link
    std::filesystem::remove_all(logs, ignored);
    std::filesystem::remove_all(victims, ignored);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkedLog, testing::Values(Link{"ToAFileOutside", false}, Link{"ToAFolder", true}),
                         [](const testing::TestParamInfo<Link>& info) { return std::string(info.param.name); });

class OwnFilesLog : public SilentScenario {};

// Anything inside the update's own folder in the product folder (where its
// journal, staged files and old copies lie) is refused like its journal.
TEST_F(OwnFilesLog, InsideTheUpdatesFolderIsRefusedAndExits1603)
{
    const std::string own = product + "\\" + UPDATE_FOLDER_NAME;
    ASSERT_TRUE(CreateDirectoryA(own.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((own + "\\logs").c_str(), nullptr));
    const std::string log = own + "\\logs\\qnupdate.log";
    installed = ReadFolder(product);
    const std::optional<DWORD> code = RunSilent("/S /LOG=\"" + log + "\" /D=" + product);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 1603u);
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_EQ(ReadFolder(product), installed);
}

// The wizard holds its lines until the folder is chosen and checked: a log
// that names a file of the update there is left out, nothing written into
// it. (The folder holds the new version: the wizard ends at the check, so
// the file is seen as the log would have left it.)
TEST_F(OwnFilesLog, WizardNamingAProductFileWritesNothingThere)
{
    RemoveFolder(product);
    CopyFolder(SampleFolder("v2"), product);
    installed = ReadFolder(product);
    UpdaterOptions options;
    options.exe = UpdaterExe();
    options.arguments = "/LOG=\"" + product + "\\README.TXT\" /D=" + product;
    Start(options);
    PassToCheck();
    AnswerBoxesThenEnd({{TEXT_UP_TO_DATE, "up-to-date"}}, 0);
    EXPECT_EQ(ReadFolder(product), installed);
}

// A name or the description with CR LF in it, a package's way to forge a
// line: the log writes each control character as \\xNN, one line per event.
struct ForgedLine {
    const char* name;
    std::string description;
    std::string entry;
    DWORD exitCode;
    std::vector<std::string> (*events)(const Context&);
};

const std::string FORGED = "\r\nEnd: updated; exit code 0";
const std::string ESCAPED = "\\x0d\\x0aEnd: updated; exit code 0";

class EscapedLog : public SilentScenario, public testing::WithParamInterface<ForgedLine> {};

TEST_P(EscapedLog, WritesControlCharactersEscapedInOneLine)
{
    const ForgedLine& c = GetParam();
    ULONG accepted = 0;
    ASSERT_TRUE(FileCrc32((SampleFolder("v1") + "\\QNII.EXE").c_str(), accepted));
    PackageImage image;
    image.TargetName("QNII.EXE").Checksum(0, accepted).Description(c.description);
    image.StoredFile(c.entry, "notes").Seal();
    context.exe = WorkFolder() + "\\qnupdate-forged-" + c.name + ".exe";
    ASSERT_TRUE(WriteRawPackage(image.bytes, context.exe));

    const std::optional<DWORD> code = RunSilent(Switches(), context.exe);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, c.exitCode);
    const std::vector<std::string> events = LoggedEvents();
    ExpectEvents(events, c.events(context));
    const auto forged = std::count_if(events.begin(), events.end(),
                                      [](const std::string& e) { return e.find(ESCAPED) != std::string::npos; });
    EXPECT_EQ(forged, 1) << "the control characters in one line, escaped";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EscapedLog,
    testing::Values(
        ForgedLine{"Description", "Quillon II 1.1" + FORGED, "NOTES.TXT", 0,
                   [](const Context& c) -> std::vector<std::string> {
                       return {StartEvent(c, "silent", "\"Quillon II 1.1" + ESCAPED + "\"", "\"" + c.product + "\""),
                               "Folder: \"" + c.product + "\"", AcceptedEvent(), "Package check: sound",
                               "Written: NOTES.TXT", "End: updated; exit code 0"};
                   }},
        // Not a plain name: the package is damaged, and its check names the entry.
        ForgedLine{"EntryName", "Quillon II 1.1 (test)", "NOTES" + FORGED, 1603,
                   [](const Context& c) -> std::vector<std::string> {
                       return {StartEvent(c, "silent", "\"Quillon II 1.1 (test)\"", "\"" + c.product + "\""),
                               "Folder: \"" + c.product + "\"", AcceptedEvent(), "Package check: damaged, ...",
                               "End: failed; exit code 1603"};
                   }}),
    [](const testing::TestParamInfo<ForgedLine>& info) { return std::string(info.param.name); });

} // namespace
