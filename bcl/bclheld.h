// Held folders: a tree of folders reached from one root without following
// a link, each held open while it is used, and the files in them opened,
// made, moved and removed through what is held. What a program that runs
// with more rights than others needs in a folder they may write: a name it
// has checked cannot come to mean another file or folder before it acts on
// it.
//
// Windows: a held folder is open without delete sharing, so no process can
// rename or remove it (or a folder above it) while it is held, and every
// call names it by its full path. A folder or file is opened without
// following a reparse point, and the path the system reports for what was
// opened must be its parent's and its own name: a link or junction of any
// kind, and a short (8.3) alias, are refused (Wine shows links to files
// this way only). Files are moved by their handle. POSIX: every call is
// relative to the held folder's descriptor and never follows a link
// (O_NOFOLLOW, AT_SYMLINK_NOFOLLOW, renameat2 with RENAME_NOREPLACE).
//
// Every operation returns 0 or a Windows system error code. Names given to
// the operations of a folder are single names in the system's narrow text:
// no separator, no wildcard.
#ifndef BCLHELD_H
#define BCLHELD_H

#include <cstdint>
#include <string>
#include <vector>

#include "bcltime.h"

// A link or reparse point (or a name that reaches another file) where a
// plain file or folder must be: ERROR_STOPPED_ON_SYMLINK.
constexpr ULONG BHELD_ERROR_LINK = 681;

// The system's handle (Windows) or descriptor (POSIX); -1 for none.
using BHELD_HANDLE = std::intptr_t;
constexpr BHELD_HANDLE BHELD_NONE = -1;

// A folder held open. Closed by its destructor; moved, never copied.
class BCL_HeldFolder {
public:
    BCL_HeldFolder() = default;
    BCL_HeldFolder(BCL_HeldFolder&& other) noexcept { *this = static_cast<BCL_HeldFolder&&>(other); }
    BCL_HeldFolder& operator=(BCL_HeldFolder&& other) noexcept;
    BCL_HeldFolder(const BCL_HeldFolder&) = delete;
    BCL_HeldFolder& operator=(const BCL_HeldFolder&) = delete;
    ~BCL_HeldFolder() { Close(); }

    void Close();
    bool IsOpen() const { return handle != BHELD_NONE; }
    // Its path as it was reached: the root's as given, a child's its
    // parent's, the separator and its name.
    const std::string& Path() const { return path; }

    BHELD_HANDLE handle = BHELD_NONE;
    std::string path;
    // Windows: the path the system reports for it (its volume left out),
    // which every child's must continue; empty on POSIX.
    std::string reported;
};

// An open file of a held folder. Closed by its destructor; moved, never
// copied. Its folder must stay held while it is open.
class BCL_HeldFile {
public:
    BCL_HeldFile() = default;
    BCL_HeldFile(BCL_HeldFile&& other) noexcept { *this = static_cast<BCL_HeldFile&&>(other); }
    BCL_HeldFile& operator=(BCL_HeldFile&& other) noexcept;
    BCL_HeldFile(const BCL_HeldFile&) = delete;
    BCL_HeldFile& operator=(const BCL_HeldFile&) = delete;
    ~BCL_HeldFile() { Close(); }

    // 0, or the system's code when the file could not be closed whole
    // (its last data not written).
    ULONG Close();
    // True while the file is open or parked (BCL_ParkHeldFile).
    bool IsOpen() const { return handle != BHELD_NONE || parked; }
    const std::string& Path() const { return path; }

    BHELD_HANDLE handle = BHELD_NONE;
    std::string path;           // its full path, as its folder's
    BHELD_HANDLE folder = BHELD_NONE; // POSIX: its folder's descriptor (not owned)
    std::string name;           // its name in that folder
    bool parked = false;
};

enum class BCL_NodeKind { Missing, File, Folder, Link, Other };

// What a folder's entry is, read without following it.
struct BCL_NodeInfo {
    BCL_NodeKind kind = BCL_NodeKind::Missing;
    std::uint64_t size = 0;
    ULONG attrs = 0; // the library word (bclfile.h)
    BCL_DateTime written;
    // The name as the folder keeps it: the long name where `name` was a
    // short alias of it (Windows); the name asked for elsewhere.
    std::string name;
};

// A file's identity on its machine: two open files are one when both agree.
struct BCL_FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const BCL_FileIdentity&) const = default;
};

// Who can change a folder: what tells whether it is one of this program's
// own (see BCL_QueryDistrust).
struct BCL_FolderTrust {
    bool ownedByUs = false;          // Administrators, SYSTEM or this process's user; POSIX: its effective user
    bool othersHaveAccess = true;    // Windows: another principal may change it or what is in it;
                                     // POSIX: its group or others have any right (mode 0700 or less is ours)
    std::string owner;               // the owner as the system names it (a SID, a user id)
    std::string access;              // who else has access (a SID), or its mode
};

// Null when `trust` describes a folder of this program's own; otherwise
// why not, in words.
const char* BCL_QueryDistrust(const BCL_FolderTrust& trust);

// Opens the folder `path` (the root of a tree: its own path is followed
// as given; "" is the current folder), held.
ULONG BCL_OpenHeldRoot(const CHAR* path, BCL_HeldFolder& folder);
// Opens the folder `name` of `parent`, held; BHELD_ERROR_LINK for a link,
// a file's code (ERROR_DIRECTORY, 267) for a file, 2 when it is missing.
ULONG BCL_OpenHeldFolder(const BCL_HeldFolder& parent, const CHAR* name, BCL_HeldFolder& folder);

