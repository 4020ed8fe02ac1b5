// Where the log may be written. The log an administrator names with /LOG=
// is opened only where it is the file it names, and never as a file of the
// update:
//   - no link or reparse point on the way: neither the file nor any folder
//     on its path (LogPlace), and the handle opened is checked again
//     (UpdateLog::Open): not a reparse point, the same file, and its final
//     path the path named, so that a link the folder checks cannot see
//     (under Wine, a Unix link to a file) is found there;
//   - not a file of the update (LogNamesProductFile), decided by the
//     identity of files and folders, not by the text of their paths.
#ifndef LOGPLACE_H
#define LOGPLACE_H

#include <windows.h>

#include "patchapply.h"
#include "patchname.h"

// The update's own names in the product folder (patchname.h): its folder,
// where its journal, staged files and old copies lie, and the journal of
// older updaters. A log of either name there (in any case), or anywhere
// inside that folder, is refused.

// A file or folder as the system tells it from every other: the serial
// number of its volume and its index there.
struct FileIdentity {
    bool known = false;
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;

    bool Is(const FileIdentity& other) const
    {
        return known && other.known && volume == other.volume && indexHigh == other.indexHigh
               && indexLow == other.indexLow;
    }
};

// The file or folder at `path`, links followed; unknown when there is none
// or it cannot be opened.
FileIdentity IdentityAt(const CHAR* path);
FileIdentity IdentityOf(HANDLE opened);

// The longest full path of a log.
constexpr DWORD LOG_PATH_CAPACITY = MAX_PATH * 4;

// The log's path, resolved before it is opened.
class LogPlace {
public:
    LogPlace() { name[0] = path[0] = '\0'; }

    // False when the log cannot be where `path` names it: a folder on its
    // path is missing, is no folder or is a link or reparse point, or the
    // file itself is a folder, a link or a reparse point.
    bool Resolve(const CHAR* path);

    const CHAR* Path() const { return path; }
    bool Exists() const { return file.known; }
    // True when `opened`, a handle on Path() opened without following a
    // reparse point, is the file this place names: a plain file, the one
    // found by Resolve where it existed, its final path this one.
    bool IsOpenedBy(HANDLE opened) const;

    FileIdentity file;     // where the log exists
    DWORD links = 0;       // its names (hard links)
    FileIdentity folder;   // the folder it lies in
    CHAR name[MAX_PATH];   // its name there (the long one)

private:
    CHAR path[LOG_PATH_CAPACITY]; // full
};

// True when the log at `log` is a file of the update in `folder` (the
// product folder), or would be made as one: an existing file of the
// package's plan (by identity), a missing one (its folder's identity and
// its name, folded as Windows compares names), the update's journal or
// folder, or anything inside that folder. False also for a package that is
// not sound: it writes nothing.
bool LogNamesProductFile(const LogPlace& log, const CHAR* folder, PatchUpdate& update);

#endif
