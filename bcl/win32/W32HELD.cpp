// Held folders on Windows: every folder is open without delete sharing
// while it is held, and every file and folder is opened without following
// a reparse point. What the system reports as an opened object's path must
// be its parent's and its own name: Wine opens the target of a unix link
// to a folder even so, and shows a link to a file in no attribute, but the
// path it reports is the target's, so the comparison refuses both; it also
// refuses a short (8.3) alias, whose reported path has the long name.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <memory>
#include <string>

#include "bclfile.h"
#include "bclfileos.h"
#include "bclheldos.h"

namespace {

HANDLE Handle(BHELD_HANDLE handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

BHELD_HANDLE Held(HANDLE handle)
{
    return reinterpret_cast<BHELD_HANDLE>(handle);
}

std::string ChildPath(const std::string& folder, const CHAR* name)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '\\')
        path += '\\';
    return path + name;
}

// A text of the ANSI code page as UTF-16; "" when it has none.
std::wstring WideOf(const std::string& text, UINT codePage = CP_ACP)
{
    if (text.empty())
        return std::wstring();
    const int length = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

std::string Utf8Of(const wchar_t* text, int length)
{
    if (length <= 0)
        return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, &narrow[0], size, nullptr, nullptr);
    return narrow;
}

// The path the system reports for an open object, without its volume.
bool ReportedPath(HANDLE handle, std::wstring& path)
{
    constexpr DWORD SIZE = sizeof(FILE_NAME_INFO) + 32768 * sizeof(WCHAR);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[SIZE]);
    if (!buffer || !GetFileInformationByHandleEx(handle, FileNameInfo, buffer.get(), SIZE))
        return false;
    const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer.get());
    path.assign(info->FileName, info->FileNameLength / sizeof(WCHAR));
    return true;
}

bool SameText(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE)
           == CSTR_EQUAL;
}

// What a handle opened by the name `name` of `parent` must be: no reparse
// point, a folder or a file as asked, at the path its parent's and its name
// make. 0, BHELD_ERROR_LINK, or the code of a call that failed.
ULONG CheckOpened(HANDLE handle, const BCL_HeldFolder& parent, const CHAR* name, bool folder,
                  std::wstring* reported = nullptr)
{
    // Its attributes alone: GetFileInformationByHandle would read the
    // volume's serial number too, which costs Wine half a millisecond.
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info))
        return GetLastError();
    if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return BHELD_ERROR_LINK;
    const bool isFolder = (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isFolder != folder)
        return folder ? ERROR_DIRECTORY : ERROR_ACCESS_DENIED;
    std::wstring actual;
    if (!ReportedPath(handle, actual))
        return GetLastError();
    std::wstring expected = WideOf(parent.reported, CP_UTF8);
    if (expected.empty() || expected.back() != L'\\')
        expected += L'\\';
    expected += WideOf(name);
    if (!SameText(actual, expected))
        return BHELD_ERROR_LINK;
    if (reported)
        *reported = actual;
    return 0;
}

// A folder opened to be held: read, its changes flushed, never removed or
// moved by another while it is open. Where writing it is refused, it is
// held for reading (its flush then does nothing).
HANDLE OpenFolderHandle(const std::string& path, DWORD flags)
{
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        handle = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    return handle;
}

// The open handle's checks failed: it is closed and the reason given.
ULONG Refuse(HANDLE handle, ULONG error)
{
    CloseHandle(handle);
    return error;
}

bool IsElevated()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)
                          && elevation.TokenIsElevated;
    CloseHandle(token);
    return elevated;
}

// This process's user, as a SID in text ("" when it cannot be read).
std::string ProcessUser()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::string();
    unsigned char buffer[256];
    DWORD size = 0;
    std::string text;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
        LPSTR sid = nullptr;
        if (ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
            text = sid;
            LocalFree(sid);
        }
    }
    CloseHandle(token);
    return text;
}

std::string TextOfSid(PSID sid)
{
    LPSTR text = nullptr;
    if (!sid || !ConvertSidToStringSidA(sid, &text))
        return "(unknown)";
    std::string result = text;
    LocalFree(text);
    return result;
}

// Administrators, SYSTEM, or this process's user.
bool IsOurs(PSID sid, const std::string& user)
{
    return IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid)
           || (!user.empty() && TextOfSid(sid) == user);
}

