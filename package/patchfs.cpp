/*
 * Carries out an update's file work through the class library's BCL_ calls and turns each result
 * code into a PatchStatus. Apart from Pause, the operations pass through StatusOf, which ties a
 * failure to its PatchOp and path; PatchOpText later gives words for that PatchOp. The class has
 * no fields, so what an operation works on comes in its arguments: OpenRoot fills the first held
 * folder, OpenFolder and MakeFolder go down from a held parent by a single name, and Open fills
 * the held file that Read, Write, Move and Close then take.
 */
#include "patchfs.h"

#include "bclsys.h"
#include "bcltime.h"

namespace {

// The path is built before this runs, on success too, and then dropped: code 0 gives a default
// PatchStatus with no operation or path. Code 5 from a Read gives a status holding 5,
// PatchOp::Read and the file's path.
PatchStatus StatusOf(ULONG code, PatchOp op, const std::string& path)
{
    if (!code)
        return PatchStatus();
    return PatchStatus(code, op, path);
}

} // namespace

// Each phrase ends so that a path can follow it directly, as in "read the free space of" and then
// the folder; a new one should read the same way.
const char* PatchOpText(PatchOp op)
{
    // There is no default case, so a compiler that checks enum switches can point out a PatchOp
    // added without a text. The return after the switch answers for a value outside the
    // enumeration.
    switch (op) {
    case PatchOp::None: return "(no operation)";
    case PatchOp::OpenFolder: return "open the folder";
    case PatchOp::MakeFolder: return "make the folder";
    case PatchOp::RemoveFolder: return "remove the folder";
    case PatchOp::Look: return "look up";
    case PatchOp::List: return "list the folder";
    case PatchOp::Trust: return "read who owns";
    case PatchOp::Sync: return "flush the folder";
    case PatchOp::FreeSpace: return "read the free space of";
    case PatchOp::Open: return "open";
    case PatchOp::Read: return "read";
    case PatchOp::Write: return "write";
    case PatchOp::Flush: return "flush";
    case PatchOp::SetInfo: return "set the attributes and dates of";
    case PatchOp::Park: return "finish";
    case PatchOp::Move: return "move";
    case PatchOp::Inherit: return "set the access of";
    case PatchOp::Remove: return "remove";
    case PatchOp::Close: return "close";
    case PatchOp::ReplaceAtRestart: return "schedule the replacement at the next restart of";
    case PatchOp::RemoveAtRestart: return "schedule the removal at the next restart of";
    }
    return "(no operation)";
}

// Builds text for a status; the library calls here get the held folder and the single name
// instead, so a joined path is not what they open.
std::string PathIn(const BCL_HeldFolder& folder, const std::string& name)
{
    const std::string& path = folder.Path();
    // Must come first: back() on an empty string is undefined, and a separator put before the name
    // would make it look like a path from the root.
    if (path.empty())
        return name;
    if (path.back() == BCL_PATH_SEPARATOR)
        return path + name;
    return path + BCL_PATH_SEPARATOR + name;
}

PatchStatus PatchFileSystem::OpenRoot(const std::string& path, BCL_HeldFolder& root)
{
    // The library gets the empty path as it is; only the status shows it as ".", so that a message
    // has something to name.
    return StatusOf(BCL_OpenHeldRoot(path.c_str(), root), PatchOp::OpenFolder, path.empty() ? "." : path);
}

PatchStatus PatchFileSystem::OpenFolder(const BCL_HeldFolder& parent, const std::string& name, BCL_HeldFolder& folder)
{
    return StatusOf(BCL_OpenHeldFolder(parent, name.c_str(), folder), PatchOp::OpenFolder, PathIn(parent, name));
}

PatchStatus PatchFileSystem::MakeFolder(const BCL_HeldFolder& parent, const std::string& name, BCL_FolderAccess access,
                                        BCL_HeldFolder& folder)
{
    // The access goes into the same call that makes the folder, so no second operation here has to
    // set it afterwards.
    return StatusOf(BCL_MakeHeldFolder(parent, name.c_str(), access, folder), PatchOp::MakeFolder,
                    PathIn(parent, name));
}

PatchStatus PatchFileSystem::RemoveFolder(const BCL_HeldFolder& parent, const std::string& name)
{
    return StatusOf(BCL_RemoveHeldFolder(parent, name.c_str()), PatchOp::RemoveFolder, PathIn(parent, name));
}

PatchStatus PatchFileSystem::Look(const BCL_HeldFolder& folder, const std::string& name, BCL_NodeInfo& info)
{
    return StatusOf(BCL_QueryHeldNode(folder, name.c_str(), info), PatchOp::Look, PathIn(folder, name));
}

PatchStatus PatchFileSystem::List(const BCL_HeldFolder& folder, std::vector<std::string>& names)
{
    return StatusOf(BCL_ListHeldFolder(folder, names), PatchOp::List, folder.Path());
}

