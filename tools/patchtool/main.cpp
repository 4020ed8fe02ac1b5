// patchtool: the release engineer's command line for update packages.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "tool.h"

namespace {

// The exit codes listed at the end are the values behind the EXIT_ names that the commands return,
// and the command list mirrors the dispatch in Run: a change to either needs a change here. The
// text is written with fputs and not as a format, so a percent sign in it would need no doubling.
const char kHelp[] =
    "usage: patchtool COMMAND [ARGS]\n"
    "\n"
    "  build -o OUT [--target NAME] [--accept CRC]... [--accept-file FILE]...\n"
    "        [--base OLD_DIR] [--description TEXT] [--second-name TEXT] FILE...\n"
    "      Builds a package of the FILEs. The target file NAME must have one of the\n"
    "      accepted CRC-32 values (0x-hex or decimal; --accept-file takes the CRC-32\n"
    "      of a file, e.g. the main file of the version being updated).\n"
    "      --base OLD_DIR, the folder of the version being updated, leaves out each\n"
    "      FILE whose content equals that of its namesake there (names compared\n"
    "      without case, as on Windows) and says how many files and bytes it left\n"
    "      out. With --target and no --accept or --accept-file, the package accepts\n"
    "      the CRC-32 of OLD_DIR/NAME. An unchanged target is left out like any\n"
    "      other file: the target check reads the installed one.\n"
    "  list [--json] PKG\n"
    "      Shows the header and every entry: attributes (r h s d a), dates, size,\n"
    "      chunks, method and stored size.\n"
    "  verify PKG\n"
    "      Reads and expands every chunk; names the entry and offset of the first fault.\n"
    "  extract [--no-check] PKG DIR\n"
    "      Applies the package to DIR as the updater does, after the target check\n"
    "      (unless --no-check): as one update, all files new or none changed.\n"
    "      First finishes or undoes an update of DIR that was interrupted. A DIR\n"
    "      that holds every file of the package already is up to date (exit 0).\n"
    "  crc FILE...\n"
    "      Prints each file's CRC-32.\n"
    "  stamp UPDATER.EXE PKG -o OUT.EXE\n"
    "      Writes a copy of the updater that carries PKG; its other resources stay.\n"
    "      The package must be sound; neither input is ever changed. A signed\n"
    "      updater's signature is removed: sign OUT.EXE after stamping.\n"
    "\n"
    "list and verify also take an updater executable and read the package it\n"
    "carries.\n"
    "\n"
    "exit codes:\n"
    "  0  success\n"
    "  1  an input or output file could not be used\n"
    "  2  usage error\n"
    "  3  the package is damaged or not a package\n"
    "  4  the target file is missing or of a version the package does not accept\n"
    "  5  the update was not applied, nothing was changed (a file that could not\n"
    "     be written, too little free space, another update of the folder)\n";

// Picks the command by its exact, case-sensitive name and returns that command's exit code
// unchanged.
int Run(int argc, char** argv)
{
    if (argc < 2)
        return UsageError("name a command");
    const std::string command = argv[1];
    // Help that was asked for goes to stdout and is a success, while a usage error writes to
    // stderr and returns EXIT_USAGE.
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kHelp, stdout);
        return EXIT_OK;
    }
    // Drops the program and command names. For "patchtool list --json a.pkg" argc is 4 and the
    // command receives "--json" and "a.pkg"; with argc 2 the range is empty, and each command
    // deals with missing operands itself.
    const Args args(argv + 2, argv + argc);
    if (command == "build")
        return RunBuild(args);
    if (command == "list")
        return RunList(args);
    if (command == "verify")
        return RunVerify(args);
    if (command == "extract")
        return RunExtract(args);
    if (command == "crc")
        return RunCrc(args);
    if (command == "stamp")
        return RunStamp(args);
    return UsageError("unknown command '" + command + "'");
}

} // namespace

// Every failure ends with a message and an exit code, never with an
// exception that nobody catches.
int main(int argc, char** argv)
{
    // Only exceptions derived from std::exception are handled here. The int that the
    // PatchFileReader constructor may throw is caught in OpenPackageFile; another place that
    // constructs a reader directly would have to do the same.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        Complain("not enough memory for this command");
    } catch (const std::exception& e) {
        Complain(std::string("stopped by an unexpected error: ") + e.what());
    }
    // Reached only from the two handlers, since a normal run returns inside the try block.
    return EXIT_ERROR;
}