// Every right that changes a folder or what is in it.
constexpr ACCESS_MASK WRITE_RIGHTS = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD
                                     | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE
                                     | GENERIC_ALL;

} // namespace

void BCL_OsCloseHandle(BHELD_HANDLE handle)
{
    CloseHandle(Handle(handle));
}

ULONG BCL_OsCloseFile(BHELD_HANDLE handle)
{
    return CloseHandle(Handle(handle)) ? 0 : GetLastError();
}

ULONG BCL_OsOpenRoot(const CHAR* path, BCL_HeldFolder& folder)
{
    CHAR full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
    if (length == 0)
        return GetLastError();
    if (length >= sizeof full)
        return ERROR_FILENAME_EXCED_RANGE;
    HANDLE handle = OpenFolderHandle(full, 0);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError();
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        return Refuse(handle, GetLastError());
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return Refuse(handle, ERROR_DIRECTORY);
    std::wstring reported;
    if (!ReportedPath(handle, reported))
        return Refuse(handle, GetLastError());
    folder.handle = Held(handle);
    folder.path = full;
    folder.reported = Utf8Of(reported.data(), static_cast<int>(reported.size()));
    return 0;
}

ULONG BCL_OsOpenFolder(const BCL_HeldFolder& parent, const CHAR* name, BCL_HeldFolder& folder)
{
    HANDLE handle = OpenFolderHandle(ChildPath(parent.path, name), FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError();
    std::wstring reported;
    if (const ULONG error = CheckOpened(handle, parent, name, true, &reported))
        return Refuse(handle, error);
    folder.handle = Held(handle);
    folder.reported = Utf8Of(reported.data(), static_cast<int>(reported.size()));
    return 0;
}

ULONG BCL_OsMakeFolder(const BCL_HeldFolder& parent, const CHAR* name, BCL_FolderAccess access)
{
    const std::string path = ChildPath(parent.path, name);
    if (access == BCL_FolderAccess::Inherit)
        return CreateDirectoryA(path.c_str(), nullptr) ? 0 : GetLastError();
    // Protected (P): nothing inherited from the parent; what is made in it
    // inherits these (OICI).
    std::string sddl = IsElevated() ? "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)" : "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
    if (!IsElevated()) {
        const std::string user = ProcessUser();
        if (user.empty())
            return ERROR_NO_TOKEN;
        sddl += "(A;OICI;FA;;;" + user + ")";
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return GetLastError();
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const BOOL made = CreateDirectoryA(path.c_str(), &attributes);
    const ULONG error = made ? 0 : GetLastError();
    LocalFree(descriptor);
    return error;
}

ULONG BCL_OsRemoveFolder(const BCL_HeldFolder& parent, const CHAR* name)
{
    return RemoveDirectoryA(ChildPath(parent.path, name).c_str()) ? 0 : GetLastError();
}

ULONG BCL_OsQueryNode(const BCL_HeldFolder& folder, const CHAR* name, BCL_NodeInfo& info)
{
    BCL_FoundFile found;
    ULONG error = 0;
    if (!BCL_FindFileIn(folder.handle, folder.path.c_str(), name, &found, &info.kind, &error)) {
        info.kind = BCL_NodeKind::Missing;
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
    }
    info.size = found.size;
    info.attrs = found.attrs;
    info.written = found.written;
    info.name = reinterpret_cast<const WIN32_FIND_DATAA*>(found.osInfo)->cFileName;
    return 0;
}

ULONG BCL_OsList(const BCL_HeldFolder& folder, std::vector<std::string>& names)
{
    WIN32_FIND_DATAA record;
    HANDLE search = FindFirstFileA(ChildPath(folder.path, "*").c_str(), &record);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : error;
    }
    do {
        if (std::strcmp(record.cFileName, ".") != 0 && std::strcmp(record.cFileName, "..") != 0)
            names.push_back(record.cFileName);
    } while (FindNextFileA(search, &record));
    const DWORD error = GetLastError();
    FindClose(search);
    return error == ERROR_NO_MORE_FILES ? 0 : error;
}

// A folder's names reach the disk with its flush; a file system that
// cannot flush a folder (FAT, a share) writes them through.
ULONG BCL_OsSyncFolder(const BCL_HeldFolder& folder)
{
    if (FlushFileBuffers(Handle(folder.handle)))
        return 0;
    const DWORD error = GetLastError();
    return error == ERROR_INVALID_FUNCTION || error == ERROR_ACCESS_DENIED ? 0 : error;
}

ULONG BCL_OsQuerySpace(const BCL_HeldFolder& folder, std::uint64_t& bytes)
{
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(ChildPath(folder.path, "").c_str(), &available, nullptr, nullptr))
        return GetLastError();
    bytes = available.QuadPart;
    return 0;
}

