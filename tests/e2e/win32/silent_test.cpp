// Unattended updates: qnupdate.exe /S [/LOG=file] [/D=folder] shows no
// window at all, takes the wizard's steps and tells how they went by its
// exit code and in its log. Also what the switches do for the wizard, and
// one update at a time, silent or not.
#include <algorithm>
#include <filesystem>

#include "crc32.h"
#include "logged.h"
#include "packages.h"
#include "patchjournal.h"
#include "patchname.h"
#include "pkgimage.h"
#include "unattended.h"

namespace {

// Written in any of the ways the switches allow, the sample update is
// applied whole and logged entry by entry.
struct SwitchForm {
    const char* name;
    std::string (*arguments)(const Context&);
    bool folderFromTheLookup; // QNII_InstPath names the product
};

class SilentUpdate : public SilentScenario, public testing::WithParamInterface<SwitchForm> {};

TEST_P(SilentUpdate, WritesEveryEntryAndExits0)
{
    const SwitchForm& c = GetParam();
    const std::optional<DWORD> code =
        RunSilent(c.arguments(context), UpdaterExe(), c.folderFromTheLookup ? std::optional(product) : std::nullopt);
    ASSERT_TRUE(code) << "the updater did not end";
    EXPECT_EQ(*code, 0u);
    EXPECT_EQ(ReadFolder(product), ReadFolder(SampleFolder("v2")));
    EXPECT_TRUE(PendingRenames().empty());
    ExpectEvents(LoggedEvents(), SampleUpdateThen({"End: updated; exit code 0"}));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SilentUpdate,
    testing::Values(
        SwitchForm{"FolderFromD", [](const Context& c) { return "/S /LOG=\"" + c.log + "\" /D=" + c.product; }, false},
        SwitchForm{"QuotedFolderLowerCaseAndDashes",
                 [](const Context& c) { return "-s -log=\"" + c.log + "\" /d=\"" + c.product + "\""; }, false},
        // As programs pass an argument with spaces: quoted whole.
        SwitchForm{"WholeDQuoted",
                   [](const Context& c) { return "/S /LOG=\"" + c.log + "\" \"/D=" + c.product + "\""; }, false},
        SwitchForm{"FolderFromTheLookup", [](const Context& c) { return "/LOG=\"" + c.log + "\" /S"; }, true}),
    [](const testing::TestParamInfo<SwitchForm>& info) { return std::string(info.param.name); });

class Silent : public SilentScenario {};

// A file another process holds open: one that may not be moved (the holder
// does not share deleting) is replaced at the next restart, which is not
// made; one that may be moved is replaced now.
struct Holder {
    const char* name;
    const char* file;
    DWORD share;
    bool atRestart;
};

class SilentInUse : public SilentScenario, public testing::WithParamInterface<Holder> {};

TEST_P(SilentInUse, FileIsReplacedNowOrAtTheNextRestart)
{
    const Holder& c = GetParam();
    ASSERT_TRUE(HoldOpen(c.file, c.share));
    const std::optional<DWORD> code = RunSilent(Switches());
    ASSERT_TRUE(code);
    const FolderState update = ReadFolder(SampleFolder("v2"));
    std::vector<std::string> expected = SampleUpdateThen({"End: updated; exit code 0"});
    if (!c.atRestart) {
        EXPECT_EQ(*code, 0u);
        EXPECT_EQ(ReadFolder(product).at(c.file), update.at(c.file)) << "not replaced while held";
        // The old copy, removed while its holder still had it open, is gone
        // only once no one holds it: the update's own folder, which it kept,
        // goes at the next restart or with the next run.
        Release();
        expected.insert(expected.end() - 1, "Warning: the update's own folder QNUPDATE.TMP could not be removed "
                                            "whole (Directory is not empty.); it goes at the next restart, or the "
                                            "next update of the folder removes it");
        ExpectEvents(LoggedEvents(), expected);
        for (const std::string& name : PendingRenames())
            EXPECT_TRUE(name.empty() || name.find("\\QNUPDATE.TMP") != std::string::npos) << name;
        ASSERT_EQ(RunSilent(Switches()), std::optional<DWORD>(0));
        EXPECT_EQ(ReadFolder(product), update);
        return;
    }
    EXPECT_EQ(*code, 3010u);
    // Had the updater restarted Windows, the prefix would have performed
    // the replacement and ended the driver too.
    const FolderState now = ReadFolder(product);
    EXPECT_EQ(now.at(c.file), installed.at(c.file));
    const std::string staged = StagedFile();
    ASSERT_FALSE(staged.empty()) << "no staged file waits in the update's own folder";
    EXPECT_EQ(ReadAll(product + "\\" + staged), update.at(c.file).content);
    FolderState others = now;
    others.erase("QNUPDATE.TMP");
    others[c.file] = update.at(c.file);
    EXPECT_EQ(others, update) << "another file is not new, or one was left behind";
    ExpectPendingReplacement(staged, c.file);

    expected.back() = "End: updated, a restart is needed to finish; exit code 3010";
    *std::find(expected.begin(), expected.end(), std::string("Written: ") + c.file) =
        std::string("Will be replaced at the next restart: ") + c.file + " (in use)";
    ExpectEvents(LoggedEvents(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, SilentInUse,
    testing::Values(
        // The check before the update finds it in use: no writer may open it.
        Holder{"ReadSharedOnly", HELD_FILE, FILE_SHARE_READ, true},
        // It may be opened for writing, but not moved aside.
        Holder{"WriteSharedNotDelete", "README.TXT", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        Holder{"DeleteShared", "README.TXT", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false}),
    [](const testing::TestParamInfo<Holder>& info) { return std::string(info.param.name); });

// A folder where a product file should be: no file can replace it, so the
// update changes nothing at all. Once that is fixed, the same update is
// applied; run once more, it finds itself applied and writes nothing.
TEST_F(Silent, FileThatCannotBeWrittenChangesNothingAndExits1603ThenTheFixedFolderIsUpdatedOnce)
{
    const std::string blocked = product + "\\README.TXT";
    ASSERT_TRUE(DeleteFileA(blocked.c_str()));
    ASSERT_TRUE(CreateDirectoryA(blocked.c_str(), nullptr));
    installed = ReadFolder(product);
    ULONGLONG folderWritten = FolderWriteTime(product);
    std::optional<DWORD> code = RunSilent(Switches());
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 1603u);
    EXPECT_EQ(ReadFolder(product), installed);
    EXPECT_EQ(FolderWriteTime(product), folderWritten) << "a file was made or removed in the folder";
    const std::string failure = "Not written: README.TXT: ";
    std::vector<std::string> events = LoggedEvents();
    ExpectEvents(events, {SampleStart(context), "Folder: \"" + product + "\"", AcceptedEvent(), "Package check: sound",
                          failure + "...", "Not applied: nothing was changed, the product is as it was",
                          "End: failed; exit code 1603"});
    // The system's text for the failure, not the code alone.
    for (const std::string& event : events)
        if (event.compare(0, failure.size(), failure) == 0) {
            EXPECT_GT(event.size(), failure.size() + 3) << event;
            EXPECT_EQ(event.find("system error"), std::string::npos) << event;
        }

    ASSERT_TRUE(RemoveDirectoryA(blocked.c_str()));
    ASSERT_TRUE(CopyFileA((SampleFolder("v1") + "\\README.TXT").c_str(), blocked.c_str(), FALSE));
    code = RunSilent(Switches());
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
    const FolderState updated = ReadFolder(product);
    EXPECT_EQ(updated, ReadFolder(SampleFolder("v2")));
    ExpectEvents(LoggedEvents(), SampleUpdateThen({"End: updated; exit code 0"}));

    folderWritten = FolderWriteTime(product);
    code = RunSilent(Switches());
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
    EXPECT_EQ(ReadFolder(product), updated);
    EXPECT_EQ(FolderWriteTime(product), folderWritten) << "a file was made or removed in the folder";
    ExpectEvents(LoggedEvents(), {SampleStart(context), "Folder: \"" + product + "\"", UpToDateEvent(),
                                  "End: already up to date, nothing was written; exit code 0"});
}

TEST_F(Silent, LargeUpdateShowsNoWindowWhileItWorks)
{
    const StampedUpdate& update = LargeUpdate();
    ASSERT_FALSE(update.exe.empty());
    const std::optional<DWORD> code = RunSilent(Switches(), update.exe);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
    EXPECT_EQ(ReadFolder(product), UpdatedState(installed, update));
    const std::vector<std::string> events = LoggedEvents();
    ASSERT_FALSE(events.empty());
    std::vector<std::string> written;
    for (const std::string& event : events)
        if (event.compare(0, 9, "Written: ") == 0)
            written.push_back(event.substr(9));
    EXPECT_EQ(written, update.names);
    EXPECT_EQ(events.back(), "End: updated; exit code 0");
}

// The package's texts are in code page 1252; the log holds them as UTF-8:
// the euro sign, the quotes and dashes of 0x80-0x9F and the letters whose
// capitals lie there, the Latin-1 half up to y diaeresis, and a byte that
// 1252 leaves undefined (U+0081, as Windows reads it).
TEST_F(Silent, ProductTextsAreLoggedInUtf8)
{
    ULONG accepted = 0;
    ASSERT_TRUE(FileCrc32((SampleFolder("v1") + "\\QNII.EXE").c_str(), accepted));
    PackageImage image;
    image.TargetName("QNII.EXE")
        .Checksum(0, accepted)
        .Description("Quillon II 1.1 \x80 r\xE9vision \x96 \x97 \x84\x91\x92\x93\x94 \x85 \x99 \x81 (test)");
    const char name[] = "R\xE9sum\xE9 \x80\x8A\x8C\x8E\x9A\x9C\x9E\x9F\xFF.TXT";
    image.StoredFile(name, "notes").Seal();
    context.exe = WorkFolder() + "\\qnupdate-silent-cp1252.exe";
    ASSERT_TRUE(WriteRawPackage(image.bytes, context.exe));

    const std::optional<DWORD> code = RunSilent(Switches(), context.exe);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
    EXPECT_NE(GetFileAttributesA((product + "\\" + name).c_str()), INVALID_FILE_ATTRIBUTES);
    // On the disk the name is the characters code page 1252 gives its bytes.
    const std::filesystem::path wide =
        std::filesystem::path(product) / L"R\u00e9sum\u00e9 \u20ac\u0160\u0152\u017d\u0161\u0153\u017e\u0178\u00ff.TXT";
    EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
    ExpectEvents(LoggedEvents(),
                 {StartEvent(context, "silent",
                             "\"Quillon II 1.1 \xE2\x82\xAC r\xC3\xA9vision \xE2\x80\x93 \xE2\x80\x94 "
                             "\xE2\x80\x9E\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D \xE2\x80\xA6 "
                             "\xE2\x84\xA2 \xC2\x81 (test)\"",
                             "\"" + product + "\""),
                  "Folder: \"" + product + "\"", AcceptedEvent(), "Package check: sound",
                  "Written: R\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC\xC5\xA0\xC5\x92\xC5\xBD\xC5\xA1\xC5\x93\xC5\xBE\xC5\xB8"
                  "\xC3\xBF.TXT",
                  "End: updated; exit code 0"});
}

TEST_F(Silent, LogThatCannotBeOpenedStopsTheRunBeforeAnythingIsWrittenAndExits1603)
{
    const std::optional<DWORD> code = RunSilent("/S /LOG=\"" + missingLog + "\" /D=" + product);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 1603u);
    EXPECT_EQ(ReadFolder(product), installed);
    EXPECT_FALSE(std::filesystem::exists(missingLog));
}

// A log that would be written into a file of the update, or into its own
// files, however the path names it: the run stops before a line is
// written, and nothing is written or made in the folder. Decided by the
// identity of files and folders, not the path's text.
struct LogInTheFolder {
    const char* name;
    std::string (*log)(const std::string& product);
};

class SilentLogInTheFolder : public SilentScenario, public testing::WithParamInterface<LogInTheFolder> {};

TEST_P(SilentLogInTheFolder, WritesNothingAndExits1603)
{
    const ULONGLONG folderWritten = FolderWriteTime(product);
    const std::optional<DWORD> code = RunSilent("/S /LOG=\"" + GetParam().log(product) + "\" /D=" + product);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 1603u);
    EXPECT_EQ(ReadFolder(product), installed);
    EXPECT_EQ(FolderWriteTime(product), folderWritten) << "a file was made or removed in the folder";
}

INSTANTIATE_TEST_SUITE_P(
    Logs, SilentLogInTheFolder,
    testing::Values(
        LogInTheFolder{"ProductFile", [](const std::string& p) { return p + "\\README.TXT"; }},
        LogInTheFolder{"ProductFileInOtherCaseThroughTheParent",
                       [](const std::string& p) {
                           return p + "\\..\\" + std::filesystem::path(p).filename().string() + "\\readme.txt";
                       }},
        LogInTheFolder{"Journal", [](const std::string& p) { return p + "\\" + JOURNAL_NAME; }},
        LogInTheFolder{"UpdateFolderInLowerCase", [](const std::string& p) { return p + "\\qnupdate.tmp"; }},
        // A file the update makes: not there yet, and not made by the log.
        LogInTheFolder{"NewFileOfTheUpdate", [](const std::string& p) { return p + "\\QNII.DIC"; }},
        LogInTheFolder{"LongPathPrefix", [](const std::string& p) { return "\\\\?\\" + p + "\\README.TXT"; }},
        // Wine makes a short name for a long one when asked for it.
        LogInTheFolder{"ShortNameOfTheFolder",
                       [](const std::string& p) {
                           char shortName[MAX_PATH];
                           const DWORD length = GetShortPathNameA(p.c_str(), shortName, sizeof shortName);
                           EXPECT_TRUE(length && length < sizeof shortName && p != shortName) << p;
                           return std::string(shortName) + "\\README.TXT";
                       }},
        // Another name of the same file, outside the folder.
        LogInTheFolder{"HardLinkOutside",
                       [](const std::string& p) {
                           const std::string link = p + "-README.TXT";
                           EXPECT_TRUE(CreateHardLinkA(link.c_str(), (p + "\\README.TXT").c_str(), nullptr)) << link;
                           return link;
                       }},
        // Through a link to the folder, outside it.
        LogInTheFolder{"LinkToTheFolder",
                       [](const std::string& p) {
                           const std::string link = p + "-link";
                           EXPECT_TRUE(MakeUnixLink(p, link)) << link;
                           return link + "\\README.TXT";
                       }}),
    [](const testing::TestParamInfo<LogInTheFolder>& info) { return std::string(info.param.name); });

// The installed product is not one the update applies to: nothing written.
struct Installed {
    const char* name;
    bool otherVersion; // else the main file is missing
};

class SilentNotApplicable : public SilentScenario, public testing::WithParamInterface<Installed> {};

TEST_P(SilentNotApplicable, WritesNothingAndExits1642)
{
    const std::string main = product + "\\QNII.EXE";
    std::string found = "QNII.EXE is missing";
    if (GetParam().otherVersion) {
        MakeOtherVersion(main);
        found = "QNII.EXE (CRC-32 " + CrcText(main) + ") is not a version this update applies to";
    } else {
        ASSERT_TRUE(DeleteFileA(main.c_str()));
    }
    installed = ReadFolder(product);
    const std::optional<DWORD> code = RunSilent(Switches());
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 1642u);
    EXPECT_EQ(ReadFolder(product), installed);
    std::vector<std::string> expected{SampleStart(context), "Folder: \"" + product + "\"", "Target check: " + found};
    if (GetParam().otherVersion)
        expected.push_back("Target check: this update applies to the versions whose main file has CRC-32 "
                           + CrcText(SampleFolder("v1") + "\\QNII.EXE") + "; update the product to one of them "
                           "first, or use the update made for the installed version");
    expected.push_back("End: not applied, this update does not apply to the installed product; exit code 1642");
    ExpectEvents(LoggedEvents(), expected);
}

