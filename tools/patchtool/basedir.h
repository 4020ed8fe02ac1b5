// The installed old version a changed-only package is built against
// (`build --base OLD_DIR`): its files are found as Windows names them,
// without case, and compared with the new files by content.
#ifndef PATCHTOOL_BASEDIR_H
#define PATCHTOOL_BASEDIR_H

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The names in one folder, looked up without case.
class FolderIndex {
public:
    // Reads the names in `folder`; false with the reason in `error` when it
    // is missing, not a folder, or cannot be listed.
    bool Read(const std::filesystem::path& folder, std::string& error);

    // The entry Windows would open for `name`: the one spelled exactly so,
    // else the one spelled so in another case. False when there is none (and
    // `clash` is empty) or when several differ from `name` only in case,
    // which only a system whose names have case allows (`clash` names them).
    bool Find(const std::string& name, std::filesystem::path& found, std::string& clash) const;

private:
    std::filesystem::path folder;
    std::multimap<std::string, std::string> byFoldedName; // folded name -> spelling
};

// Finds `relative` (names separated by \ or /) below `folder`, each name
// looked up without case. False, with the reason in `error`, when there is
// no such entry or more than one could be meant.
bool FindWithoutCase(const std::filesystem::path& folder, const std::string& relative,
                     std::filesystem::path& found, std::string& error);

enum class Content { Same, Different, Unreadable };

// Compares two files: sizes first, then bytes. Unreadable, with the name of
// the file in `unreadable`, when either cannot be read.
Content CompareContent(const std::filesystem::path& a, const std::filesystem::path& b,
                       std::string& unreadable);

#endif
