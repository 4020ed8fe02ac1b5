#include "buildchanges.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "patchname.h"

namespace fs = std::filesystem;

namespace {

// The folded last name and extension of an entry path.
std::string FoldedLeafOf(const std::string& name)
{
    const std::size_t slash = name.rfind('\\');
    return FoldFileName(name.c_str() + (slash == std::string::npos ? 0 : slash + 1));
}
std::string FoldedExtensionOf(const std::string& name)
{
    const std::string leaf = FoldedLeafOf(name);
    const std::size_t dot = leaf.rfind('.');
    return dot == std::string::npos ? std::string() : leaf.substr(dot);
}

// The old files a new file may have been before: by name, and the files
// the new version lacks by extension and size.
class MovedFiles {
public:
    MovedFiles(const OldVersion& old, const std::vector<bool>& matched) : matched(matched)
    {
        for (std::size_t i = 0; i < old.files.size(); ++i) {
            byLeaf.emplace(FoldedLeafOf(old.files[i].name), i);
            std::error_code error;
            if (!matched[i])
                bySize[FoldedExtensionOf(old.files[i].name)].emplace_back(fs::file_size(old.files[i].source, error),
                                                                           i);
        }
        for (auto& [extension, sizes] : bySize)
            std::sort(sizes.begin(), sizes.end());
    }

    // The old file for `entry`, or SIZE_MAX.
    std::size_t For(const Entry& entry) const
    {
        std::size_t found = SIZE_MAX;
        const auto [first, last] = byLeaf.equal_range(FoldedLeafOf(entry.name));
        for (auto at = first; at != last; ++at)
            if (found == SIZE_MAX || (matched[found] && !matched[at->second]))
                found = at->second;
        if (found != SIZE_MAX)
            return found;
        const auto sizes = bySize.find(FoldedExtensionOf(entry.name));
        if (sizes == bySize.end())
            return SIZE_MAX;
        std::error_code error;
        const std::uintmax_t size = fs::file_size(entry.source, error);
        const auto& list = sizes->second;
        auto near = std::lower_bound(list.begin(), list.end(), std::make_pair(size, std::size_t{0}));
        auto distance = [size](std::uintmax_t other) { return other > size ? other - size : size - other; };
        if (near == list.end() || (near != list.begin() && distance(std::prev(near)->first) < distance(near->first)))
            near = near == list.begin() ? near : std::prev(near);
        if (near == list.end() || distance(near->first) > size / 5)
            return SIZE_MAX;
        return near->second;
    }

private:
    const std::vector<bool>& matched;
    std::multimap<std::string, std::size_t> byLeaf;
    std::map<std::string, std::vector<std::pair<std::uintmax_t, std::size_t>>> bySize;
};

} // namespace

void FindMovedBases(const OldVersion& old, const std::vector<bool>& matched, Changes& changes)
{
    const MovedFiles moved(old, matched);
    for (PackedFile& file : changes.packed) {
        if (!file.oldFile.empty())
            continue;
        const std::size_t from = moved.For(file.entry);
        if (from == SIZE_MAX)
            continue;
        file.oldFile = old.files[from].source;
        file.baseName = old.files[from].name;
    }
}