// A folder whose main file is new already and whose other files are old
// (an update stopped half way, or a file copied by hand) is completed.
TEST_F(Silent, PartlyUpdatedFolderIsCompleted)
{
    const std::string main = product + "\\QNII.EXE";
    ASSERT_TRUE(CopyFileA((SampleFolder("v2") + "\\QNII.EXE").c_str(), main.c_str(), FALSE));
    const std::optional<DWORD> code = RunSilent(Switches());
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
    EXPECT_EQ(ReadFolder(product), ReadFolder(SampleFolder("v2")));
    const std::vector<std::string> events = LoggedEvents();
    const std::string partly = "Target check: QNII.EXE (CRC-32 " + CrcText(main)
                               + ") is the version this update installs, but not every file of it is in place: "
                                 "the folder is partly updated, and this update completes it";
    EXPECT_NE(std::find(events.begin(), events.end(), partly), events.end()) << partly;
    EXPECT_EQ(events.back(), "End: updated; exit code 0");
}

INSTANTIATE_TEST_SUITE_P(Products, SilentNotApplicable,
                         testing::Values(Installed{"OtherVersion", true}, Installed{"MainFileMissing", false}),
                         [](const testing::TestParamInfo<Installed>& info) { return std::string(info.param.name); });

// What stops a silent run before anything is written, and what its log says.
struct Stop {
    const char* name;
    std::string (*exe)();                        // the updater to run
    std::string (*arguments)(const Context&);
    std::vector<std::string> (*events)(const Context&);
};