// Who may make a new folder's content: as its parent lets them (inherit),
// or this program's side alone (Windows: an access list of its own,
// inheriting nothing, giving Administrators and SYSTEM and, in a program
// that is not elevated, its user full access, owned by Administrators when
// elevated; POSIX: mode 0700).
enum class BCL_FolderAccess { Inherit, Private };
// Makes the folder `name` in `parent` and opens it, held; fails when the
// name is taken (ERROR_ALREADY_EXISTS, 183).
ULONG BCL_MakeHeldFolder(const BCL_HeldFolder& parent, const CHAR* name, BCL_FolderAccess access,
                         BCL_HeldFolder& folder);
// Removes the empty folder `name` of `parent` (ERROR_DIR_NOT_EMPTY, 145,
// for one that is not); a held folder must be closed first.
ULONG BCL_RemoveHeldFolder(const BCL_HeldFolder& parent, const CHAR* name);

// What `name` in `folder` is, without following it: kind Missing (and 0)
// when the system says there is no such file or path; any other failure
// to look is its code.
ULONG BCL_QueryHeldNode(const BCL_HeldFolder& folder, const CHAR* name, BCL_NodeInfo& info);
// The names in `folder`, "." and ".." left out.
ULONG BCL_ListHeldFolder(const BCL_HeldFolder& folder, std::vector<std::string>& names);
// The folder's changes (names made, moved, removed) on the disk.
ULONG BCL_SyncHeldFolder(const BCL_HeldFolder& folder);
ULONG BCL_QueryHeldSpace(const BCL_HeldFolder& folder, std::uint64_t& bytes);
ULONG BCL_QueryHeldTrust(const BCL_HeldFolder& folder, BCL_FolderTrust& trust);
ULONG BCL_QueryFolderIdentity(const BCL_HeldFolder& folder, BCL_FileIdentity& identity);

enum class BCL_HeldOpen {
    Read,   // an existing file for reading, held against writers (others may read)
    Probe,  // an existing file for writing, as an update would replace it:
            // ERROR_SHARING_VIOLATION (32) when another process has it in use
    Move,   // an existing file to be moved, held against writers and movers
    Own,    // as Move, a file the caller made, whose access it may set again
    Create, // a new file, made exclusively (183 or 80 when the name is taken),
            // for writing and reading, held against writers and movers
    Info,   // an existing file whose attributes and dates are set (others may
            // read and write it)
    Lock,   // a file opened or made, held against every other opener (Windows:
            // no sharing; POSIX: flock, which keeps out other holders only):
            // ERROR_SHARING_VIOLATION when another holds it
};
// Opens the file `name` of `folder`: never through a link (BHELD_ERROR_LINK),
// never a folder (ERROR_ACCESS_DENIED, 5), 2 when it is missing.
ULONG BCL_OpenHeldFile(const BCL_HeldFolder& folder, const CHAR* name, BCL_HeldOpen how, BCL_HeldFile& file);

// Reads up to `length` bytes at `offset`; `got` fewer only at the end.
ULONG BCL_ReadHeldFile(const BCL_HeldFile& file, std::uint64_t offset, void* into, std::uint32_t length,
                       std::uint32_t& got);
// Writes all `length` bytes at the file's end (its position).
ULONG BCL_WriteHeldFile(const BCL_HeldFile& file, const void* data, std::size_t length);
ULONG BCL_QueryHeldFileSize(const BCL_HeldFile& file, std::uint64_t& size);
// Its data on the device.
ULONG BCL_FlushHeldFile(const BCL_HeldFile& file);
// The library attribute word and the dates (null: left as they are),
// given through the open file; read-only last.
ULONG BCL_SetHeldFileInfo(const BCL_HeldFile& file, ULONG attrs, const BCL_DateTime* created,
                          const BCL_DateTime* accessed, const BCL_DateTime* written);
// The file is written: it is kept only as far as holding it needs. Windows
// keeps it open (no other process may rename, replace or remove it);
// POSIX closes its descriptor (the folder's own mode keeps others out) and
// keeps its folder and name for the move.
ULONG BCL_ParkHeldFile(BCL_HeldFile& file);
// Moves the file into `folder` as `name`, never replacing an existing file
// unless `replace`; the file stays open (or parked) under its new name.
// A file closed is refused (ERROR_INVALID_HANDLE), as by Remove.
ULONG BCL_MoveHeldFile(BCL_HeldFile& file, const BCL_HeldFolder& folder, const CHAR* name, bool replace);
// Gives the file the access its new folder would have given a file made
// there (Windows: its access list inherited anew; nothing on POSIX).
ULONG BCL_InheritHeldFileAccess(const BCL_HeldFile& file);
// Removes the open file and closes it.
ULONG BCL_RemoveHeldFile(BCL_HeldFile& file);
ULONG BCL_QueryFileIdentity(const BCL_HeldFile& file, BCL_FileIdentity& identity);
// The open file's number on its volume alone (Windows: its file index;
// POSIX: its inode), for files known to lie on one volume: far cheaper than
// the identity under Wine, which reads the volume's serial number anew on
// every call (about half a millisecond).
ULONG BCL_QueryFileNumber(const BCL_HeldFile& file, std::uint64_t& number);

// Removes the file `name` of `folder` (read-only or not, never following
// it: a link is removed itself).
ULONG BCL_RemoveHeldName(const BCL_HeldFolder& folder, const CHAR* name);
// Asks the system to put `from` (a file of `fromFolder`) in place of `to`
// of `toFolder` at the next restart, or to remove `name` then; a folder
// named is removed then if it is empty. POSIX has no such service:
// ERROR_NOT_SUPPORTED (50).
ULONG BCL_ReplaceHeldAtRestart(const BCL_HeldFolder& fromFolder, const CHAR* from, const BCL_HeldFolder& toFolder,
                               const CHAR* to);
ULONG BCL_RemoveHeldAtRestart(const BCL_HeldFolder& folder, const CHAR* name);

#endif
