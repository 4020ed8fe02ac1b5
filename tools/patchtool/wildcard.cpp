#include <algorithm>
#include <cstring>
#include <filesystem>

#include "args.h"
#include "bclfile.h"
#include "patchname.h"
#include "pathtext.h"
#include "tree.h"

namespace fs = std::filesystem;

namespace {

bool HasWildcard(const std::string& argument)
{
    return argument.find_first_of("*?") != std::string::npos;
}

// `name` matches `pattern` (* any run of characters, ? any one), both folded.
bool GlobMatches(const std::string& pattern, const std::string& name)
{
    std::size_t p = 0, n = 0, star = std::string::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// As the system matches a last component, without case; a final ".*" also
// matches a name without an extension ("*.*" matches every name).
bool NameMatches(const std::string& pattern, const std::string& name)
{
    const std::string folded = FoldFileName(pattern.c_str()), foldedName = FoldFileName(name.c_str());
    if (GlobMatches(folded, foldedName))
        return true;
    const std::size_t size = folded.size();
    return size >= 2 && folded.compare(size - 2, 2, ".*") == 0 && GlobMatches(folded.substr(0, size - 2), foldedName);
}

// A name in `folder` that matches `pattern` but has no form in the
// system's narrow text: the narrow listing cannot give it (the system puts
// its default character, or a best fit, in its place), so it is looked for
// in the folder's own listing, by its text with ? for what it lacks.
bool FindNameWithoutSystemText(const std::string& folder, const std::string& pattern, std::string& found)
{
    std::error_code error;
    const fs::path path = folder.empty() ? fs::path(".") : PathOfSystemText(folder);
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        std::string text;
        if (!SystemTextOfPath(it->path().filename(), text) && NameMatches(pattern, text)) {
            found = folder + text;
            return true;
        }
    }
    return false;
}

// The matches of one pattern, each with the pattern's folder before it.
std::vector<std::string> Matches(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> names;
    BCL_FileList list(pattern.c_str(), 0, BATTR_ALL);
    if (list.QueryCount() == 0)
        return names;
    CHAR name[1024];
    list.GotoHead();
    do {
        if (list.QueryEntName(name, sizeof name) && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            names.push_back(name);
    } while (list.GotoNext());
    // The system lists in an order of its own (Wine as the Linux folder has
    // it): sorted, a package is the same whichever order that was.
    std::sort(names.begin(), names.end(), NameComesFirst);
    for (std::string& name : names)
        name = folder + name;
    return names;
}

} // namespace

bool ExpandWildcards(const Args& arguments, Args& expanded, ArgumentFault& fault)
{
    expanded.clear();
    for (const std::string& argument : arguments) {
        if (!HasWildcard(argument)) {
            expanded.push_back(argument);
            continue;
        }
        const std::size_t cut = argument.find_last_of("\\/:");
        const std::string folder = cut == std::string::npos ? "" : argument.substr(0, cut + 1);
        if (FindNameWithoutSystemText(folder, argument.substr(folder.size()), fault.name)) {
            fault.noSystemText = true;
            return false;
        }
        const std::vector<std::string> names = Matches(folder, argument);
        if (names.empty()) {
            fault.name = argument;
            return false;
        }
        expanded.insert(expanded.end(), names.begin(), names.end());
    }
    return true;
}
