/*
 * Supplies the expected log events of silent updater runs, and the fixture that makes such a run
 * and reads back what it logged. SetUp gives the product folder a name with spaces and the log a
 * first line. RunSilent notes the time and the log's length, watches the process for windows until
 * it ends, then notes the time again. LoggedEvents uses those marks to cut out the run's part of
 * the log and to check its lines, so it has to be called before the next run moves them.
 */
#include "unattended.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "logged.h"

namespace {

// What a log held before the scenario's runs, which only add to it.
constexpr const char* EARLIER_RUN = "a line of an earlier run\r\n";

// The checksum is computed from the sample's own file, so the expected text follows the sample
// when it is rebuilt.
std::string MainFileCheck(const char* version, const char* verdict)
{
    return "Target check: QNII.EXE (CRC-32 " + CrcText(SampleFolder(version) + "\\QNII.EXE") + ") " + verdict;
}

} // namespace

void ExpectEvents(const std::vector<std::string>& events, const std::vector<std::string>& expected)
{
    std::string all;
    for (const std::string& event : events)
        all += "\n  " + event;
    // Leaves before the loop when the counts differ, since the loop uses one index for both lists.
    // The joined text shows the whole log in that case.
    ASSERT_EQ(events.size(), expected.size()) << "the log's events:" << all;
    for (size_t i = 0; i < events.size(); ++i) {
        const std::string& want = expected[i];
        // The length test keeps the subtraction from wrapping. For "Written: ..." the size is 12,
        // so the first 9 characters are compared; an event shorter than that simply compares
        // unequal.
        const bool prefix = want.size() >= 3 && want.compare(want.size() - 3, 3, "...") == 0;
        if (prefix) {
            EXPECT_EQ(events[i].substr(0, want.size() - 3), want.substr(0, want.size() - 3));
        } else {
            EXPECT_EQ(events[i], want);
        }
    }
}

// Only the program's name is quoted here; package and folder go in as given, so a caller adds
// quotes where the log has them.
std::string StartEvent(const Context& c, const std::string& mode, const std::string& package,
                       const std::string& folder)
{
    return "Start: program \"" + c.exe + "\", " + mode + ", package " + package + ", folder " + folder;
}

std::string SampleStart(const Context& c, const std::string& mode)
{
    return StartEvent(c, mode, std::string("\"") + SAMPLE_DESCRIPTION + "\"", "\"" + c.product + "\"");
}

std::string AcceptedEvent()
{
    return MainFileCheck("v1", "is a version this update applies to");
}

std::string UpToDateEvent()
{
    return MainFileCheck("v2", "is the version this update installs, and every file of it is in place");
}

// The order matters, because ExpectEvents compares by position. The End event is not included;
// SampleUpdateThen appends what follows.
std::vector<std::string> SampleUpdateEvents(const Context& c, const std::string& mode)
{
    return {SampleStart(c, mode),          "Folder: \"" + c.product + "\"", AcceptedEvent(), "Package check: sound",
            "Written: QNII.DIC",           "Written: QNII.EXE",             "Written: QNII.HLP",
            "Written: README.TXT"};
}

bool MakeUnixLink(const std::string& target, const std::string& link)
{
    using UnixName = char*(CDECL*)(LPCWSTR);
    // Wine's kernel32 exports this function and that of Windows does not, so on Windows the lookup
    // gives null and no link is made.
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName)
        return false;
    auto unixPath = [&](const std::string& path) {
        char* name = unixName(std::filesystem::path(path).wstring().c_str());
        // The name is copied before its buffer, which comes from the process heap, is freed. A
        // null name becomes an empty text, which ends the attempt below.
        const std::string text = name ? name : "";
        HeapFree(GetProcessHeap(), 0, name);
        return text;
    };
    const std::string unixTarget = unixPath(target), unixLink = unixPath(link);
    if (unixTarget.empty() || unixLink.empty())
        return false;
    // Wine runs a Unix program named by its Unix path.
    std::string command = "/bin/ln -s \"" + unixTarget + "\" \"" + unixLink + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    // Closing the handles does not stop the process; the wait below watches for the link itself.
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    // Seen from here, the link is what it points to (a link to a folder
    // shown as a reparse point besides), once it is there: the handle of a
    // Unix process tells nothing of its end.
    return WaitUntil([&] {
        const DWORD attributes = GetFileAttributesA(link.c_str());
        // A folder may give 0x10 and its link 0x410; without the reparse bit 0x400 both are 0x10.
        // A missing target gives INVALID_FILE_ATTRIBUTES, which has that bit set and so never
        // matches, and the wait runs out.
        return attributes != INVALID_FILE_ATTRIBUTES
               && (attributes & ~FILE_ATTRIBUTE_REPARSE_POINT) == GetFileAttributesA(target.c_str());
    }, WAIT_MS);
}

