// What the scenarios of silent runs share (qnupdate.exe /S [/LOG=file]
// [/D=folder]): a product folder whose name has spaces, a log that already
// holds a line of an earlier run, runs watched for any window until they
// end, and the events each run adds to the log.
#ifndef E2E_UNATTENDED_H
#define E2E_UNATTENDED_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inuse.h"

// A silent run of the large update writes 35 MB and 305 files.
constexpr DWORD SILENT_WAIT_MS = 120000;

// Compares the events of a log with those expected. An expected event that
// ends in "..." needs only to begin with what comes before it (the system's
// own texts, a CRC-32 of damaged data).
void ExpectEvents(const std::vector<std::string>& events, const std::vector<std::string>& expected);

// How a silent run is started, and what it logs, in terms of the scenario.
struct Context {
    std::string exe;
    std::string product;
    std::string log;
};

std::string StartEvent(const Context& c, const std::string& mode, const std::string& package,
                       const std::string& folder);
// The Start line of the sample update for the scenario's folder.
std::string SampleStart(const Context& c, const std::string& mode = "silent");
// The target check of the sample update on version 1.0, and on 1.1, which
// it installs.
std::string AcceptedEvent();
std::string UpToDateEvent();
// The sample update's log from its start to its last entry.
std::vector<std::string> SampleUpdateEvents(const Context& c, const std::string& mode = "silent");

// A symbolic link at `link` to `target`, made the one way Wine has: a Unix
// link (ln -s), which Windows programs see as the file or folder it points
// to. False when it could not be made.
bool MakeUnixLink(const std::string& target, const std::string& link);

class SilentScenario : public InUseScenario {
protected:
    void SetUp() override;
    void TearDown() override;

    // The usual unattended line: the log (quoted, its folder has spaces),
    // then the product folder.
    std::string Switches() const { return "/S /LOG=\"" + context.log + "\" /D=" + product; }

    // Runs the updater to its end, looking all the while for any window of
    // it; its exit code, none when it did not end in time.
    std::optional<DWORD> RunSilent(const std::string& arguments, const std::string& exe = UpdaterExe(),
                                   const std::optional<std::string>& installPath = std::nullopt);

    // A run begins: what the log holds so far is older.
    void MarkRunStart();

    // The events the last run added to the log, every line checked for the
    // local time within the run and its CR LF end; the earlier content kept.
    std::vector<std::string> LoggedEvents();

    // The sample update's events, then `last`.
    std::vector<std::string> SampleUpdateThen(const std::vector<std::string>& last) const;

    Context context;
    std::string missingLog; // in a folder that does not exist
    std::string started, ended;
    std::uintmax_t logOffset = 0;
};

#endif
