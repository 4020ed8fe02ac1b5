// patchtool: the release engineer's command line for update packages.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "tool.h"

namespace {

// Each command: its name, what runs it, and its usage as --help shows it.
struct Command {
    // FindCommand compares this name byte for byte, so "Build" is not "build".
    const char* name;
    // Gets only the arguments after the command's name; what it returns becomes the exit code of
    // the process.
    int (*run)(const Args& args);
    // Starts with exactly two spaces, because PrintCommandHelp skips two characters, and ends with
    // a newline, because PrintHelp writes the texts one after another with nothing between them.
    const char* usage;
};

// A new command needs a row here and its function: the lookup and both forms of help go through
// this table. The order of the rows is the order in which PrintHelp shows them.
const Command kCommands[] = {
    {"build", RunBuild,
     "  build -o OUT (--target NAME [--accept CRC]... [--accept-file FILE]... | --no-target)\n"
     "        [--method lzw|lzr] [--base OLD_DIR [--no-delta] [--keep-removed]] [--description TEXT]\n"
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
     "      input), each also its entry's path: below the current folder (an\n"
     "      absolute path there too, stored relative to it).\n"
     "      patchtool.exe matches * and ? in FILE arguments itself.\n"
     "      --method lzr packs files as LZR segments (smallest; needs an updater of\n"
     "      this version or later), --method lzw as every version did; without it\n"
     "      each run of up to 8 chunks takes whichever of the two is smaller.\n"
     "      --description and --second-name are texts of the header list shows.\n"
     "      A package stores its names and texts in code page 1252: a name or text\n"
     "      with a character that code page lacks is refused (exit 2). OUT must be\n"
     "      a regular file or new.\n"},
    {"list", RunList,
     "  list [--json] PKG\n"
     "      Shows the header and every entry: attributes (r h s d a), dates, size,\n"
     "      chunks, method (stored, lzw, lzr, mixed, delta, delta2, remove), stored size,\n"
     "      path.\n"
     "      PKG may be an updater executable: the package it carries is read.\n"},
    {"verify", RunVerify,
     "  verify PKG\n"
     "      Reads and expands every chunk; names the entry and offset of the first fault.\n"
     "      Says when no installation would pass the package's target check. PKG may\n"
     "      be an updater executable: the package it carries is read.\n"},
    {"extract", RunExtract,
     "  extract [--no-check] PKG DIR\n"
     "      Applies the package to DIR as the updater does, after the target check\n"
     "      (unless --no-check): as one update, all files new or none changed.\n"
     "      First finishes or undoes an update of DIR that was interrupted. A DIR\n"
     "      that holds every file of the package already is up to date (exit 0).\n"
     "      DIR must be a folder that exists (--no-check makes a missing one).\n"
     "      A file another program holds is named and replaced at the next\n"
     "      restart (exit 6), as when DIR is up to date once such files are.\n"},
    {"check", RunCheck,
     "  check PKG DIR\n"
     "      A dry run of extract: every check it makes (an interrupted update of\n"
     "      DIR, the target, the whole package, the files its deltas apply to, each\n"
     "      file writable or in use, links, the free space), nothing written, and\n"
     "      the exit code extract would give. An interrupted update is told, not\n"
     "      finished or undone (exit 5: run extract first).\n"},
    {"crc", RunCrc,
     "  crc FILE...\n"
     "      Prints each file's CRC-32 (patchtool.exe matches * and ? itself).\n"},
    {"stamp", RunStamp,
     "  stamp UPDATER.EXE PKG -o OUT.EXE\n"
     "      Writes a copy of the updater that carries PKG; its other resources stay.\n"
     "      The package must be sound and apply to some installation (a target and\n"
     "      an accepted CRC-32); neither input is ever changed, and OUT.EXE must be a\n"
     "      regular file or new. A signed updater's signature is removed: sign\n"
     "      OUT.EXE after stamping.\n"},
};

// Has to agree with ExitCode in tool.h; nothing ties the two together, so a changed or added code
// must be edited in both.
const char kExitCodes[] =
    "exit codes:\n"
    "  0  success\n"
    "  1  an input or output file could not be used\n"
    "  2  usage error (also: a path that cannot be a package's, a name or text\n"
    "     with no form in code page 1252, a package stamped that applies to no\n"
    "     installation)\n"
    "  3  the package is damaged or not a package\n"
    "  4  the target file is missing or of a version the package does not accept\n"
    "  5  the update was not applied, nothing was changed (a file that could not\n"
    "     be written, too little free space, another update of the folder)\n"
    "  6  applied; files in use are replaced at the next restart (extract names\n"
    "     each)\n";

void PrintHelp()
{
    std::fputs("usage: patchtool COMMAND [ARGS]\n"
               "       patchtool COMMAND --help\n"
               "       patchtool --version\n\n",
               stdout);
    for (const Command& command : kCommands)
        std::fputs(command.usage, stdout);
    std::fputs("\n", stdout);
    std::fputs(kExitCodes, stdout);
}

void PrintCommandHelp(const Command& command)
{
    // Example: "  crc FILE..." gives "usage: patchtool crc FILE...". The text is an argument of
    // %s, not the format, so a % in it would be printed as it is.
    std::printf("usage: patchtool %s\n", command.usage + 2); // its own indent left out
    std::fputs(kExitCodes, stdout);
}

// Compares the whole argument. The bare word "help" is left out, since it may be a file's name
// among a command's arguments; Run takes it only in the command's place.
bool IsHelp(const std::string& argument)
{
    return argument == "--help" || argument == "-h";
}

// A command's arguments ask for its usage: --help before any "--" (after
// which build takes names as they are).
bool AsksForHelp(const Args& args)
{
    // Goes from left to right, so whichever comes first decides: "build --help -- x" shows the
    // usage, while "build -- --help" reaches RunBuild with --help as an argument.
    for (const std::string& a : args) {
        if (a == "--")
            return false;
        if (IsHelp(a))
            return true;
    }
    return false;
}

// Null for an unknown name, which a caller must test. Otherwise the pointer is into the constant
// table, so it stays valid for the whole run and nobody frees it.
const Command* FindCommand(const std::string& name)
{
    for (const Command& command : kCommands)
        if (name == command.name)
            return &command;
    return nullptr;
}

// Picks what to do from the first argument and returns the exit code. The words --version, --help,
// -h and help are settled before the table is searched, so a row with one of those names would
// never run.
int Run(int argc, char** argv)
{
    // Guards both uses of argv below: with argc 1, argv[1] would be null and argv + 2 would start
    // beyond argv + argc.
    if (argc < 2)
        return UsageError("name a command");
    const std::string name = argv[1];
    // For "patchtool crc a b" argc is 4 and args holds "a" and "b"; for a command alone both ends
    // are equal and args is empty.
    const Args args(argv + 2, argv + argc);
    if (name == "--version") {
        std::printf("patchtool %s (%s package tool)\n", QN_TOOL_VERSION, QN_PRODUCT_NAME);
        return EXIT_OK;
    }
    if (IsHelp(name) || name == "help") {
        if (args.empty()) {
            PrintHelp();
            return EXIT_OK;
        }
        const Command* command = FindCommand(args[0]);
        if (!command)
            return UsageError("no command '" + args[0] + "'");
        PrintCommandHelp(*command);
        return EXIT_OK;
    }
    const Command* command = FindCommand(name);
    if (!command)
        return UsageError("unknown command '" + name + "'");
    // Tested before the command runs, so that a request for help does no work and needs no
    // complete arguments, but after the lookup, so "nosuch --help" is still an unknown command.
    if (AsksForHelp(args)) {
        PrintCommandHelp(*command);
        return EXIT_OK;
    }
    return command->run(args);
}

} // namespace

// Every failure ends with a message and an exit code, never with an
// exception that nobody catches.
int main(int argc, char** argv)
{
    // The order of the handlers matters: bad_alloc derives from std::exception, so the general
    // handler placed first would catch it too and the plain message about memory would never
    // appear.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        Complain("not enough memory for this command");
    } catch (const std::exception& e) {
        Complain(std::string("stopped by an unexpected error: ") + e.what());
    }
    // Reached only after a handler has printed its message, as Run's result is returned inside the
    // try block.
    return EXIT_ERROR;
}