ULONG BCL_OsQueryTrust(const BCL_HeldFolder& folder, BCL_FolderTrust& trust)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetSecurityInfo(Handle(folder.handle), SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                        &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS)
        return error;
    const std::string user = ProcessUser();
    trust.owner = TextOfSid(owner);
    trust.ownedByUs = owner && IsOurs(owner, user);
    trust.othersHaveAccess = false;
    if (!dacl) {
        // No list at all gives everyone every right.
        trust.othersHaveAccess = true;
        trust.access = "everyone (no access list)";
    }
    for (DWORD i = 0; dacl && i < dacl->AceCount && !trust.othersHaveAccess; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)) || header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        PSID sid = &ace->SidStart;
        if ((ace->Mask & WRITE_RIGHTS) && !IsOurs(sid, user)) {
            trust.othersHaveAccess = true;
            trust.access = TextOfSid(sid);
        }
    }
    LocalFree(descriptor);
    return 0;
}

ULONG BCL_OsQueryIdentity(BHELD_HANDLE handle, BCL_FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(Handle(handle), &info))
        return GetLastError();
    identity.volume = info.dwVolumeSerialNumber;
    identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return 0;
}

namespace {

// The system's own query of a file's index (FileInternalInformation), from
// ntdll, which every process has loaded from its start: nothing is loaded
// for it. Null where it cannot be had.
using QueryInformationFile = LONG(WINAPI*)(HANDLE, void* status, void* into, ULONG length, int what);

QueryInformationFile SystemQueryInformationFile()
{
    static const QueryInformationFile query = [] {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        return ntdll ? reinterpret_cast<QueryInformationFile>(
                           reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationFile")))
                     : nullptr;
    }();
    return query;
}

} // namespace

ULONG BCL_OsQueryNumber(const BCL_HeldFile& file, std::uint64_t& number)
{
    const BHELD_HANDLE handle = file.handle;
    constexpr int FILE_INTERNAL_INFORMATION = 6;
    struct {
        void* pointer;
        ULONG_PTR information;
    } status{};
    LARGE_INTEGER index{};
    if (QueryInformationFile query = SystemQueryInformationFile();
        query && query(Handle(handle), &status, &index, sizeof index, FILE_INTERNAL_INFORMATION) >= 0) {
        number = static_cast<std::uint64_t>(index.QuadPart);
        return 0;
    }
    BCL_FileIdentity identity;
    if (const ULONG error = BCL_OsQueryIdentity(handle, identity))
        return error;
    number = identity.index;
    return 0;
}

ULONG BCL_OsOpenFile(const BCL_HeldFolder& folder, const CHAR* name, BCL_HeldOpen how, BCL_HeldFile& file)
{
    DWORD access = 0, share = FILE_SHARE_READ, disposition = OPEN_EXISTING;
    switch (how) {
    case BCL_HeldOpen::Read:
        access = GENERIC_READ;
        break;
    case BCL_HeldOpen::Probe:
        access = GENERIC_WRITE;
        break;
    case BCL_HeldOpen::Move:
        access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    case BCL_HeldOpen::Own:
        access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE | READ_CONTROL | WRITE_DAC;
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    case BCL_HeldOpen::Info:
        access = FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    case BCL_HeldOpen::Create:
        access = GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC;
        disposition = CREATE_NEW;
        break;
    case BCL_HeldOpen::Lock:
        access = GENERIC_READ | GENERIC_WRITE;
        share = 0;
        disposition = OPEN_ALWAYS;
        break;
    }
    HANDLE handle = CreateFileA(ChildPath(folder.path, name).c_str(), access, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError();
    // A file made exclusively here is no link and has no other name.
    if (how != BCL_HeldOpen::Create) {
        if (const ULONG error = CheckOpened(handle, folder, name, false))
            return Refuse(handle, error);
    }
    file.handle = Held(handle);
    return 0;
}

ULONG BCL_OsRead(const BCL_HeldFile& file, std::uint64_t offset, void* into, std::uint32_t length,
                 std::uint32_t& got)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(Handle(file.handle), into, length, &read, &at)) {
        const DWORD error = GetLastError();
        if (error != ERROR_HANDLE_EOF)
            return error;
    }
    got = read;
    return 0;
}

