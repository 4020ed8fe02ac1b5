// Held folders on POSIX: a held folder is its descriptor, and every call is
// made relative to it, never following a link. Renaming a folder does not
// change what its descriptor reaches, so nothing need keep others from it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "bclfileos.h"
#include "bclheldos.h"
#include "bclos.h"

namespace {

constexpr ULONG ERROR_ACCESS_DENIED_CODE = 5;
constexpr ULONG ERROR_SHARING_VIOLATION_CODE = 32;
constexpr ULONG ERROR_NOT_SUPPORTED_CODE = 50;
constexpr ULONG ERROR_DIRECTORY_CODE = 267;

int Descriptor(BHELD_HANDLE handle)
{
    return static_cast<int>(handle);
}

// The code of the call that just failed; a link where none may be is told
// apart.
ULONG LastError()
{
    // O_NOFOLLOW makes an open fail with ELOOP when the name itself is a link. This reads errno,
    // so no other call may come between the failure and this one.
    return errno == ELOOP ? BHELD_ERROR_LINK : BCL_QueryOSError();
}

// The caller's error argument is worked out before close runs, so a close that changes errno
// cannot alter the code returned.
ULONG CloseWith(int fd, ULONG error)
{
    close(fd);
    return error;
}

// What an open that may meet something other than a plain file makes of
// it: a link, a folder, a device or pipe are each refused.
ULONG CheckRegular(int fd)
{
    struct stat info;
    // Asks the descriptor, not the name, so the answer is about the file really opened even if the
    // name has changed since.
    if (fstat(fd, &info) != 0)
        return BCL_QueryOSError();
    if (S_ISDIR(info.st_mode))
        return ERROR_ACCESS_DENIED_CODE;
    if (!S_ISREG(info.st_mode))
        return ERROR_ACCESS_DENIED_CODE;
    return 0;
}

} // namespace

void BCL_OsCloseHandle(BHELD_HANDLE handle)
{
    close(Descriptor(handle));
}

// Unlike BCL_OsCloseHandle this reports a failed close, because some file systems tell of a failed
// write only then.
ULONG BCL_OsCloseFile(BHELD_HANDLE handle)
{
    return close(Descriptor(handle)) == 0 ? 0 : BCL_QueryOSError();
}

ULONG BCL_OsOpenRoot(const CHAR* path, BCL_HeldFolder& folder)
{
    // There is no O_NOFOLLOW here: the root's own path may lead through links, while
    // BCL_OsOpenFolder refuses a name that is one.
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOTDIR ? ERROR_DIRECTORY_CODE : BCL_QueryOSError();
    folder.handle = fd;
    folder.path = path;
    return 0;
}

