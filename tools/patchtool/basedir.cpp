#include "basedir.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "bclcp1252.h"
#include "patchname.h"
#include "pathtext.h"

namespace fs = std::filesystem;

namespace {

// A name on disk as Windows compares it: folded in code page 1252, the
// package's. One without a form there is no entry's, and stays as it is.
std::string FoldedName(const std::string& systemName)
{
    std::string name;
    return BCL_PackageTextOf(systemName, name) ? FoldFileName(name.c_str()) : systemName;
}

} // namespace

bool FolderIndex::Read(const fs::path& where, std::string& error)
{
    folder = where;
    byFoldedName.clear();
    std::error_code failure;
    if (!fs::is_directory(where, failure)) {
        error = fs::exists(where, failure) ? "not a folder" : "no such folder";
        return false;
    }
    // A name the system's text cannot hold is none that is looked up, nor
    // one the narrow calls could open.
    for (fs::directory_iterator it(where, failure), end; !failure && it != end; it.increment(failure)) {
        std::string name;
        if (SystemTextOfPath(it->path().filename(), name))
            byFoldedName.emplace(FoldedName(name), name);
    }
    if (failure) {
        error = "cannot be listed: " + failure.message();
        return false;
    }
    return true;
}

bool FolderIndex::Find(const std::string& name, fs::path& found, std::string& clash) const
{
    clash.clear();
    auto [first, last] = byFoldedName.equal_range(FoldedName(name));
    for (auto it = first; it != last; ++it)
        if (it->second == name) {
            found = folder / PathOfSystemText(it->second);
            return true;
        }
    if (first == last)
        return false;
    if (std::next(first) == last) {
        found = folder / PathOfSystemText(first->second);
        return true;
    }
    for (auto it = first; it != last; ++it)
        clash += (clash.empty() ? "'" : " and '") + it->second + "'";
    clash = PathText(folder / "") + " holds " + clash + ", one name on Windows";
    return false;
}

bool FindWithoutCase(const fs::path& folder, const std::string& relative, fs::path& found,
                     std::string& error)
{
    fs::path at = folder;
    for (std::size_t start = 0;;) {
        const std::size_t end = relative.find_first_of("\\/", start);
        const std::string name = relative.substr(start, end == std::string::npos ? end : end - start);
        FolderIndex index;
        if (!index.Read(at, error)) {
            error = PathText(at) + ": " + error;
            return false;
        }
        if (!index.Find(name, at, error)) {
            if (error.empty())
                error = PathText(folder / PathOfSystemText(relative)) + ": no such file";
            return false;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    found = at;
    return true;
}

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The C library opens a file by the system's narrow text of its path.
File OpenForReading(const fs::path& path)
{
    std::string name;
    return File(SystemTextOfPath(path, name) ? std::fopen(name.c_str(), "rb") : nullptr);
}

} // namespace

Content CompareContent(const fs::path& a, const fs::path& b, std::string& unreadable)
{
    std::error_code error;
    const auto sizeA = fs::file_size(a, error);
    if (error) {
        unreadable = PathText(a);
        return Content::Unreadable;
    }
    const auto sizeB = fs::file_size(b, error);
    if (error) {
        unreadable = PathText(b);
        return Content::Unreadable;
    }
    if (sizeA != sizeB)
        return Content::Different;

    File fileA = OpenForReading(a);
    File fileB = OpenForReading(b);
    if (!fileA || !fileB) {
        unreadable = PathText(fileA ? b : a);
        return Content::Unreadable;
    }
    std::vector<char> blockA(65536), blockB(65536);
    for (;;) {
        const std::size_t gotA = std::fread(blockA.data(), 1, blockA.size(), fileA.get());
        const std::size_t gotB = std::fread(blockB.data(), 1, blockB.size(), fileB.get());
        if (std::ferror(fileA.get()) || std::ferror(fileB.get())) {
            unreadable = PathText(std::ferror(fileA.get()) ? a : b);
            return Content::Unreadable;
        }
        // Equal sizes, yet one ends first: it changed while being read.
        if (gotA != gotB || std::memcmp(blockA.data(), blockB.data(), gotA) != 0)
            return Content::Different;
        if (gotA == 0)
            return Content::Same;
    }
}