PatchStatus PatchFileSystem::Trust(const BCL_HeldFolder& folder, BCL_FolderTrust& trust)
{
    return StatusOf(BCL_QueryHeldTrust(folder, trust), PatchOp::Trust, folder.Path());
}

PatchStatus PatchFileSystem::Sync(const BCL_HeldFolder& folder)
{
    return StatusOf(BCL_SyncHeldFolder(folder), PatchOp::Sync, folder.Path());
}

PatchStatus PatchFileSystem::FreeSpace(const BCL_HeldFolder& folder, std::uint64_t& bytes)
{
    return StatusOf(BCL_QueryHeldSpace(folder, bytes), PatchOp::FreeSpace, folder.Path());
}

PatchStatus PatchFileSystem::Open(const BCL_HeldFolder& folder, const std::string& name, BCL_HeldOpen how,
                                  BCL_HeldFile& file)
{
    return StatusOf(BCL_OpenHeldFile(folder, name.c_str(), how, file), PatchOp::Open, PathIn(folder, name));
}

PatchStatus PatchFileSystem::Read(const BCL_HeldFile& file, std::uint64_t offset, void* into, std::uint32_t length,
                                  std::uint32_t& got)
{
    return StatusOf(BCL_ReadHeldFile(file, offset, into, length, got), PatchOp::Read, file.Path());
}

PatchStatus PatchFileSystem::Write(const BCL_HeldFile& file, const void* data, std::size_t length)
{
    return StatusOf(BCL_WriteHeldFile(file, data, length), PatchOp::Write, file.Path());
}

PatchStatus PatchFileSystem::Flush(const BCL_HeldFile& file)
{
    return StatusOf(BCL_FlushHeldFile(file), PatchOp::Flush, file.Path());
}

PatchStatus PatchFileSystem::SetInfo(const BCL_HeldFile& file, const EntryFileInfo& entry)
{
    BCL_DateTime created, written, accessed;
    created.SetPacked(entry.created);
    written.SetPacked(entry.written);
    accessed.SetPacked(entry.accessed);
    // The call takes created, accessed, written, which is not the order of the declarations above.
    // All three have one type, so a swapped pair would compile and put the wrong dates on the
    // file.
    return StatusOf(BCL_SetHeldFileInfo(file, entry.attributes, &created, &accessed, &written), PatchOp::SetInfo,
                    file.Path());
}

PatchStatus PatchFileSystem::Park(BCL_HeldFile& file)
{
    return StatusOf(BCL_ParkHeldFile(file), PatchOp::Park, file.Path());
}

PatchStatus PatchFileSystem::Move(BCL_HeldFile& file, const BCL_HeldFolder& to, const std::string& name, bool replace)
{
    // Copied before the call, which gets the file as non-const and may change its path. A failed
    // move is thus reported under the place the file came from.
    const std::string from = file.Path();
    return StatusOf(BCL_MoveHeldFile(file, to, name.c_str(), replace), PatchOp::Move, from);
}

PatchStatus PatchFileSystem::Inherit(const BCL_HeldFile& file)
{
    return StatusOf(BCL_InheritHeldFileAccess(file), PatchOp::Inherit, file.Path());
}

PatchStatus PatchFileSystem::Remove(BCL_HeldFile& file)
{
    // Taken first, since the file is closed by its removal and the status still has to name it.
    const std::string path = file.Path();
    return StatusOf(BCL_RemoveHeldFile(file), PatchOp::Remove, path);
}

PatchStatus PatchFileSystem::RemoveName(const BCL_HeldFolder& folder, const std::string& name)
{
    // Reports the same PatchOp as Remove, so the two read alike in a message; this one needs no
    // open file.
    return StatusOf(BCL_RemoveHeldName(folder, name.c_str()), PatchOp::Remove, PathIn(folder, name));
}

PatchStatus PatchFileSystem::Close(BCL_HeldFile& file)
{
    const std::string path = file.Path();
    return StatusOf(file.Close(), PatchOp::Close, path);
}

PatchStatus PatchFileSystem::ReplaceAtRestart(const BCL_HeldFolder& fromFolder, const std::string& from,
                                              const BCL_HeldFolder& toFolder, const std::string& to)
{
    // The status names the file to be replaced, not the one that waits to take its place; Move, by
    // contrast, names its source.
    return StatusOf(BCL_ReplaceHeldAtRestart(fromFolder, from.c_str(), toFolder, to.c_str()),
                    PatchOp::ReplaceAtRestart, PathIn(toFolder, to));
}

PatchStatus PatchFileSystem::RemoveAtRestart(const BCL_HeldFolder& folder, const std::string& name)
{
    return StatusOf(BCL_RemoveHeldAtRestart(folder, name.c_str()), PatchOp::RemoveAtRestart, PathIn(folder, name));
}

// RetryWhileShared waits through this, at most 10 + 20 + 40 + 80 + 160 + 320 = 630 ms for one
// attempt. Being virtual, it can be replaced by a derived class that does not really wait.
void PatchFileSystem::Pause(ULONG milliseconds)
{
    BCL_Sleep(milliseconds);
}
