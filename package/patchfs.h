// PatchFileSystem: every operation an update makes on the product's
// folder and its own, behind one interface (bclheld.h underneath: folders
// held, never a link followed, files moved by their handle). The default
// object calls the class library; tests put one in front of it that fails
// a chosen call, or tells of a folder another user owns, so that every
// call can be made to fail in turn on both builds. Each operation returns
// a PatchStatus naming the operation and the path it acted on. Names are
// single names in the system's narrow text (PatchTree converts a
// package's paths). Operations on different files may run on different
// threads.
#ifndef PATCHFS_H
#define PATCHFS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bclheld.h"
#include "patchfmt.h"
#include "patchstatus.h"

class PatchFileSystem {
public:
    virtual ~PatchFileSystem() = default;

    virtual PatchStatus OpenRoot(const std::string& path, BCL_HeldFolder& root);
    // A folder of `parent`, held: PATCH_ERROR_LINK for a link.
    virtual PatchStatus OpenFolder(const BCL_HeldFolder& parent, const std::string& name, BCL_HeldFolder& folder);
    virtual PatchStatus MakeFolder(const BCL_HeldFolder& parent, const std::string& name, BCL_FolderAccess access,
                                   BCL_HeldFolder& folder);
    // An empty folder removed (PATCH_ERROR_DIR_NOT_EMPTY for one that is not).
    virtual PatchStatus RemoveFolder(const BCL_HeldFolder& parent, const std::string& name);
    // What `name` is, never followed; kind Missing only for "no such file".
    virtual PatchStatus Look(const BCL_HeldFolder& folder, const std::string& name, BCL_NodeInfo& info);
    virtual PatchStatus List(const BCL_HeldFolder& folder, std::vector<std::string>& names);
    virtual PatchStatus Trust(const BCL_HeldFolder& folder, BCL_FolderTrust& trust);
    virtual PatchStatus Sync(const BCL_HeldFolder& folder);
    virtual PatchStatus FreeSpace(const BCL_HeldFolder& folder, std::uint64_t& bytes);

    virtual PatchStatus Open(const BCL_HeldFolder& folder, const std::string& name, BCL_HeldOpen how,
                             BCL_HeldFile& file);
    virtual PatchStatus Read(const BCL_HeldFile& file, std::uint64_t offset, void* into, std::uint32_t length,
                             std::uint32_t& got);
    virtual PatchStatus Write(const BCL_HeldFile& file, const void* data, std::size_t length);
    // Its data on the device.
    virtual PatchStatus Flush(const BCL_HeldFile& file);
    // An entry's attributes and dates, given through the open file.
    virtual PatchStatus SetInfo(const BCL_HeldFile& file, const EntryFileInfo& info);
    // Written whole: kept only as holding it needs (BCL_ParkHeldFile).
    virtual PatchStatus Park(BCL_HeldFile& file);
    // Into `to` as `name`, never over an existing file unless `replace`.
    virtual PatchStatus Move(BCL_HeldFile& file, const BCL_HeldFolder& to, const std::string& name, bool replace);
    // The access a file made in its folder would have.
    virtual PatchStatus Inherit(const BCL_HeldFile& file);
    // The open file removed, and closed.
    virtual PatchStatus Remove(BCL_HeldFile& file);
    virtual PatchStatus RemoveName(const BCL_HeldFolder& folder, const std::string& name);
    // Closed whatever happens; the status of a close that lost data.
    virtual PatchStatus Close(BCL_HeldFile& file);
    virtual PatchStatus ReplaceAtRestart(const BCL_HeldFolder& fromFolder, const std::string& from,
                                         const BCL_HeldFolder& toFolder, const std::string& to);
    virtual PatchStatus RemoveAtRestart(const BCL_HeldFolder& folder, const std::string& name);

    // Waits before an operation is tried again.
    virtual void Pause(ULONG milliseconds);
};

// Runs `attempt` (a callable returning a PatchStatus) and, while it fails
// because another process holds the file, again after a pause: virus
// scanners and indexers hold a file for a moment. About 0.6 s in all, then
// the last status. The one place that waits out a sharing violation.
template <typename Attempt>
PatchStatus RetryWhileShared(PatchFileSystem& fs, Attempt attempt)
{
    constexpr int RETRIES = 6; // 10 + 20 + ... + 320 ms
    PatchStatus status = attempt();
    ULONG wait = 10;
    for (int retry = 0; status.IsSharingViolation() && retry < RETRIES; ++retry, wait *= 2) {
        fs.Pause(wait);
        status = attempt();
    }
    return status;
}

// The path of `name` in `folder`, as a status names it.
std::string PathIn(const BCL_HeldFolder& folder, const std::string& name);

#endif