ULONG BCL_OsWrite(const BCL_HeldFile& file, const void* data, std::size_t length)
{
    const auto* at = static_cast<const unsigned char*>(data);
    while (length > 0) {
        const DWORD part = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(Handle(file.handle), at, part, &written, nullptr))
            return GetLastError();
        if (written == 0)
            return ERROR_DISK_FULL;
        at += written;
        length -= written;
    }
    return 0;
}

ULONG BCL_OsQuerySize(const BCL_HeldFile& file, std::uint64_t& size)
{
    LARGE_INTEGER value;
    if (!GetFileSizeEx(Handle(file.handle), &value))
        return GetLastError();
    size = static_cast<std::uint64_t>(value.QuadPart);
    return 0;
}

ULONG BCL_OsFlush(const BCL_HeldFile& file)
{
    return FlushFileBuffers(Handle(file.handle)) ? 0 : GetLastError();
}

// The open handle is what holds the file.
ULONG BCL_OsPark(BCL_HeldFile&)
{
    return 0;
}

ULONG BCL_OsMove(BCL_HeldFile& file, const BCL_HeldFolder& folder, const CHAR* name, bool replace)
{
    // The rename takes the system's own form of a full path.
    const std::string target = ChildPath(folder.path, name);
    std::wstring path = WideOf(target);
    if (path.empty())
        return ERROR_INVALID_NAME;
    if (path.compare(0, 4, L"\\\\?\\") == 0)
        path = L"\\??\\" + path.substr(4);
    else if (path.compare(0, 2, L"\\\\") == 0)
        path = L"\\??\\UNC\\" + path.substr(2);
    else
        path = L"\\??\\" + path;
    const std::size_t size = sizeof(FILE_RENAME_INFO) + path.size() * sizeof(WCHAR);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size]());
    if (!buffer)
        return ERROR_NOT_ENOUGH_MEMORY;
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.get());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(path.size() * sizeof(WCHAR));
    std::memcpy(info->FileName, path.data(), path.size() * sizeof(WCHAR));
    if (!SetFileInformationByHandle(Handle(file.handle), FileRenameInfo, info, static_cast<DWORD>(size)))
        return GetLastError();
    return 0;
}

ULONG BCL_OsInheritAccess(const BCL_HeldFile& file)
{
    // An empty list, no longer protected: what it has then is what its
    // folder gives files made in it. Wine maps an access list onto the
    // file's mode, read-only bit included: the attributes are kept.
    FILE_BASIC_INFO before{};
    if (!GetFileInformationByHandleEx(Handle(file.handle), FileBasicInfo, &before, sizeof before))
        return GetLastError();
    ACL empty;
    if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION))
        return GetLastError();
    const DWORD error = SetSecurityInfo(Handle(file.handle), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, &empty, nullptr);
    if (error != ERROR_SUCCESS)
        return error;
    FILE_BASIC_INFO after{};
    if (!GetFileInformationByHandleEx(Handle(file.handle), FileBasicInfo, &after, sizeof after))
        return GetLastError();
    if (after.FileAttributes == before.FileAttributes)
        return 0;
    FILE_BASIC_INFO attributes{}; // times of 0 are left as they are
    attributes.FileAttributes = before.FileAttributes;
    return SetFileInformationByHandle(Handle(file.handle), FileBasicInfo, &attributes, sizeof attributes)
               ? 0
               : GetLastError();
}

ULONG BCL_OsRemoveOpenFile(BCL_HeldFile& file)
{
    FILE_BASIC_INFO basic{}; // times of 0 are left as they are
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(Handle(file.handle), FileBasicInfo, &basic, sizeof basic);
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(Handle(file.handle), FileDispositionInfo, &disposition, sizeof disposition))
        return GetLastError();
    return 0;
}

ULONG BCL_OsRemoveName(const BCL_HeldFolder& folder, const CHAR* name)
{
    const std::string path = ChildPath(folder.path, name);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(path.c_str()) ? 0 : GetLastError();
}

ULONG BCL_OsReplaceAtRestart(const std::string& from, const std::string& to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT)
               ? 0
               : GetLastError();
}

ULONG BCL_OsRemoveAtRestart(const std::string& path)
{
    return MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? 0 : GetLastError();
}
