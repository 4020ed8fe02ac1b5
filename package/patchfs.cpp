#include "patchfs.h"

#include "bclcp1252.h"
#include "bclfile.h"
#include "bclin.h"
#include "bclos.h"
#include "bclsys.h"
#include "crc32.h"

namespace {

// The system's reason for the failure just seen; one it gave no code for
// still needs one, or it would read as a success.
ULONG SystemError()
{
    const ULONG error = BCL_QueryOSError();
    return error ? error : PATCH_ERROR_GEN_FAILURE;
}

ULONG Result(INT ok)
{
    return ok ? 0 : SystemError();
}

ULONG StreamResult(bool ok)
{
    return ok ? 0 : BCL_QueryStreamError();
}

} // namespace

std::string JoinPath(const std::string& folder, const std::string& entryPath)
{
    std::string name = BCL_SystemTextOf(entryPath);
    for (char& c : name)
        if (c == '\\' || c == '/')
            c = BCL_PATH_SEPARATOR;
    if (folder.empty())
        return name;
    if (folder.back() == BCL_PATH_SEPARATOR || folder.back() == '/')
        return folder + name;
    return folder + BCL_PATH_SEPARATOR + name;
}

BOUTPUT_STATE PatchFileSystem::Probe(const std::string& path, ULONG& error)
{
    const BOUTPUT_STATE state = BCL_ProbeOutput(path.c_str());
    error = state == BOUTPUT_DENIED ? SystemError() : 0;
    return state;
}

ULONG PatchFileSystem::CreateNew(const std::string& path, std::FILE*& stream)
{
    INT exists = 0;
    stream = BCL_CreateNewFile(path.c_str(), &exists);
    if (stream)
        return 0;
    return exists ? PATCH_ERROR_FILE_EXISTS : SystemError();
}

ULONG PatchFileSystem::Write(std::FILE* stream, const void* data, std::size_t count)
{
    return StreamResult(count == 0 || std::fwrite(data, 1, count, stream) == count);
}

ULONG PatchFileSystem::Flush(std::FILE* stream)
{
    return BCL_FlushFile(stream) ? 0 : BCL_QueryStreamError();
}

ULONG PatchFileSystem::SetInfo(std::FILE* stream, const std::string& path, const EntryFileInfo& entry)
{
    BCL_DateTime created, written, accessed;
    created.SetPacked(entry.created);
    written.SetPacked(entry.written);
    accessed.SetPacked(entry.accessed);
    BCL_FileInfo info(path.c_str(), entry.attributes, 0, 0, created, accessed, written, nullptr);
    if (info.WriteTo(stream))
        return 0;
    const ULONG error = BCL_QueryOSError();
    return error ? error : PATCH_ERROR_GEN_FAILURE;
}

ULONG PatchFileSystem::Close(std::FILE* stream)
{
    return StreamResult(std::fclose(stream) == 0);
}

ULONG PatchFileSystem::Move(const std::string& from, const std::string& to)
{
    return Result(BCL_MoveFile(from.c_str(), to.c_str()));
}

ULONG PatchFileSystem::ReplaceAtRestart(const std::string& from, const std::string& to)
{
    return Result(BCL_ReplaceFileAtRestart(from.c_str(), to.c_str()));
}

ULONG PatchFileSystem::Remove(const std::string& path)
{
    return Result(BCL_RemoveFile(path.c_str()));
}

ULONG PatchFileSystem::RemoveAtRestart(const std::string& path)
{
    return Result(BCL_RemoveFileAtRestart(path.c_str()));
}

ULONG PatchFileSystem::CreateFolder(const std::string& path)
{
    return Result(BCL_CreateFolder(path.c_str()));
}

ULONG PatchFileSystem::RemoveFolder(const std::string& path)
{
    return Result(BCL_RemoveFolder(path.c_str()));
}

ULONG PatchFileSystem::OpenRead(const std::string& path, std::FILE*& stream)
{
    stream = BCL_OpenHeldInput(path.c_str());
    return stream ? 0 : SystemError();
}

ULONG PatchFileSystem::SyncFolder(const std::string& folder)
{
    return Result(BCL_SyncFolder(folder.empty() ? "." : folder.c_str()));
}

ULONG PatchFileSystem::QueryFreeSpace(const std::string& folder, std::uint64_t& bytes)
{
    return Result(BCL_QueryFreeSpace(folder.empty() ? "." : folder.c_str(), &bytes));
}

ULONG PatchFileSystem::OpenLocked(const std::string& path, bool create, std::FILE*& stream, bool& busy)
{
    INT held = 0;
    stream = BCL_OpenLockedFile(path.c_str(), create ? 1 : 0, &held);
    busy = held != 0;
    return stream ? 0 : SystemError();
}

ULONG PatchFileSystem::ListNames(const std::string& folder, std::vector<std::string>& names)
{
    names.clear();
    const std::string pattern = JoinPath(folder.empty() ? "." : folder, "*");
    BCL_FileList list(pattern.c_str(), 0, BATTR_ALL);
    // An empty folder lists nothing on POSIX, and only "." and ".." on Windows.
    if (list.QueryCount() == 0)
        return 0;
    CHAR name[NAME_FIELD_SIZE];
    list.GotoHead();
    do {
        if (!list.QueryEntName(name, sizeof name))
            continue;
        const std::string text = name;
        if (text != "." && text != "..")
            names.push_back(text);
    } while (list.GotoNext());
    return 0;
}

PatchFileKind PatchFileSystem::Kind(const std::string& path)
{
    BCL_FileInfo info(path.c_str());
    if (!info.IsValid())
        return PatchFileKind::Missing;
    return (info.QueryAttrs() & BATTR_DIRECTORY) ? PatchFileKind::Folder : PatchFileKind::File;
}

ULONG PatchFileSystem::Measure(const std::string& path, std::uint64_t& size, std::uint32_t& crc)
{
    BCL_FileInfo info(path.c_str());
    if (!info.IsValid() || (info.QueryAttrs() & BATTR_DIRECTORY))
        return 2; // ERROR_FILE_NOT_FOUND
    ULONG high = 0;
    const ULONG low = info.QuerySize(&high);
    size = static_cast<std::uint64_t>(high) << 32 | low;
    ULONG value = 0;
    if (!FileCrc32(path.c_str(), value))
        return SystemError();
    crc = value;
    return 0;
}

void PatchFileSystem::Pause(ULONG milliseconds)
{
    BCL_Sleep(milliseconds);
}
