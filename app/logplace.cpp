#include "logplace.h"

#include <cstring>
#include <string>

#include "bclcp1252.h"
#include "patchname.h"

namespace {

constexpr DWORD ANY_SHARING = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD LINK_OR_FOLDER = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;

// An entry's path (code page 1252, \ between its names) in `folder`.
std::string JoinPath(const CHAR* folder, const std::string& entryPath)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    return path + BCL_SystemTextOf(entryPath);
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    return {true, info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// A file or folder, only to read what it is; `flags` may add
// FILE_FLAG_OPEN_REPARSE_POINT, so that a link at the end is not followed.
bool Inspect(const CHAR* path, DWORD flags, BY_HANDLE_FILE_INFORMATION& info)
{
    HANDLE handle = CreateFileA(path, FILE_READ_ATTRIBUTES, ANY_SHARING, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool read = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    return read;
}

// Where the first name below the root of a full path begins: after "C:\",
// "\\server\share\", "\\?\C:\" or "\\?\UNC\server\share\"; 0 for any other
// form (a device).
std::size_t RootLength(const CHAR* path)
{
    const CHAR* at = path;
    if (std::strncmp(path, "\\\\?\\", 4) == 0) {
        if (std::strncmp(path + 4, "UNC\\", 4) != 0)
            return path[4] && path[5] == ':' && path[6] == '\\' ? 7 : 0;
        at = path + 8;
    } else if (path[0] == '\\' && path[1] == '\\') {
        if (path[2] == '.' || path[2] == '?')
            return 0;
        at = path + 2;
    } else {
        return path[0] && path[1] == ':' && path[2] == '\\' ? 3 : 0;
    }
    for (int name = 0; name < 2 && at; ++name) // the server and the share
        if ((at = std::strchr(at, '\\')))
            ++at;
    return at ? static_cast<std::size_t>(at - path) : 0;
}

// Calls `visit(folder, isRoot)` for each folder of a full path, from its
// root down to the one its last name lies in; false as soon as a call is.
template <typename Visit>
bool EachFolder(const CHAR* path, Visit visit)
{
    const std::size_t root = RootLength(path);
    const CHAR* last = std::strrchr(path, '\\');
    if (root == 0 || !last || static_cast<std::size_t>(last - path) + 1 < root)
        return false;
    CHAR folder[LOG_PATH_CAPACITY];
    for (const CHAR* end = path + root - 1; end && end <= last; end = std::strchr(end + 1, '\\')) {
        const bool isRoot = end == path + root - 1;
        const std::size_t length = static_cast<std::size_t>(end - path) + (isRoot ? 1 : 0);
        std::memcpy(folder, path, length);
        folder[length] = '\0';
        if (!visit(folder, isRoot))
            return false;
    }
    return true;
}

} // namespace

FileIdentity IdentityAt(const CHAR* path)
{
    BY_HANDLE_FILE_INFORMATION info;
    return Inspect(path, 0, info) ? IdentityOf(info) : FileIdentity();
}

FileIdentity IdentityOf(HANDLE opened)
{
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(opened, &info) ? IdentityOf(info) : FileIdentity();
}

bool LogPlace::Resolve(const CHAR* given)
{
    file = folder = FileIdentity();
    links = 0;
    const DWORD length = GetFullPathNameA(given, sizeof path, path, nullptr);
    const CHAR* leaf = std::strrchr(path, '\\');
    // No folder, and no pattern: FindFirstFileA below would match it.
    if (length == 0 || length >= sizeof path || !leaf || !leaf[1] || std::strlen(leaf) > sizeof name
        || std::strpbrk(path + (std::strncmp(path, "\\\\?\\", 4) == 0 ? 4 : 0), "*?"))
        return false;
    // Each folder from the root down: a folder, and below the root not a
    // link or reparse point (Wine shows a Unix link to a folder as one, and
    // the root of a drive too, a link in its own folder of drives).
    const bool plainFolders = EachFolder(path, [&](const CHAR* each, bool isRoot) {
        const DWORD attributes = GetFileAttributesA(each);
        const DWORD allowed = isRoot ? FILE_ATTRIBUTE_REPARSE_POINT : 0;
        BY_HANDLE_FILE_INFORMATION info;
        if (attributes == INVALID_FILE_ATTRIBUTES
            || (attributes & LINK_OR_FOLDER & ~allowed) != FILE_ATTRIBUTE_DIRECTORY
            || !Inspect(each, isRoot ? 0 : FILE_FLAG_OPEN_REPARSE_POINT, info))
            return false;
        folder = IdentityOf(info);
        return true;
    });
    if (!plainFolders)
        return false;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) {
        std::strcpy(name, leaf + 1);
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    FindClose(search);
    std::strcpy(name, found.cFileName); // the long name of a short one
    BY_HANDLE_FILE_INFORMATION info;
    if ((found.dwFileAttributes & LINK_OR_FOLDER) || !Inspect(path, FILE_FLAG_OPEN_REPARSE_POINT, info)
        || (info.dwFileAttributes & LINK_OR_FOLDER))
        return false;
    file = IdentityOf(info);
    links = info.nNumberOfLinks;
    return true;
}

bool LogPlace::IsOpenedBy(HANDLE opened) const
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(opened, &info) || (info.dwFileAttributes & LINK_OR_FOLDER))
        return false;
    const FileIdentity identity = IdentityOf(info);
    if ((Exists() && !identity.Is(file)) || identity.volume != folder.volume)
        return false;
    // Where the file opened really lies, links resolved, against the path
    // named in its long form, each below its volume's root.
    CHAR final[LOG_PATH_CAPACITY];
    CHAR named[LOG_PATH_CAPACITY];
    const DWORD finalLength = GetFinalPathNameByHandleA(opened, final, sizeof final, VOLUME_NAME_NONE);
    const DWORD namedLength = GetLongPathNameA(path, named, sizeof named);
    const std::size_t root = namedLength < sizeof named ? RootLength(named) : 0;
    return finalLength && finalLength < sizeof final && root
           && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, final, -1, named + root - 1, -1) == CSTR_EQUAL;
}

bool LogNamesProductFile(const LogPlace& log, const CHAR* folder, PatchUpdate& update)
{
    if (!log.folder.known || !update.Check().sound)
        return false;
    const std::string name = FoldFileName(log.name);
    if (log.folder.Is(IdentityAt(folder)) && (name == JOURNAL_NAME || name == UPDATE_FOLDER_NAME))
        return true;
    const FileIdentity own = IdentityAt(JoinPath(folder, UPDATE_FOLDER_NAME).c_str());
    if (own.known && !EachFolder(log.Path(), [&](const CHAR* each, bool) { return !IdentityAt(each).Is(own); }))
        return true;
    // A file of one name is the file of that name in its folder; one with
    // more (hard links) may be any file of the plan.
    const bool byName = !log.Exists() || log.links <= 1;
    for (const PatchUpdate::PlannedEntry& entry : update.QueryPlan()) {
        std::string path = JoinPath(folder, entry.name);
        if (!byName) {
            if (IdentityAt(path.c_str()).Is(log.file))
                return true;
            continue;
        }
        const std::size_t entryName = static_cast<std::size_t>(PlainNameOf(path.c_str()) - path.c_str());
        if (FoldFileName(path.c_str() + entryName) != name)
            continue;
        // Its folder: the separator goes, but for a drive's root.
        path.resize(entryName > 1 && path[entryName - 2] != ':' ? entryName - 1 : entryName);
        if (IdentityAt(path.c_str()).Is(log.folder))
            return true;
    }
    return false;
}
