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
    const char* name;
    int (*run)(const Args& args);
    const char* usage;
};

const Command kCommands[] = {
    {"build", RunBuild,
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
     "      A package stores its names and texts in code page 1252: a name or text\n"
     "      with a character that code page lacks is refused (exit 2). OUT must be\n"
     "      a regular file or new.\n"},
    {"list", RunList,
     "  list [--json] PKG\n"
     "      Shows the header and every entry: attributes (r h s d a), dates, size,\n"
     "      chunks, method and stored size. PKG may be an updater executable: the\n"
     "      package it carries is read.\n"},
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
     "      that holds every file of the package already is up to date (exit 0).\n"},
    {"crc", RunCrc,
     "  crc FILE...\n"
     "      Prints each file's CRC-32.\n"},
    {"stamp", RunStamp,
     "  stamp UPDATER.EXE PKG -o OUT.EXE\n"
     "      Writes a copy of the updater that carries PKG; its other resources stay.\n"
     "      The package must be sound and apply to some installation (a target and\n"
     "      an accepted CRC-32); neither input is ever changed, and OUT.EXE must be a\n"
     "      regular file or new. A signed updater's signature is removed: sign\n"
     "      OUT.EXE after stamping.\n"},
};

const char kExitCodes[] =
    "exit codes:\n"
    "  0  success\n"
    "  1  an input or output file could not be used\n"
    "  2  usage error (also: a name or text with no form in code page 1252, a\n"
    "     package stamped that applies to no installation)\n"
    "  3  the package is damaged or not a package\n"
    "  4  the target file is missing or of a version the package does not accept\n"
    "  5  the update was not applied, nothing was changed (a file that could not\n"
    "     be written, too little free space, another update of the folder)\n";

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
    std::printf("usage: patchtool %s\n", command.usage + 2); // its own indent left out
    std::fputs(kExitCodes, stdout);
}

bool IsHelp(const std::string& argument)
{
    return argument == "--help" || argument == "-h";
}

// A command's arguments ask for its usage: --help before any "--" (after
// which build takes names as they are).
bool AsksForHelp(const Args& args)
{
    for (const std::string& a : args) {
        if (a == "--")
            return false;
        if (IsHelp(a))
            return true;
    }
    return false;
}

const Command* FindCommand(const std::string& name)
{
    for (const Command& command : kCommands)
        if (name == command.name)
            return &command;
    return nullptr;
}

int Run(int argc, char** argv)
{
    if (argc < 2)
        return UsageError("name a command");
    const std::string name = argv[1];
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
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        Complain("not enough memory for this command");
    } catch (const std::exception& e) {
        Complain(std::string("stopped by an unexpected error: ") + e.what());
    }
    return EXIT_ERROR;
}