// Fills in only the handle; folder.path stays as it was, unlike in BCL_OsOpenRoot. O_NOFOLLOW
// covers just the last component, so name has to be a single one.
ULONG BCL_OsOpenFolder(const BCL_HeldFolder& parent, const CHAR* name, BCL_HeldFolder& folder)
{
    const int fd = openat(Descriptor(parent.handle), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        folder.handle = fd;
        return 0;
    }
    const int error = errno;
    // With O_DIRECTORY and O_NOFOLLOW together, Linux reports a link as ENOTDIR, the same as a
    // plain file. A second look at the name, not following it, tells the two apart.
    if (error == ENOTDIR) {
        // A link to a folder or a file, or a file.
        struct stat info;
        if (fstatat(Descriptor(parent.handle), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
            return BHELD_ERROR_LINK;
        return ERROR_DIRECTORY_CODE;
    }
    errno = error;
    return LastError();
}

ULONG BCL_OsMakeFolder(const BCL_HeldFolder& parent, const CHAR* name, BCL_FolderAccess access)
{
    // The umask can only take bits away: 0777 under umask 022 gives 0755, while 0700 never gains
    // rights for others, as BCL_OsQueryTrust expects of a private folder.
    const mode_t mode = access == BCL_FolderAccess::Private ? 0700 : 0777; // less the umask
    return mkdirat(Descriptor(parent.handle), name, mode) == 0 ? 0 : BCL_QueryOSError();
}

ULONG BCL_OsRemoveFolder(const BCL_HeldFolder& parent, const CHAR* name)
{
    // AT_REMOVEDIR removes a folder only when it is empty; otherwise the call fails and the
    // contents stay.
    return unlinkat(Descriptor(parent.handle), name, AT_REMOVEDIR) == 0 ? 0 : BCL_QueryOSError();
}

ULONG BCL_OsQueryNode(const BCL_HeldFolder& folder, const CHAR* name, BCL_NodeInfo& info)
{
    BCL_FoundFile found;
    ULONG error = 0;
    if (!BCL_FindFileIn(folder.handle, folder.path.c_str(), name, &found, &info.kind, &error)) {
        info.kind = BCL_NodeKind::Missing;
        // A name that does not exist is an answer, not a failure: 0 with kind Missing. Other
        // errors leave kind Missing too, so it counts only when 0 is returned.
        return errno == ENOENT ? 0 : error;
    }
    info.size = found.size;
    info.attrs = found.attrs;
    info.written = found.written;
    info.name = name;
    return 0;
}

ULONG BCL_OsList(const BCL_HeldFolder& folder, std::vector<std::string>& names)
{
    // Opening "." anew gives the listing its own read position and a descriptor that closedir may
    // close. A dup would share the position with the held handle, and a second listing would start
    // where the first ended.
    const int fd = openat(Descriptor(folder.handle), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return BCL_QueryOSError();
    DIR* listing = fdopendir(fd);
    if (!listing)
        return CloseWith(fd, BCL_QueryOSError());
    errno = 0;
    while (const dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
        // readdir returns null both at the end and on an error; only errno tells which, so it is
        // cleared before each call. Names read before an error stay in the list.
        errno = 0;
    }
    const ULONG error = errno ? BCL_QueryOSError() : 0;
    closedir(listing);
    return error;
}

ULONG BCL_OsSyncFolder(const BCL_HeldFolder& folder)
{
    return fsync(Descriptor(folder.handle)) == 0 ? 0 : BCL_QueryOSError();
}

ULONG BCL_OsQuerySpace(const BCL_HeldFolder& folder, std::uint64_t& bytes)
{
    struct statvfs info;
    if (fstatvfs(Descriptor(folder.handle), &info) != 0)
        return BCL_QueryOSError();
    // f_bavail leaves out blocks reserved for the superuser and counts in units of f_frsize. The
    // cast comes first so that the product is 64 bits wide: 2,000,000 blocks of 4096 bytes are
    // 8,192,000,000 bytes.
    bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    return 0;
}

// A folder of our own is the effective user's, with no rights for its
// group or others (mode 0700).
ULONG BCL_OsQueryTrust(const BCL_HeldFolder& folder, BCL_FolderTrust& trust)
{
    struct stat info;
    if (fstat(Descriptor(folder.handle), &info) != 0)
        return BCL_QueryOSError();
    trust.owner = "user " + std::to_string(info.st_uid);
    trust.ownedByUs = info.st_uid == geteuid();
    // Any single right for group or others counts: 0750 & 077 is 050, so true; 0700 gives 0, so
    // false.
    trust.othersHaveAccess = (info.st_mode & 077) != 0;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    trust.access = std::string("mode ") + mode;
    return 0;
}

ULONG BCL_OsQueryIdentity(BHELD_HANDLE handle, BCL_FileIdentity& identity)
{
    struct stat info;
    if (fstat(Descriptor(handle), &info) != 0)
        return BCL_QueryOSError();
    // An inode number is unique only within its device, so both are needed to compare files. Two
    // hard links to one file have equal identities.
    identity.volume = info.st_dev;
    identity.index = info.st_ino;
    return 0;
}

ULONG BCL_OsQueryNumber(const BCL_HeldFile& file, std::uint64_t& number)
{
    // A parked file is its name in its folder.
    struct stat info;
    const int status = file.handle == BHELD_NONE && file.parked
                           ? fstatat(Descriptor(file.folder), file.name.c_str(), &info, AT_SYMLINK_NOFOLLOW)
                           : fstat(Descriptor(file.handle), &info);
    if (status != 0)
        return BCL_QueryOSError();
    number = info.st_ino;
    return 0;
}

ULONG BCL_OsOpenFile(const BCL_HeldFolder& folder, const CHAR* name, BCL_HeldOpen how, BCL_HeldFile& file)
{
    const int at = Descriptor(folder.handle);
    if (how == BCL_HeldOpen::Move || how == BCL_HeldOpen::Own) {
        // Moved by its name in its folder: nothing to open.
        struct stat info;
        if (fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return BCL_QueryOSError();
        if (S_ISLNK(info.st_mode))
            return BHELD_ERROR_LINK;
        if (!S_ISREG(info.st_mode))
            return ERROR_ACCESS_DENIED_CODE;
        // The handle is left alone; parked makes BCL_OsQueryNumber go by file.folder and
        // file.name, which this function does not fill in.
        file.parked = true;
        return 0;
    }
    constexpr int ALWAYS = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    int flags = ALWAYS;
    switch (how) {
    case BCL_HeldOpen::Read:
    // Without O_NONBLOCK, opening a pipe that has no writer would wait here, before CheckRegular
    // could refuse it.
    case BCL_HeldOpen::Info: flags |= O_RDONLY | O_NONBLOCK; break;
    case BCL_HeldOpen::Probe: flags |= O_WRONLY | O_NONBLOCK; break;
    // O_EXCL fails if the name exists in any form, so a file opened this way is new and regular
    // and skips CheckRegular below.
    case BCL_HeldOpen::Create: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    case BCL_HeldOpen::Lock: flags |= O_RDWR | O_CREAT; break;
    case BCL_HeldOpen::Move:
    case BCL_HeldOpen::Own: break;
    }
    const int fd = openat(at, name, flags, how == BCL_HeldOpen::Lock ? 0600 : 0666);
    if (fd < 0)
        return LastError();
    if (how != BCL_HeldOpen::Create) {
        if (const ULONG error = CheckRegular(fd))
            return CloseWith(fd, error);
    }
    if (how == BCL_HeldOpen::Read || how == BCL_HeldOpen::Probe || how == BCL_HeldOpen::Info) {
        // Reads wait for the data again.
        const int status = fcntl(fd, F_GETFL);
        if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
            return CloseWith(fd, BCL_QueryOSError());
    }
    // The lock belongs to this open file and goes when it is closed. LOCK_NB reports a lock held
    // elsewhere as a sharing violation instead of waiting.
    if (how == BCL_HeldOpen::Lock && flock(fd, LOCK_EX | LOCK_NB) != 0)
        return CloseWith(fd, errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION_CODE : BCL_QueryOSError());
    file.handle = fd;
    return 0;
}

ULONG BCL_OsRead(const BCL_HeldFile& file, std::uint64_t offset, void* into, std::uint32_t length,
                 std::uint32_t& got)
{
    auto* at = static_cast<unsigned char*>(into);
    while (got < length) {
        // got counts on from the value passed in, so callers start it at 0. With offset 100 and
        // length 10, a first read of 4 bytes is followed by one of 6 at 104. Success with got
        // below length means the file ended.
        const ssize_t read = pread(Descriptor(file.handle), at + got, length - got, static_cast<off_t>(offset + got));
        if (read < 0) {
            if (errno == EINTR)
                continue;
            return BCL_QueryOSError();
        }
        if (read == 0)
            break;
        got += static_cast<std::uint32_t>(read);
    }
    return 0;
}

ULONG BCL_OsWrite(const BCL_HeldFile& file, const void* data, std::size_t length)
{
    const auto* at = static_cast<const unsigned char*>(data);
    while (length > 0) {
        // Writes at the descriptor's own position, which pread in BCL_OsRead does not move. A call
        // may take only part of the data, hence the loop; after an error some of it may already be
        // written.
        const ssize_t written = write(Descriptor(file.handle), at, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return BCL_QueryOSError();
        }
        at += written;
        length -= static_cast<std::size_t>(written);
    }
    return 0;
}

ULONG BCL_OsQuerySize(const BCL_HeldFile& file, std::uint64_t& size)
{
    struct stat info;
    if (fstat(Descriptor(file.handle), &info) != 0)
        return BCL_QueryOSError();
    size = static_cast<std::uint64_t>(info.st_size);
    return 0;
}

// fdatasync: the data and what reading it back needs, without the dates,
// which are set after it anyway.
ULONG BCL_OsFlush(const BCL_HeldFile& file)
{
    return fdatasync(Descriptor(file.handle)) == 0 ? 0 : BCL_QueryOSError();
}

ULONG BCL_OsPark(BCL_HeldFile& file)
{
    if (file.handle == BHELD_NONE)
        return 0;
    const int fd = Descriptor(file.handle);
    // Cleared before the close because a descriptor must not be closed twice, even when close
    // reports an error: its number may already belong to another file.
    file.handle = BHELD_NONE;
    file.parked = true;
    return close(fd) == 0 ? 0 : BCL_QueryOSError();
}

ULONG BCL_OsMove(BCL_HeldFile& file, const BCL_HeldFolder& folder, const CHAR* name, bool replace)
{
    // RENAME_NOREPLACE makes the check for an existing name and the rename one step, so no file
    // created in between is overwritten. The file object keeps its old folder and name.
    const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
    if (renameat2(Descriptor(file.folder), file.name.c_str(), Descriptor(folder.handle), name, flags) != 0)
        return BCL_QueryOSError();
    return 0;
}

ULONG BCL_OsInheritAccess(const BCL_HeldFile&)
{
    // A rename leaves the file's mode as it was, so there is nothing to do.
    return 0;
}

ULONG BCL_OsRemoveOpenFile(BCL_HeldFile& file)
{
    // Removes the name only: the data lives until the last descriptor is closed, and file.handle
    // stays open for the caller to close.
    return unlinkat(Descriptor(file.folder), file.name.c_str(), 0) == 0 ? 0 : BCL_QueryOSError();
}

ULONG BCL_OsRemoveName(const BCL_HeldFolder& folder, const CHAR* name)
{
    return unlinkat(Descriptor(folder.handle), name, 0) == 0 ? 0 : BCL_QueryOSError();
}

ULONG BCL_OsReplaceAtRestart(const std::string&, const std::string&)
{
    // Nothing is put off until a restart here, since POSIX lets a file in use be renamed over or
    // unlinked at once.
    return ERROR_NOT_SUPPORTED_CODE;
}

ULONG BCL_OsRemoveAtRestart(const std::string&)
{
    return ERROR_NOT_SUPPORTED_CODE;
}
