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
    EXIT_RESTART = 6,     // applied; files in use are replaced at the next restart
};

using Args = std::vector<std::string>;

int RunBuild(const Args& args);
int RunList(const Args& args);
int RunVerify(const Args& args);
int RunExtract(const Args& args);
int RunCheck(const Args& args);
int RunCrc(const Args& args);
int RunStamp(const Args& args);

// The texts patchtool takes and prints (file names, arguments, messages)
// are the system's narrow text; a package's texts are code page 1252
// (bclcp1252.h). Each is converted once, where it is taken.

// A text as a terminal may show it: its control characters (those of
// ASCII, DEL and the C1 range) as \xHH, so that a package or a file name
// cannot send a terminal its escape sequences.
std::string Shown(const std::string& systemText);

// A package's text in the system's narrow text, and as a terminal may show it.
std::string FromPackage(const std::string& packageText);
std::string ShownPackageText(const std::string& packageText);

// `text`, given on the command line, as a package's text. When it has no
// form in code page 1252 says so, naming `what` and the text, and returns
// EXIT_USAGE; else EXIT_OK.
int ToPackage(const std::string& text, const std::string& what, std::string& packageText);

// The words for a Windows system error code, as the apply reports them on
// both builds ("system error N" for one without words here).
std::string SystemErrorText(unsigned long code);

// Prints "patchtool: <message>" on stderr, its control characters shown.
void Complain(const std::string& message);
int UsageError(const std::string& message);

// Refuses an output that exists and is not a regular file (a folder, a
// device, a pipe): it would be replaced by one, or written through. Says so
// and returns EXIT_ERROR; EXIT_OK for a regular file or a missing one.
int RefuseOutputNotAFile(const std::string& output, const std::string& command);

// Refuses an output whose folder is missing or is no folder, naming that
// folder, before any work is done. Returns EXIT_ERROR, or EXIT_OK when the
// folder is there.
int RefuseOutputFolderMissing(const std::string& output);

// Why no temporary file could be made beside `output`, from the system's
// error code read right after the failing call. Returns EXIT_ERROR.
int RefuseTempBeside(const std::string& output, unsigned long code, const std::string& outcome);

// A package opened for reading: a package file, or the package an updater
// executable carries (resource 100, name 100), read in place from the file.
// Either file is held against writers while it is open.
struct OpenedPackage {
    std::unique_ptr<PatchFileReader> reader;
};
// Opens a package file or an executable; on failure says why and returns
// the exit code.
int OpenPackage(const std::string& name, OpenedPackage& out);

// Why no installation passes the package's target check (the updater's,
// extract's): it names no target file, or accepts no CRC-32 of it; null
// when some installation may.
const char* AppliesToNoInstallation(PatchFileReader& reader);

// 1 when the file begins like a Windows executable.
bool IsExecutable(const std::string& name);

// True when `name` opens as a package (a package file, or an executable
// that carries one), said nowhere: for telling which argument is which.
bool OpensAsPackage(const std::string& name);

// Why patchtool.exe cannot take a name that has no form in the ANSI code
// page (the text after "NAME: ").
extern const char* const kNoSystemTextReason;

// A progress line on stderr, drawn only when stderr is a terminal.
class Progress {
public:
    Progress(const char* verb, std::size_t total);
    ~Progress();
    // `name` in the system's narrow text.
    void Step(const std::string& name);

private:
    bool shown;
    const char* verb;
    std::size_t total, done = 0;
};

// Parses 0x-hex or decimal into 32 bits; false when it is neither.
bool ParseChecksum(const std::string& text, std::uint32_t& value);
// A CRC-32 or another 32-bit word as patchtool prints it: 0x and 8 digits.
std::string HexText(std::uint32_t value);

#endif
