#include "bclheld.h"

#include <cstring>

#include "bclfileos.h"
#include "bclheldos.h"

namespace {

constexpr ULONG ERROR_INVALID_NAME_CODE = 123;
// A file let go of is no file to move or remove: the Windows code.
constexpr ULONG ERROR_INVALID_HANDLE_CODE = 6;

// A single name: no separator of either system, no wildcard, not "." or "..".
bool IsOneName(const CHAR* name)
{
    return name && *name && std::strpbrk(name, "\\/*?") == nullptr && std::strcmp(name, ".") != 0
           && std::strcmp(name, "..") != 0;
}

std::string ChildPath(const std::string& folder, const CHAR* name)
{
    if (folder.empty())
        return name;
    if (folder.back() == BCL_PATH_SEPARATOR)
        return folder + name;
    return folder + BCL_PATH_SEPARATOR + name;
}

} // namespace

BCL_HeldFolder& BCL_HeldFolder::operator=(BCL_HeldFolder&& other) noexcept
{
    if (this != &other) {
        Close();
        handle = other.handle;
        path = static_cast<std::string&&>(other.path);
        reported = static_cast<std::string&&>(other.reported);
        other.handle = BHELD_NONE;
    }
    return *this;
}

void BCL_HeldFolder::Close()
{
    if (handle != BHELD_NONE)
        BCL_OsCloseHandle(handle);
    handle = BHELD_NONE;
}

BCL_HeldFile& BCL_HeldFile::operator=(BCL_HeldFile&& other) noexcept
{
    if (this != &other) {
        Close();
        handle = other.handle;
        path = static_cast<std::string&&>(other.path);
        folder = other.folder;
        name = static_cast<std::string&&>(other.name);
        parked = other.parked;
        other.handle = BHELD_NONE;
        other.parked = false;
    }
    return *this;
}

ULONG BCL_HeldFile::Close()
{
    const ULONG error = handle != BHELD_NONE ? BCL_OsCloseFile(handle) : 0;
    handle = BHELD_NONE;
    parked = false;
    return error;
}

const char* BCL_QueryDistrust(const BCL_FolderTrust& trust)
{
    if (!trust.ownedByUs)
        return "it is owned by another user";
    if (trust.othersHaveAccess)
        return "other users have access to it";
    return nullptr;
}

ULONG BCL_OpenHeldRoot(const CHAR* path, BCL_HeldFolder& folder)
{
    folder.Close();
    return BCL_OsOpenRoot(path && *path ? path : ".", folder);
}

ULONG BCL_OpenHeldFolder(const BCL_HeldFolder& parent, const CHAR* name, BCL_HeldFolder& folder)
{
    folder.Close();
    if (!IsOneName(name))
        return ERROR_INVALID_NAME_CODE;
    const ULONG error = BCL_OsOpenFolder(parent, name, folder);
    if (!error)
        folder.path = ChildPath(parent.path, name);
    return error;
}

ULONG BCL_MakeHeldFolder(const BCL_HeldFolder& parent, const CHAR* name, BCL_FolderAccess access,
                         BCL_HeldFolder& folder)
{
    folder.Close();
    if (!IsOneName(name))
        return ERROR_INVALID_NAME_CODE;
    if (const ULONG error = BCL_OsMakeFolder(parent, name, access))
        return error;
    // A folder that cannot be held is not left behind.
    const ULONG error = BCL_OpenHeldFolder(parent, name, folder);
    if (error)
        BCL_OsRemoveFolder(parent, name);
    return error;
}

ULONG BCL_RemoveHeldFolder(const BCL_HeldFolder& parent, const CHAR* name)
{
    return IsOneName(name) ? BCL_OsRemoveFolder(parent, name) : ERROR_INVALID_NAME_CODE;
}

ULONG BCL_QueryHeldNode(const BCL_HeldFolder& folder, const CHAR* name, BCL_NodeInfo& info)
{
    info = BCL_NodeInfo();
    return IsOneName(name) ? BCL_OsQueryNode(folder, name, info) : ERROR_INVALID_NAME_CODE;
}

ULONG BCL_ListHeldFolder(const BCL_HeldFolder& folder, std::vector<std::string>& names)
{
    names.clear();
    return BCL_OsList(folder, names);
}

ULONG BCL_SyncHeldFolder(const BCL_HeldFolder& folder)
{
    return BCL_OsSyncFolder(folder);
}

ULONG BCL_QueryHeldSpace(const BCL_HeldFolder& folder, std::uint64_t& bytes)
{
    bytes = 0;
    return BCL_OsQuerySpace(folder, bytes);
}