std::vector<std::uint8_t> FlippedBitPackage()
{
    std::vector<std::uint8_t> sample = SamplePackageBytes();
    sample.at(sample.size() / 2) ^= 0x10;
    return sample;
}

std::string FlippedBitUpdater()
{
    const std::string exe = WorkFolder() + "\\qnupdate-silent-flipped.exe";
    EXPECT_TRUE(WriteRawPackage(FlippedBitPackage(), exe));
    return exe;
}

std::string WithLog(const Context& c, const std::string& more)
{
    return "/S /LOG=\"" + c.log + "\"" + more;
}

class SilentFailure : public SilentScenario, public testing::WithParamInterface<Stop> {};

TEST_P(SilentFailure, WritesNothingAndExits1603)
{
    const Stop& c = GetParam();
    context.exe = c.exe();
    const std::optional<DWORD> code = RunSilent(c.arguments(context), context.exe);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 1603u);
    EXPECT_EQ(ReadFolder(product), installed);
    std::vector<std::string> expected = c.events(context);
    expected.push_back("End: failed; exit code 1603");
    ExpectEvents(LoggedEvents(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, SilentFailure,
    testing::Values(
        Stop{"NoPackage", BareUpdaterExe, [](const Context& c) { return WithLog(c, " /D=" + c.product); },
             [](const Context& c) -> std::vector<std::string> {
                 return {StartEvent(c, "silent", "(cannot be read)", "\"" + c.product + "\""),
                         "Package check: damaged or missing, the program carries no package with a sound header"};
             }},
        Stop{"FlippedBit", FlippedBitUpdater, [](const Context& c) { return WithLog(c, " /D=" + c.product); },
             [](const Context& c) -> std::vector<std::string> {
                 return {SampleStart(c), "Folder: \"" + c.product + "\"", AcceptedEvent(),
                         "Package check: damaged, the package's CRC-32 is ..."};
             }},
        Stop{"FolderMissing", UpdaterExe,
             [](const Context& c) { return WithLog(c, " /D=" + c.product + "\\missing"); },
             [](const Context& c) -> std::vector<std::string> {
                 const std::string missing = "\"" + c.product + "\\missing\"";
                 return {StartEvent(c, "silent", std::string("\"") + SAMPLE_DESCRIPTION + "\"", missing),
                         "Folder: " + missing + " cannot be used: ..."};
             }},
        Stop{"NoFolderGivenOrFound", UpdaterExe, [](const Context& c) { return WithLog(c, ""); },
             [](const Context& c) -> std::vector<std::string> {
                 return {StartEvent(c, "silent", std::string("\"") + SAMPLE_DESCRIPTION + "\"",
                                    "(none given or found)"),
                         "Folder: none given with /D= and none found in QNII_InstPath or the registry"};
             }}),
    [](const testing::TestParamInfo<Stop>& info) { return std::string(info.param.name); });

// A command line that is not understood: nothing shown, nothing written,
// whether or not it asks for silence; logged where it names a log.
struct Refused {
    const char* name;
    const char* arguments;
    const char* logged; // the refusal, when the line names the scenario's log
};

class SilentRefused : public SilentScenario, public testing::WithParamInterface<Refused> {};

TEST_P(SilentRefused, ShowsNothingWritesNothingAndExits87)
{
    const Refused& c = GetParam();
    const std::string arguments = c.logged ? WithLog(context, std::string(" ") + c.arguments) : c.arguments;
    const std::optional<DWORD> code = RunSilent(arguments, UpdaterExe(), product);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 87u);
    EXPECT_EQ(ReadFolder(product), installed);
    std::vector<std::string> expected;
    if (c.logged)
        expected = {"Start: program \"" + context.exe + "\", command line refused: " + c.logged,
                    "End: not started, bad command line; exit code 87"};
    ExpectEvents(LoggedEvents(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SilentRefused,
    testing::Values(Refused{"UnknownSwitch", "/S /Q", nullptr}, Refused{"UnknownSwitchWithoutS", "/X", nullptr},
                    Refused{"NotASwitch", "/S quiet", nullptr}, Refused{"EmptyLog", "/S /LOG=", nullptr},
                    Refused{"SGivenTwice", "/S /S", nullptr}, Refused{"DWithoutFolder", "/S /D=", nullptr},
                    Refused{"LoggedRefusal", "/Q", "unknown switch \"/Q\""}),
    [](const testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

// /D= and /LOG= without /S: the wizard offers the folder and keeps the log.
class WizardSwitches : public SilentScenario {};

TEST_F(WizardSwitches, DOffersTheFolderAndTheRunIsLogged)
{
    UpdaterOptions options;
    options.exe = UpdaterExe();
    options.arguments = "/LOG=\"" + context.log + "\" /D=" + product;
    MarkRunStart();
    Start(options);
    PassToCheck(); // the field holds the folder /D= gave
    ExitComplete();
    ExpectExit();
    EXPECT_EQ(ReadFolder(product), ReadFolder(SampleFolder("v2")));
    std::vector<std::string> expected = SampleUpdateEvents(context, "wizard");
    expected.push_back("End: updated; exit code 0");
    ExpectEvents(LoggedEvents(), expected);
}

TEST_F(WizardSwitches, LogThatCannotBeOpenedDoesNotStopTheWizard)
{
    UpdaterOptions options;
    options.exe = UpdaterExe();
    options.installPath = product;
    options.arguments = "/LOG=\"" + missingLog + "\"";
    Start(options);
    PassToCheck();
    ExitComplete();
    ExpectExit();
    EXPECT_EQ(ReadFolder(product), ReadFolder(SampleFolder("v2")));
    EXPECT_FALSE(std::filesystem::exists(missingLog));
}

// One update at a time: a second updater, silent or not, refuses at once
// while the first waits at its Welcome dialog, and the first goes on.
class SecondUpdate : public SilentScenario {
protected:
    HWND StartFirstWizard()
    {
        Start();
        return Expect(CAPTION_WELCOME, "first-welcome");
    }

    void CancelFirstWizard(HWND welcome)
    {
        ASSERT_TRUE(IsWindowVisible(welcome)) << "the first updater's Welcome dialog is gone";
        Click(welcome, IDCANCEL);
        ExpectExit(1602);
    }
};

TEST_F(SecondUpdate, SilentExits1618AndTheNextRunAfterTheFirstUpdates)
{
    HWND welcome = StartFirstWizard();
    ASSERT_TRUE(welcome);
    const std::optional<DWORD> code = RunSilent(Switches());
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 1618u);
    EXPECT_EQ(ReadFolder(product), installed);
    ExpectEvents(LoggedEvents(), {SampleStart(context), "Another update of Quillon II is already running",
                                  "End: not started, another update is already running; exit code 1618"});
    CancelFirstWizard(welcome);

    // The first one's lock ended with it.
    const std::optional<DWORD> again = RunSilent(Switches());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, 0u);
    EXPECT_EQ(ReadFolder(product), ReadFolder(SampleFolder("v2")));
}

TEST_F(SecondUpdate, WizardSaysAnotherUpdateIsRunningAndEnds)
{
    HWND welcome = StartFirstWizard();
    ASSERT_TRUE(welcome);
    UpdaterOptions options;
    options.exe = UpdaterExe();
    options.installPath = product;
    UpdaterRun second(options);
    ASSERT_TRUE(second.Started());
    HWND box = second.WaitMessageBox(WAIT_MS);
    ASSERT_TRUE(box) << "no message from the second updater";
    EXPECT_EQ(MessageText(box), TEXT_ALREADY_RUNNING);
    EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
    EXPECT_TRUE(TopWindows(second.Pid(), MAIN_TITLE).empty()) << "the second updater showed its main window";
    EXPECT_EQ(second.CountDialogs(CAPTION_WELCOME), 0u);
    Settle(box);
    second.Shot("already-running");
    Click(box, IDOK);
    const std::optional<DWORD> code = second.WaitExit(WAIT_MS);
    ASSERT_TRUE(code) << "the second updater did not end";
    EXPECT_EQ(*code, 1618u);
    EXPECT_EQ(ReadFolder(product), installed);
    CancelFirstWizard(welcome);
}

} // namespace

namespace {

// /CHECK: every check of the update, nothing written, and the exit code the
// update would give: the same folder then updated ends with that code.
enum class Before { Nothing, OtherVersion, FileInUse };
struct DryRun {
    const char* name;
    Before before;
    DWORD exitCode;
};

class SilentCheck : public Silent, public testing::WithParamInterface<DryRun> {};

TEST_P(SilentCheck, WritesNothingAndEndsWithTheCodeTheUpdateGives)
{
    const DryRun& c = GetParam();
    if (c.before == Before::OtherVersion)
        MakeOtherVersion(product + "\\QNII.EXE");
    if (c.before == Before::FileInUse) {
        ASSERT_TRUE(HoldOpen());
    }
    installed = ReadFolder(product);
    const ULONGLONG folderWritten = FolderWriteTime(product);
    const std::optional<DWORD> code = RunSilent("/S /CHECK /LOG=\"" + context.log + "\" /D=" + product);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, c.exitCode);
    EXPECT_EQ(ReadFolder(product), installed);
    EXPECT_EQ(FolderWriteTime(product), folderWritten) << "a name was made or removed in the folder";
    const std::vector<std::string> events = LoggedEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().rfind("End: check only, nothing was written; the update would end ", 0), 0u)
        << events.back();
    EXPECT_EQ(RunSilent(Switches()), std::optional<DWORD>(c.exitCode));
}

INSTANTIATE_TEST_SUITE_P(Folders, SilentCheck,
                         testing::Values(DryRun{"TheOldVersion", Before::Nothing, 0},
                                         DryRun{"AnotherVersion", Before::OtherVersion, 1642},
                                         DryRun{"AFileInUse", Before::FileInUse, 3010}),
                         [](const testing::TestParamInfo<DryRun>& info) { return std::string(info.param.name); });

} // namespace
