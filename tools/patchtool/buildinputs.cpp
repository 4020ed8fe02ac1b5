#include "buildinputs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "pathtext.h"
#include "tool.h"

namespace fs = std::filesystem;

namespace {

// An input and the path it stands for in the product's folder (empty: the
// folder itself, or a file under its own name).
struct SourceInput {
    std::string path;
    fs::path entryPath;
};

// The path of `path` below `folder` (both absolute and normal), compared
// name by name as this system compares names; false when it lies elsewhere.
bool PathBelow(const fs::path& path, const fs::path& folder, fs::path& relative)
{
    auto at = path.begin();
    for (const fs::path& part : folder) {
        if (part.empty()) // after a final separator
            continue;
        if (at == path.end() || !IsSameName(*at, part))
            return false;
        ++at;
    }
    relative.clear();
    for (; at != path.end(); ++at)
        if (!at->empty())
            relative /= *at;
    return true;
}

// An absolute line below the current folder, as the system names it or as
// the shell does ($PWD, which may reach it through a link): its path there.
// The line's own links are never followed.
bool BelowCurrentFolder(const fs::path& absolute, fs::path& relative)
{
    std::error_code error;
    const fs::path current = fs::current_path(error);
    if (!error && PathBelow(absolute, current.lexically_normal(), relative))
        return true;
    const char* shell = std::getenv("PWD");
    if (!shell || !*shell)
        return false;
    const fs::path logical = PathOfSystemText(shell);
    return logical.is_absolute() && fs::equivalent(logical, current, error)
           && PathBelow(absolute, logical.lexically_normal(), relative);
}

// A list's line is the path of its file or folder in the product's folder
// too: one below the current folder, as it is written or, for an absolute
// one, as it lies below the current folder. Null, with that path, when the
// line can be one; else why not.
const char* ListedEntryPath(const std::string& line, fs::path& entryPath)
{
    fs::path normal = PathOfSystemText(line).lexically_normal();
    if (normal.has_root_path()) {
        std::error_code error;
        const fs::path absolute = fs::absolute(normal, error).lexically_normal();
        if (error || !BelowCurrentFolder(absolute, normal))
            return "is absolute and outside the current folder";
    }
    for (const fs::path& part : normal)
        if (part == "..")
            return "goes up through ..";
    if (!normal.has_filename())
        normal = normal.parent_path();
    entryPath = normal == "." ? fs::path() : normal;
    return nullptr;
}

// The paths of a --files-from list, one a line (CRLF too); empty lines are
// left out. "-" reads standard input.
int ReadFileList(const std::string& list, std::vector<SourceInput>& into)
{
    std::ifstream file;
    if (list != "-") {
        file.open(list, std::ios::binary);
        if (!file) {
            Complain(list + ": cannot be read (--files-from names a list of files)");
            return EXIT_ERROR;
        }
    }
    std::istream& in = list == "-" ? std::cin : file;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        SourceInput input{line, {}};
        if (const char* why = ListedEntryPath(line, input.entryPath)) {
            Complain(line + ": a path of " + (list == "-" ? "the list" : list)
                     + " must lie below the current folder, since its path there is the file's path in the"
                       " package too; this one " + why + " (run the build from the folder that holds it)"
                       "; no package written");
            return EXIT_USAGE;
        }
        into.push_back(input);
    }
    if (in.bad()) {
        Complain(list + ": cannot be read to its end");
        return EXIT_ERROR;
    }
    return EXIT_OK;
}

// The last name of a path as given (`v2/`, `.` and `sub/..` included).
fs::path OwnName(const std::string& input)
{
    std::error_code failure;
    fs::path full = fs::absolute(PathOfSystemText(input), failure).lexically_normal();
    if (!full.has_filename())
        full = full.parent_path();
    return full.filename();
}

} // namespace

int GatherSources(const Args& files, const Args& fileLists, bool needFiles, SourceTree& tree, bool& wholeFolder)
{
    Args arguments;
    ArgumentFault fault;
    if (!SystemFileArguments(files, arguments, fault)) {
        if (fault.noSystemText) {
            Complain(fault.name + ": " + kNoSystemTextReason + "; no package written");
            return EXIT_USAGE;
        }
        Complain(fault.name + ": matches no file or folder");
        return EXIT_ERROR;
    }
    std::vector<SourceInput> inputs;
    const bool alone = arguments.size() == 1 && fileLists.empty();
    std::error_code error;
    wholeFolder = alone && fs::is_directory(PathOfSystemText(arguments[0]), error);
    for (const std::string& argument : arguments)
        inputs.push_back({argument, alone ? fs::path() : OwnName(argument)});
    for (const std::string& list : fileLists)
        if (int code = ReadFileList(list, inputs))
            return code;
    for (const SourceInput& input : inputs) {
        std::string error;
        if (!AddSourceInput(PathOfSystemText(input.path), input.entryPath, tree, error)) {
            Complain(error);
            return EXIT_ERROR;
        }
    }
    for (const fs::path& folder : tree.emptyFolders)
        Complain("warning: " + PathText(folder) + ": an empty folder, which a package cannot carry");
    if (tree.files.empty() && needFiles) {
        Complain("no file to pack: every folder given is empty; no package written");
        return EXIT_ERROR;
    }
    return EXIT_OK;
}