void SilentScenario::SetUp()
{
    InUseScenario::SetUp();
    // /D= takes the rest of the line: a folder with spaces needs no quotes.
    const std::string spaced = product + " of Quillon II";
    ASSERT_TRUE(MoveFileA(product.c_str(), spaced.c_str()));
    // Changed only after the move has succeeded, so product names an existing folder even when the
    // assertion leaves early.
    product = spaced;
    const std::string logs = WorkFolder() + "\\silent logs";
    std::filesystem::create_directories(logs);
    context = {UpdaterExe(), product, logs + "\\" + std::filesystem::path(product).filename().string() + ".log"};
    missingLog = logs + "\\missing\\qnupdate.log";
    // Binary mode keeps the CR LF as written. The unnamed stream closes at the end of the
    // statement, before a run opens the log.
    std::ofstream(context.log, std::ios::binary) << EARLIER_RUN;
}

void SilentScenario::TearDown()
{
    // A log that is already gone is no failure of the scenario, so the error is dropped.
    std::error_code ignored;
    std::filesystem::remove(context.log, ignored);
    InUseScenario::TearDown();
}

std::optional<DWORD> SilentScenario::RunSilent(const std::string& arguments, const std::string& exe,
                                               const std::optional<std::string>& installPath)
{
    UpdaterOptions options;
    options.exe = exe;
    options.arguments = arguments;
    options.installPath = installPath;
    // Has to come before the process is created, so that the start time and the log's length are
    // older than anything the run writes.
    MarkRunStart();
    UpdaterRun silent(options);
    if (!silent.Started())
        return std::nullopt;
    size_t windows = 0;
    const DWORD start = GetTickCount();
    WaitUntil([&] {
        // Keeps the highest count seen, so a window that has closed again by the end still fails
        // the run.
        windows = std::max(windows, AllTopWindows(silent.Pid()).size());
        return !silent.Running();
    }, SILENT_WAIT_MS, 2);
    std::printf("silent run of %lu ms\n", static_cast<unsigned long>(GetTickCount() - start));
    if (windows)
        silent.Shot("window");
    EXPECT_EQ(windows, 0u) << "the silent updater made a window";
    // The waiting was done above, so this only asks. A run still going gives no code, and the
    // destructor of UpdaterRun then ends it.
    const std::optional<DWORD> code = silent.WaitExit(0);
    // Taken after the exit, so that the stamp of the last line cannot be later.
    ended = LocalNow();
    return code;
}

void SilentScenario::MarkRunStart()
{
    started = LocalNow();
    std::error_code error;
    // For a log that does not exist the size call sets the error instead of throwing, and the
    // run's events then begin at 0.
    logOffset = std::filesystem::file_size(context.log, error);
    if (error)
        logOffset = 0;
}

std::vector<std::string> SilentScenario::LoggedEvents()
{
    // Empty when the run was not made by RunSilent, or when its events were read before; the
    // present time is then the upper limit.
    if (ended.empty())
        ended = LocalNow();
    std::ifstream in(context.log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.compare(0, std::strlen(EARLIER_RUN), EARLIER_RUN), 0) << "the log was not appended to";
    std::vector<std::string> events;
    unsigned long processId = 0;
    // The earlier line is 26 bytes long, so the events of a first run begin at 26. A log shorter
    // than the offset yields no events.
    for (size_t at = std::min<size_t>(logOffset, text.size()); at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "the log's last line has no CR LF";
            // The unfinished line is still split and returned, so its text can be compared; the
            // step of two then passes the end and stops the loop.
            end = text.size();
        }
        const std::string line = text.substr(at, end - at);
        at = end + 2;
        LogLine parts;
        EXPECT_TRUE(SplitLogLine(line, parts)) << line;
        // The limits are texts, so this relies on a stamp format whose alphabetical order is also
        // the order in time.
        EXPECT_TRUE(parts.stamp >= started && parts.stamp <= ended)
            << line << " (run from " << started << " to " << ended << ")";
        // One run, one process: every line of it carries the same id.
        if (processId == 0)
            processId = parts.processId;
        EXPECT_EQ(parts.processId, processId) << line;
        EXPECT_NE(parts.processId, 0ul) << line;
        events.push_back(parts.event);
    }
    // Cleared so that a later run started in another way does not get this run's end as its limit.
    ended.clear();
    return events;
}

std::vector<std::string> SilentScenario::SampleUpdateThen(const std::vector<std::string>& last) const
{
    std::vector<std::string> events = SampleUpdateEvents(context);
    events.insert(events.end(), last.begin(), last.end());
    return events;
}