ULONG BCL_QueryHeldTrust(const BCL_HeldFolder& folder, BCL_FolderTrust& trust)
{
    trust = BCL_FolderTrust();
    return BCL_OsQueryTrust(folder, trust);
}

ULONG BCL_QueryFolderIdentity(const BCL_HeldFolder& folder, BCL_FileIdentity& identity)
{
    return BCL_OsQueryIdentity(folder.handle, identity);
}

ULONG BCL_OpenHeldFile(const BCL_HeldFolder& folder, const CHAR* name, BCL_HeldOpen how, BCL_HeldFile& file)
{
    file.Close();
    if (!IsOneName(name))
        return ERROR_INVALID_NAME_CODE;
    const ULONG error = BCL_OsOpenFile(folder, name, how, file);
    if (error) {
        file.Close();
        return error;
    }
    file.path = ChildPath(folder.path, name);
    file.folder = folder.handle;
    file.name = name;
    return 0;
}

ULONG BCL_ReadHeldFile(const BCL_HeldFile& file, std::uint64_t offset, void* into, std::uint32_t length,
                       std::uint32_t& got)
{
    got = 0;
    return BCL_OsRead(file, offset, into, length, got);
}

ULONG BCL_WriteHeldFile(const BCL_HeldFile& file, const void* data, std::size_t length)
{
    return length ? BCL_OsWrite(file, data, length) : 0;
}

ULONG BCL_QueryHeldFileSize(const BCL_HeldFile& file, std::uint64_t& size)
{
    size = 0;
    return BCL_OsQuerySize(file, size);
}

ULONG BCL_FlushHeldFile(const BCL_HeldFile& file)
{
    return BCL_OsFlush(file);
}

ULONG BCL_SetHeldFileInfo(const BCL_HeldFile& file, ULONG attrs, const BCL_DateTime* created,
                          const BCL_DateTime* accessed, const BCL_DateTime* written)
{
    BCL_FileInfoWrite what;
    what.handle = file.handle;
    what.attrs = attrs;
    what.created = created;
    what.accessed = accessed;
    what.written = written;
    const BCL_FileInfoWritten outcome = BCL_WriteFileInfo(what);
    if (outcome.failed != BCL_FileInfoStep::NONE)
        return outcome.osError;
    return outcome.timesSet ? 0 : outcome.timesError;
}

ULONG BCL_ParkHeldFile(BCL_HeldFile& file)
{
    return BCL_OsPark(file);
}

ULONG BCL_MoveHeldFile(BCL_HeldFile& file, const BCL_HeldFolder& folder, const CHAR* name, bool replace)
{
    if (!file.IsOpen())
        return ERROR_INVALID_HANDLE_CODE;
    if (!IsOneName(name))
        return ERROR_INVALID_NAME_CODE;
    if (const ULONG error = BCL_OsMove(file, folder, name, replace))
        return error;
    file.path = ChildPath(folder.path, name);
    file.folder = folder.handle;
    file.name = name;
    return 0;
}

ULONG BCL_InheritHeldFileAccess(const BCL_HeldFile& file)
{
    return BCL_OsInheritAccess(file);
}

ULONG BCL_RemoveHeldFile(BCL_HeldFile& file)
{
    if (!file.IsOpen())
        return ERROR_INVALID_HANDLE_CODE;
    const ULONG error = BCL_OsRemoveOpenFile(file);
    file.Close();
    return error;
}

ULONG BCL_QueryFileIdentity(const BCL_HeldFile& file, BCL_FileIdentity& identity)
{
    return BCL_OsQueryIdentity(file.handle, identity);
}

ULONG BCL_QueryFileNumber(const BCL_HeldFile& file, std::uint64_t& number)
{
    number = 0;
    return BCL_OsQueryNumber(file, number);
}

ULONG BCL_RemoveHeldName(const BCL_HeldFolder& folder, const CHAR* name)
{
    return IsOneName(name) ? BCL_OsRemoveName(folder, name) : ERROR_INVALID_NAME_CODE;
}

ULONG BCL_ReplaceHeldAtRestart(const BCL_HeldFolder& fromFolder, const CHAR* from, const BCL_HeldFolder& toFolder,
                               const CHAR* to)
{
    if (!IsOneName(from) || !IsOneName(to))
        return ERROR_INVALID_NAME_CODE;
    return BCL_OsReplaceAtRestart(ChildPath(fromFolder.path, from), ChildPath(toFolder.path, to));
}

ULONG BCL_RemoveHeldAtRestart(const BCL_HeldFolder& folder, const CHAR* name)
{
    return IsOneName(name) ? BCL_OsRemoveAtRestart(ChildPath(folder.path, name)) : ERROR_INVALID_NAME_CODE;
}
