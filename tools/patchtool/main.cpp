// patchtool: the release engineer's command line for update packages.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "tool.h"

namespace {

const char kHelp[] =
    "usage: patchtool COMMAND [ARGS]\n"
    "\n"
    "  build -o OUT (--target NAME [--accept CRC]... [--accept-file FILE]... | --no-target)\n"
    "        [--base OLD_DIR [--no-delta] [--keep-removed]] [--description TEXT]\n"
    "        [--second-name TEXT] [--files-from LIST]... FILE|FOLDER...\n"
    "      Builds a package of the FILEs (each under its file name) and FOLDERs\n"
    "      (every file below one, under its path relative to it: bin\\engine.dll;\n"
    "      beside other inputs, a folder keeps its own name: v2/* packs as v2).\n"
    "      Paths that cannot be a package's are refused before anything is\n"
    "      written (exit 2, naming the file): two that are one on Windows, a file\n"
    "      that is a folder of another, device names, trailing dots or spaces,\n"
    "      over-long paths. A link in a folder is packed as the file it points to\n"
    "      when that lies in the folder; other links are refused.\n"
    "      The target file NAME (a path in the product's folder, \\ or /) must\n"
    "      have one of the accepted CRC-32 values (0x-hex or decimal; --accept-file\n"
    "      takes the CRC-32 of a file, e.g. the main file of the version being\n"
    "      updated); --no-target builds a package without the target check, which\n"
    "      only extract --no-check applies.\n"
    "      --base OLD_DIR, the folder of the version being updated, compares the\n"
    "      trees by path (without case, as on Windows): unchanged files are left\n"
    "      out, changed ones packed as deltas where smaller (whole with\n"
    "      --no-delta), and each file of OLD_DIR the new version lacks is removed\n"
    "      (kept with --keep-removed). With --target and no --accept or\n"
    "      --accept-file, the package accepts the CRC-32 of OLD_DIR/NAME.\n"
    "      --files-from LIST adds the paths of LIST, one a line (- for standard\n"
    "      input), each also its entry's path: relative, below the current folder.\n"
    "      patchtool.exe matches * and ? in FILE arguments itself.\n"
    "      --description and --second-name are texts of the header list shows.\n"
    "  list [--json] PKG\n"
    "      Shows the header and every entry: attributes (r h s d a), dates, size,\n"
    "      chunks, method (stored, lzw, mixed, delta, remove), stored size, path.\n"
    "  verify PKG\n"
    "      Reads and expands every chunk; names the entry and offset of the first fault.\n"
    "  extract [--no-check] PKG DIR\n"
    "      Applies the package to DIR as the updater does, after the target check\n"
    "      (unless --no-check): as one update, all files new or none changed.\n"
    "      First finishes or undoes an update of DIR that was interrupted. A DIR\n"
    "      that holds every file of the package already is up to date (exit 0).\n"
    "  crc FILE...\n"
    "      Prints each file's CRC-32 (patchtool.exe matches * and ? itself).\n"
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
    "  2  usage error, or a path that cannot be a package's (build)\n"
    "  3  the package is damaged or not a package\n"
    "  4  the target file is missing or of a version the package does not accept\n"
    "  5  the update was not applied, nothing was changed (a file that could not\n"
    "     be written, too little free space, another update of the folder)\n";

int Run(int argc, char** argv)
{
    if (argc < 2)
        return UsageError("name a command");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kHelp, stdout);
        return EXIT_OK;
    }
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
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        Complain("not enough memory for this command");
    } catch (const std::exception& e) {
        Complain(std::string("stopped by an unexpected error: ") + e.what());
    }
    return EXIT_ERROR;
}
