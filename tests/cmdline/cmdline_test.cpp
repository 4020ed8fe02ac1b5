// The updater's command line, as an administrator's script writes it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cmdline.h"

namespace {

struct Case {
    std::string line;
    bool silent;
    std::optional<std::string> folder;
    std::optional<std::string> logFile;
    bool refused;
};

class Parse : public testing::TestWithParam<Case> {};

TEST_P(Parse, ReadsTheSwitches)
{
    const Case& c = GetParam();
    SCOPED_TRACE("command line: " + c.line);
    const CommandLine line = ParseCommandLine(c.line.c_str());
    EXPECT_EQ(line.silent, c.silent);
    EXPECT_EQ(line.folder, c.folder);
    EXPECT_EQ(line.logFile, c.logFile);
    EXPECT_EQ(!line.error.empty(), c.refused) << line.error;
}

const std::string kLongFolder(1023, 'f');
const std::string kTooLongFolder(1024, 'f');

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Parse,
    testing::Values(
        // Nothing at all: the wizard as ever.
        Case{"", false, std::nullopt, std::nullopt, false},
        Case{"  \t ", false, std::nullopt, std::nullopt, false},
        // Case and the two switch marks.
        Case{"/S", true, std::nullopt, std::nullopt, false},
        Case{"/s", true, std::nullopt, std::nullopt, false},
        Case{"-S", true, std::nullopt, std::nullopt, false},
        Case{"/log=a.log -s", true, std::nullopt, "a.log", false},
        Case{"-Log=C:\\logs\\qn.log", false, std::nullopt, "C:\\logs\\qn.log", false},
        // /D= takes the rest of the line, spaces and switch-like text too.
        Case{"/S /D=C:\\Program Files\\Quillon II", true, "C:\\Program Files\\Quillon II", std::nullopt, false},
        Case{"/S /D=C:\\Quillon /Save /LOGS /Data", true, "C:\\Quillon /Save /LOGS /Data", std::nullopt, false},
        Case{"/S /D=\"C:\\Quillon /S /LOG=x\"", true, "C:\\Quillon /S /LOG=x", std::nullopt, false},
        Case{"/S /D=C:\\Quillon II  \t", true, "C:\\Quillon II", std::nullopt, false},
        Case{"/D=C:\\Quillon II", false, "C:\\Quillon II", std::nullopt, false},
        // Quotes around the folder or the log file are taken off.
        Case{"/S /D=\"C:\\Program Files\\Quillon II\"", true, "C:\\Program Files\\Quillon II", std::nullopt, false},
        Case{"/S /LOG=\"C:\\My Logs\\qn.log\" /D=C:\\Q", true, "C:\\Q", "C:\\My Logs\\qn.log", false},
        Case{"\"/LOG=C:\\My Logs\\qn.log\"", false, std::nullopt, "C:\\My Logs\\qn.log", false},
        // A program that quotes every argument with spaces quotes /D= whole.
        Case{"/S \"/D=C:\\Program Files\\Quillon II\"", true, "C:\\Program Files\\Quillon II", std::nullopt, false},
        Case{"\"-d=C:\\Q\" ", false, "C:\\Q", std::nullopt, false},
        Case{"/D=" + kLongFolder, false, kLongFolder, std::nullopt, false},
        // Refused: what is not understood, named twice or names nothing.
        Case{"/S /Q", true, std::nullopt, std::nullopt, true},
        Case{"/SILENT", false, std::nullopt, std::nullopt, true},
        Case{"S", false, std::nullopt, std::nullopt, true},
        Case{"/", false, std::nullopt, std::nullopt, true},
        Case{"/S /S", true, std::nullopt, std::nullopt, true},
        Case{"/LOG=a /LOG=b", false, std::nullopt, "a", true},
        Case{"/S /LOG=", true, std::nullopt, std::nullopt, true},
        Case{"/S /LOG", true, std::nullopt, std::nullopt, true},
        Case{"/S /LOG=\"a b", true, std::nullopt, "a b", true},
        Case{"/S /D=", true, std::nullopt, std::nullopt, true},
        Case{"/S /D=\"\"", true, std::nullopt, std::nullopt, true},
        Case{"/S /D", true, std::nullopt, std::nullopt, true},
        Case{"/S /D=\"C:\\Quillon II", true, std::nullopt, std::nullopt, true},
        Case{"\"/D=C:\\Q\" /S", false, "C:\\Q", std::nullopt, true},
        Case{"/D=" + kTooLongFolder, false, std::nullopt, std::nullopt, true},
        // /D= put before another switch: refused, the switches after it read.
        Case{"/S -d=C:\\Quillon II /LOG=x", true, std::nullopt, "x", true},
        Case{"/D=C:\\prod /LOG=C:\\x.log", false, std::nullopt, "C:\\x.log", true},
        Case{"/D=C:\\prod /s", true, std::nullopt, std::nullopt, true},
        Case{"/D=C:\\prod /S /log=x", true, std::nullopt, "x", true},
        Case{"/D=C:\\a\t/d=C:\\b", false, "C:\\b", std::nullopt, true},
        Case{"/D=\"C:\\prod\" /LOG=x", false, std::nullopt, "x", true},
        // A refused line still names its log, before or after the fault.
        Case{"/X /LOG=x.log", false, std::nullopt, "x.log", true}),
    [](const testing::TestParamInfo<Case>& info) { return "Line" + std::to_string(info.index); });

TEST(CommandLineError, NamesTheFault)
{
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"/S /Q", "unknown switch \"/Q\""},
        {"/S /S", "/S is given twice"},
        {"/S /LOG=", "/LOG= names no file"},
        {"\"/D=C:\\Q\" /S", "/D= must come last"},
        {"/S quiet", "\"quiet\" is not a switch (switches begin with / or -)"},
        {"/Q /X", "unknown switch \"/Q\""}, // the first fault
        {"/D=C:\\prod /LOG=C:\\x.log", "/D= must be the last switch, since it takes the rest of the line: \"/LOG=\" follows it"},
        {"/D=C:\\prod /S", "/D= must be the last switch, since it takes the rest of the line: \"/S\" follows it"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseCommandLine(c.line).error, c.error) << c.line;
}

} // namespace

namespace {

// /CHECK: a dry run, of a silent run only.
TEST(CheckSwitch, IsTakenWithSAlone)
{
    const struct {
        const char* line;
        bool check;
        bool refused;
    } cases[] = {
        {"/S /CHECK", true, false},
        {"/check -s /D=C:\\Q", true, false},
        {"/S", false, false},
        {"/CHECK", true, true},
        {"/S /CHECK /CHECK", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const CommandLine line = ParseCommandLine(c.line);
        EXPECT_EQ(line.check, c.check);
        EXPECT_EQ(!line.error.empty(), c.refused) << line.error;
    }
}

} // namespace
