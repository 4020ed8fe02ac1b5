/*
 * Collects the files a package is built from into a SourceTree. AddSourceInput takes a file at
 * once and passes a folder on to AddSourceFolder, which starts a FolderWalk. There Walk lists and
 * sorts one folder, Take tells links, folders and files apart, and a subfolder leads back to Walk.
 * The first thing that cannot be packed ends the walk with false and a message; files added before
 * it stay in the tree.
 */
#include "tree.h"

#include <algorithm>

#include "patchname.h"
#include "pathtext.h"

namespace fs = std::filesystem;

bool PathLiesIn(const fs::path& path, const fs::path& root)
{
    // Compares whole components, so /a/bc does not lie in /a/b, though its leading characters
    // match. A path shorter than root leaves r before its end, which gives false.
    auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return r == root.end();
}

namespace {

class FolderWalk {
public:
    FolderWalk(const fs::path& top, SourceTree& into) : root(top), tree(into) {}

    bool Run(const fs::path& entryPath, std::string& error)
    {
        std::error_code failure;
        // TakeLink's targets are canonical, so the folder has to be too: a root given as "." or
        // through a link would otherwise seem to contain none of them.
        boundary = fs::canonical(root, failure);
        if (failure) {
            error = PathText(root) + ": " + failure.message();
            return false;
        }
        return Walk(root, entryPath, error);
    }

private:
    bool Walk(const fs::path& folder, const fs::path& relative, std::string& error)
    {
        std::vector<fs::path> names;
        std::error_code failure;
        // increment reports through `failure` where ++ would throw; an error ends the loop and is
        // told after it. The names are gathered in full first, so this folder is closed again
        // before Walk goes deeper.
        for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure))
            names.push_back(it->path().filename());
        if (failure) {
            error = PathText(folder) + ": cannot be listed: " + failure.message();
            return false;
        }
        // The folder's own order differs from system to system and run to
        // run: sorted, the same tree always makes the same package.
        // Two names that are one in the system's text (only names it cannot
        // hold, which the build refuses) keep an order all the same.
        std::sort(names.begin(), names.end(), [](const fs::path& a, const fs::path& b) {
            const std::string textA = PathText(a), textB = PathText(b);
            return textA != textB ? NameComesFirst(textA, textB) : a < b;
        });
        if (names.empty() && !relative.empty())
            tree.emptyFolders.push_back(folder);
        for (const fs::path& name : names)
            if (!Take(folder / name, relative / name, error))
                return false;
        return true;
    }

    bool Take(const fs::path& path, const fs::path& relative, std::string& error)
    {
        std::error_code failure;
        // Looks at the entry itself without following it; fs::status would show a link as its
        // target, and TakeLink would not be reached.
        const fs::file_status status = fs::symlink_status(path, failure);
        if (fs::is_symlink(status))
            return TakeLink(path, relative, error);
        if (fs::is_directory(status))
            return Walk(path, relative, error);
        if (fs::is_regular_file(status)) {
            tree.files.push_back({path, relative});
            return true;
        }
        error = failure ? PathText(path) + ": " + failure.message()
                        : PathText(path) + ": not a file or folder (a device, pipe or socket): cannot be packed";
        return false;
    }

    // A link is packed as the file it points to, as long as that lies in
    // the folder: what is packed is then what the folder shows.
    bool TakeLink(const fs::path& link, const fs::path& relative, std::string& error)
    {
        std::error_code failure;
        const fs::path target = fs::canonical(link, failure);
        if (failure) {
            error = PathText(link) + ": a link to nothing: cannot be packed";
            return false;
        }
        if (!PathLiesIn(target, boundary)) {
            error = PathText(link) + ": a link to " + PathText(target) + ", outside the folder " + PathText(root)
                    + ": not packed (put the file itself in the folder)";
            return false;
        }
        // Refusing these also keeps a link to a folder above it from leading the walk round in a
        // circle.
        if (fs::is_directory(target, failure)) {
            error = PathText(link) + ": a link to a folder: not packed (it would pack that folder twice)";
            return false;
        }
        if (!fs::is_regular_file(target, failure)) {
            error = PathText(link) + ": a link to something that is no file: cannot be packed";
            return false;
        }
        tree.files.push_back({link, relative});
        return true;
    }

    const fs::path root;
    fs::path boundary; // the folder with every link in its path resolved
    SourceTree& tree;
};

} // namespace

bool NameComesFirst(const std::string& a, const std::string& b)
{
    // "a.txt" comes before "B.txt" although B is the lower byte. "A.txt" and "a.txt" fold alike,
    // so their bytes decide and "A.txt" is first; without that step two different names could
    // compare as equal.
    const std::string foldedA = FoldFileName(a.c_str()), foldedB = FoldFileName(b.c_str());
    return foldedA != foldedB ? foldedA < foldedB : a < b;
}

bool AddSourceFolder(const fs::path& folder, const fs::path& entryPath, SourceTree& tree, std::string& error)
{
    std::error_code failure;
    if (!fs::is_directory(folder, failure)) {
        error = PathText(folder) + (fs::exists(folder, failure) ? ": not a folder" : ": no such folder");
        return false;
    }
    return FolderWalk(folder, tree).Run(entryPath, error);
}

bool AddSourceInput(const fs::path& input, const fs::path& entryPath, SourceTree& tree, std::string& error)
{
    std::error_code failure;
    // Follows links, so a link to a file named as an input is taken wherever it points; the
    // boundary holds only for links found inside a folder.
    const fs::file_status status = fs::status(input, failure);
    if (fs::is_directory(status))
        return AddSourceFolder(input, entryPath, tree, error);
    if (fs::is_regular_file(status)) {
        tree.files.push_back({input, entryPath.empty() ? input.filename() : entryPath});
        return true;
    }
    // A missing input may set `failure` too; it is left to the next test, which has its own words
    // for it.
    if (failure && status.type() != fs::file_type::not_found) {
        error = PathText(input) + ": " + failure.message();
        return false;
    }
    if (!fs::exists(status)) {
        // Asks about the input itself, since fs::status reports "not found" also for a link whose
        // target is gone.
        const bool link = fs::is_symlink(fs::symlink_status(input, failure));
        error = PathText(input) + (link ? ": a link to nothing" : ": no such file or folder");
        return false;
    }
    error = PathText(input) + ": not a file or folder (a device, pipe or socket): cannot be packed";
    return false;
}
