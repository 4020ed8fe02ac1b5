// The updater's command line: qnupdate.exe [/S [/CHECK]] [/LOG=file] [/D=folder].
// Switches are separated by white space, case-insensitive, and begin with
// '/' or '-'. /D= comes last and takes the rest of the line, so a folder may
// hold spaces; one that holds " /LOG=", " /D=" or " /S" alone is refused,
// since /D= was then put before another switch. Quotes around the folder,
// or around the whole "/D=folder", are taken off. A /LOG= file with spaces is quoted. Each switch may be
// given once. Portable: no system calls, so that it can be tested on any
// build.
#ifndef CMDLINE_H
#define CMDLINE_H

#include <optional>
#include <string>

struct CommandLine {
    bool silent = false;                // /S: no window, the result as the exit code
    bool check = false;                 // /CHECK (with /S): every check, nothing written
    std::optional<std::string> folder;  // /D=: the product folder
    std::optional<std::string> logFile; // /LOG=: the file the run is logged to
    std::string error;                  // why the line is refused; empty when it is understood
};

// Reads the arguments after the program's name. A refused line says why in
// `error` (its first fault) and still holds every switch that could be read,
// so that a log it names can record the refusal.
CommandLine ParseCommandLine(const char* arguments);

#endif
