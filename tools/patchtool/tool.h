// Shared pieces of the patchtool commands.
#ifndef PATCHTOOL_TOOL_H
#define PATCHTOOL_TOOL_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "patchrdr.h"

// Exit codes, as documented by `patchtool --help`.
enum ExitCode {
    EXIT_OK = 0,
    EXIT_ERROR = 1,       // an input or output file could not be used
    EXIT_USAGE = 2,       // the command line is wrong
    EXIT_DAMAGED = 3,     // the package is damaged or not a package
    EXIT_WRONG_TARGET = 4, // the installed target file is missing or not accepted
    EXIT_NOT_WRITTEN = 5, // the update was not applied: nothing was changed
};

using Args = std::vector<std::string>;

int RunBuild(const Args& args);
int RunList(const Args& args);
int RunVerify(const Args& args);
int RunExtract(const Args& args);
int RunCrc(const Args& args);
int RunStamp(const Args& args);

// A text from a package as a terminal may show it: control characters
// (those of ASCII, DEL and the C1 range) as \xHH, so that a package cannot
// send a terminal its escape sequences.
std::string Shown(const std::string& text);

// The words for a Windows system error code, as the apply reports them on
// both builds ("system error N" for one without words here).
std::string SystemErrorText(unsigned long code);

// Prints "patchtool: <message>" on stderr, its control characters shown.
void Complain(const std::string& message);
int UsageError(const std::string& message);

// A package opened for reading: a package file, or the package an updater
// executable carries (resource 100, name 100), read in place from the file.
// Either file is held against writers while it is open.
struct OpenedPackage {
    std::unique_ptr<PatchFileReader> reader;
};
// Opens a package file or an executable; on failure says why and returns
// the exit code.
int OpenPackage(const std::string& name, OpenedPackage& out);

// 1 when the file begins like a Windows executable.
bool IsExecutable(const std::string& name);

// A progress line on stderr, drawn only when stderr is a terminal.
class Progress {
public:
    Progress(const char* verb, std::size_t total);
    ~Progress();
    void Step(const std::string& name);

private:
    bool shown;
    const char* verb;
    std::size_t total, done = 0;
};

// Parses 0x-hex or decimal into 32 bits; false when it is neither.
bool ParseChecksum(const std::string& text, std::uint32_t& value);

#endif
