// The files a package is built from: a file named on the command line as
// itself, a folder as every file below it. The walk reads, it decides
// nothing about names: each file's path inside the product's folder is
// checked where it becomes an entry name (cmd_build.cpp).
#ifndef PATCHTOOL_TREE_H
#define PATCHTOOL_TREE_H

#include <filesystem>
#include <string>
#include <vector>

struct SourceFile {
    std::filesystem::path source;   // where its content is read
    std::filesystem::path relative; // its path in the product's folder
};

struct SourceTree {
    std::vector<SourceFile> files;
    std::vector<std::filesystem::path> emptyFolders; // with nothing in them: a package carries files only
};

// Adds the file or folder `input` names, as the path `entryPath` of the
// product's folder: a file as that path (empty: its file name), a folder with
// every file below it, in the order of their names, each under `entryPath`
// followed by its path relative to that folder (empty: the folder given is the
// product's folder). A link in a folder is packed as the file it points to,
// under its own name, when that file lies in the folder too; a link out of the
// folder, to a folder, or to nothing is refused. False, with the message
// (naming the path) in `error`, when something cannot be packed: a missing
// input, one that is no file or folder, a folder that cannot be read.
bool AddSourceInput(const std::filesystem::path& input, const std::filesystem::path& entryPath, SourceTree& tree,
                    std::string& error);

// Adds every file below `folder` as AddSourceInput does, under `entryPath`;
// false with the reason in `error` when it is missing, no folder, or cannot
// be read.
bool AddSourceFolder(const std::filesystem::path& folder, const std::filesystem::path& entryPath, SourceTree& tree,
                     std::string& error);

// The order of the names of one folder in a package, whichever way they were
// found (a folder's walk, a pattern's matches): without case first, as
// Windows lists them, then by their bytes.
bool NameComesFirst(const std::string& a, const std::string& b);

// Both paths canonical: true when `path` is `root` or lies below it.
bool PathLiesIn(const std::filesystem::path& path, const std::filesystem::path& root);

#endif
