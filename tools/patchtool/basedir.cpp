#include "basedir.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "bclcp1252.h"
#include "patchname.h"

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
    for (fs::directory_iterator it(where, failure), end; !failure && it != end; it.increment(failure)) {
        const std::string name = it->path().filename().string();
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
            found = folder / it->second;
            return true;
        }
    if (first == last)
        return false;
    if (std::next(first) == last) {
        found = folder / first->second;
        return true;
    }
    for (auto it = first; it != last; ++it)
        clash += (clash.empty() ? "'" : " and '") + it->second + "'";
    clash = (folder / "").string() + " holds " + clash + ", one name on Windows";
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
            error = at.string() + ": " + error;
            return false;
        }
        if (!index.Find(name, at, error)) {
            if (error.empty())
                error = (folder / relative).string() + ": no such file";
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

} // namespace

Content CompareContent(const fs::path& a, const fs::path& b, std::string& unreadable)
{
    std::error_code error;
    const auto sizeA = fs::file_size(a, error);
    if (error) {
        unreadable = a.string();
        return Content::Unreadable;
    }
    const auto sizeB = fs::file_size(b, error);
    if (error) {
        unreadable = b.string();
        return Content::Unreadable;
    }
    if (sizeA != sizeB)
        return Content::Different;

    File fileA(std::fopen(a.string().c_str(), "rb"));
    File fileB(std::fopen(b.string().c_str(), "rb"));
    if (!fileA || !fileB) {
        unreadable = (fileA ? b : a).string();
        return Content::Unreadable;
    }
    std::vector<char> blockA(65536), blockB(65536);
    for (;;) {
        const std::size_t gotA = std::fread(blockA.data(), 1, blockA.size(), fileA.get());
        const std::size_t gotB = std::fread(blockB.data(), 1, blockB.size(), fileB.get());
        if (std::ferror(fileA.get()) || std::ferror(fileB.get())) {
            unreadable = (std::ferror(fileA.get()) ? a : b).string();
            return Content::Unreadable;
        }
        // Equal sizes, yet one ends first: it changed while being read.
        if (gotA != gotB || std::memcmp(blockA.data(), blockB.data(), gotA) != 0)
            return Content::Different;
        if (gotA == 0)
            return Content::Same;
    }
}
