#include <algorithm>
#include <cstring>

#include "args.h"
#include "bclfile.h"
#include "tree.h"

namespace {

bool HasWildcard(const std::string& argument)
{
    return argument.find_first_of("*?") != std::string::npos;
}

// The matches of one pattern, each with the pattern's folder before it.
std::vector<std::string> Matches(const std::string& pattern)
{
    const std::size_t cut = pattern.find_last_of("\\/:");
    const std::string folder = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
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

bool ExpandWildcards(const Args& arguments, Args& expanded, std::string& unmatched)
{
    expanded.clear();
    for (const std::string& argument : arguments) {
        if (!HasWildcard(argument)) {
            expanded.push_back(argument);
            continue;
        }
        const std::vector<std::string> names = Matches(argument);
        if (names.empty()) {
            unmatched = argument;
            return false;
        }
        expanded.insert(expanded.end(), names.begin(), names.end());
    }
    return true;
}
