// What a package made against an old version carries: the new version's
// files as entries, the old version's files by their names, and what the
// comparison of the two found.
#ifndef PATCHTOOL_BUILDCHANGES_H
#define PATCHTOOL_BUILDCHANGES_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// One file of the product, as the package will carry it.
struct Entry {
    std::filesystem::path source;   // the new file (for a removal: the old one)
    std::filesystem::path relative; // its path in the product's folder
    std::string name;               // EntryNameOf(relative), in code page 1252
};

// The old version's files by their folded entry names: the file Windows
// would open for a name in the installation.
struct OldVersion {
    std::vector<Entry> files;
    std::map<std::string, std::size_t> byFoldedName;
};

// A file the package carries; a changed one with its old version, a new
// one with the old file it may be coded against (`baseName` its entry name).
struct PackedFile {
    Entry entry;
    std::filesystem::path oldFile; // empty for a file new in this version with no likely old one
    std::string baseName;          // the old file's path when it is another than the entry's
};

// What a package carries, and what a changed-only one leaves out.
struct Changes {
    std::vector<PackedFile> packed;      // in the order of the new version's walk
    std::vector<Entry> removed;          // old files this version lacks
    std::size_t added = 0, changed = 0;  // of the packed files
    std::size_t unchanged = 0, kept = 0; // kept: removed files --keep-removed keeps
    std::size_t leftAlone = 0;           // old files a partial new version says nothing of
    std::uintmax_t unchangedBytes = 0;
};

// Gives each new file of `changes` the old file it may be coded against,
// where its old version may lie under another path: the old file of the
// same name in another folder (a file moved; one the new version lacks
// first), else an old file the new version lacks (not `matched`) with the
// same extension and the nearest size, within a fifth of the new file's (a
// file renamed). The writer keeps the delta only where it is the smaller.
void FindMovedBases(const OldVersion& old, const std::vector<bool>& matched, Changes& changes);

#endif
