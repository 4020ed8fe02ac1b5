// Entry names come from the package: only a plain file name may be written,
// one that cannot reach outside the current directory or name a device.
#ifndef PATCHNAME_H
#define PATCHNAME_H

#include <cstdint>
#include <string>
#include <vector>

#include "bcltypes.h"

// 1 for a plain file name: not empty, not "." or "..", none of \ / : and no
// character Windows refuses in a name (< > " | ? * and controls), not ending
// in a dot or a space (Windows strips them, so "a.txt." writes a.txt), and
// not a device (CON, PRN, AUX, NUL, COM0-9, LPT0-9, COM and LPT with the
// superscript digits 1-3 of the ANSI code page, CONIN$, CONOUT$, with or
// without an extension, in any case).
INT IsPlainFileName(const CHAR* name);

// The names an update makes for itself in the product's folder: its own
// folder (where its journal, staged files and old copies lie), the journal
// of older updaters, and the staging names of both. No entry may take them.
constexpr const char* UPDATE_FOLDER_NAME = "QNUPDATE.TMP";
constexpr const char* JOURNAL_NAME = "QNUPDATE.JNL";

// A name like the staging files' ("USE", four or eight hex digits, ".NEW"
// or ".OLD"), in any case.
bool IsStagingName(const std::string& name);

// 1 for a name an update keeps for itself, in any case: the update's
// folder, the journal, a staging name.
INT IsReservedName(const CHAR* name);

// 1 for a relative path of plain file names separated by \ or /: no root,
// drive or UNC prefix, no "." or ".." component, no device, and no name an
// update keeps for itself.
INT IsPlainRelativePath(const CHAR* path);

// The longest component of an entry's path: what every file system of
// Windows (and of Linux) takes.
constexpr unsigned MAX_COMPONENT_LENGTH = 255;

// 1 for an entry's name: a relative path of plain file names separated by
// backslashes alone (the stored form; / is refused, so one path has one
// spelling), none
// longer than MAX_COMPONENT_LENGTH, the whole at most 1023 characters.
INT IsPlainEntryPath(const CHAR* path);

// The paths of a package's entries, as Windows sees them: Add refuses a path
// that is the same as one before it once folded, one that is a folder of an
// earlier entry, and one that lies below an earlier entry as if that file
// were a folder. Conflict() then names the earlier path.
class EntryPathSet {
public:
    // nullptr when `path` joins the set, else why it cannot.
    const char* Add(const std::string& path);
    const std::string& Conflict() const { return conflict; }

private:
    // Each path is kept once, as given, NUL-ended in `text` (a package may
    // hold a great many). A slot names a key: a whole path (a file) or the
    // part of one before a \ (a folder, named by the first path below it).
    // Open addressing, keys compared as Windows compares them.
    static constexpr std::uint32_t EMPTY = UINT32_MAX;
    struct Slot {
        std::uint32_t offset = EMPTY, length = 0; // the key's place in `text`
    };
    bool IsFile(const Slot& slot) const { return text[slot.offset + slot.length] == '\0'; }
    // The slot that holds `key` (the first `length` characters of it), or
    // the empty one where it would go.
    Slot& Find(const char* key, std::uint32_t length);
    void Insert(std::uint32_t offset, std::uint32_t length);
    void Grow();

    std::vector<char> text;
    std::vector<Slot> slots;
    std::size_t used = 0;
    std::string conflict;
};

// The name as Windows compares it: letters of the ANSI code page in upper
// case. Two entries with the same folded name write the same file.
std::string FoldFileName(const CHAR* name);

// The part of a path after its last \, / or : (the whole path when it has none).
const CHAR* PlainNameOf(const CHAR* path);

#endif
