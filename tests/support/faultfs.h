// A file system for the apply that fails one chosen call: the n-th call of
// one operation, or of any operation. Counting the calls of a clean run
// first tells how many there are to fail in turn. It can also stop the
// process, as it were, before its n-th change (CrashAt), tell of a folder
// as another user's, as only Windows' access lists can show, and keep what
// an update schedules for the next restart until a restart of its own
// (Restart) performs it.
#ifndef TEST_FAULTFS_H
#define TEST_FAULTFS_H

#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "patchfs.h"

class FaultyFileSystem : public PatchFileSystem {
public:
    enum Op {
        OPEN_FOLDER, MAKE_FOLDER, REMOVE_FOLDER, LOOK, LIST, TRUST, SYNC, FREE_SPACE, OPEN, READ, WRITE, FLUSH,
        SET_INFO, PARK, MOVE, INHERIT, REMOVE, CLOSE, REPLACE_AT_RESTART, REMOVE_AT_RESTART, OPS
    };
    static constexpr int ANY = OPS; // every operation above, in one count

    static const char* NameOf(int op)
    {
        static const char* const names[] = {"open folder", "make folder", "remove folder", "look", "list", "trust",
                                            "sync", "free space", "open", "read", "write", "flush", "set info",
                                            "park", "move", "inherit", "remove", "close", "replace at restart",
                                            "remove at restart", "any"};
        return names[op];
    }

    // The error each operation fails with; 0 where FailAt's own error goes.
    using Errors = std::array<ULONG, OPS>;

    // Fails the `n`-th call (from 1) of `op` (or of ANY) with `error`, or
    // with the error `errors` gives that call's operation.
    void FailAt(int op, int n, ULONG error, const Errors& errors = {})
    {
        failOp = op;
        failAt = n;
        failError = error;
        failErrors = errors;
    }
    // The process stops before its `n`-th changing call (from 1): that call
    // and every later one fails, so that nothing more reaches the disk and
    // the folder stays as a crash there would leave it (closing a handle,
    // which the system does for a process that ends, still happens).
    void CrashAt(int n)
    {
        crashAt = n;
        failError = 1117;
        failErrors = {};
    }
    // What Trust tells of every folder, instead of what the system says.
    std::optional<BCL_FolderTrust> reportedTrust;
    // The free space FreeSpace tells, instead of the volume's.
    std::optional<std::uint64_t> reportedSpace;
    // The next `times` opens of the file `name` to move it aside fail as if
    // another process had it in use (ERROR_SHARING_VIOLATION).
    void HoldFor(const std::string& name, int times)
    {
        heldName = name;
        heldTimes = times;
    }
    // The restart calls succeed, each recorded in `scheduled` ("replace
    // NAME", "remove NAME"), instead of being refused as on a system
    // without them.
    bool restartScheduling = false;
    std::vector<std::string> scheduled;

    // Performs what was scheduled, in its order, as the system does as it
    // starts again: a replacement whose file is gone, or the removal of
    // something gone or of a folder that still holds something, is
    // skipped.
    void Restart()
    {
        namespace fs = std::filesystem;
        for (const auto& [from, to] : atRestart) {
            std::error_code skipped;
            if (to.empty()) {
                fs::remove(from, skipped);
            } else if (fs::exists(from, skipped)) {
                fs::remove(to, skipped);
                fs::rename(from, to, skipped);
            }
        }
        atRestart.clear();
        scheduled.clear();
        heldTimes = 0; // no program holds a file after a restart
    }
    // The machine goes on after a failure or a crash: every call succeeds
    // again; what was scheduled, and the file held, stay.
    void Revive()
    {
        std::lock_guard<std::mutex> guard(lock);
        failAt = 0;
        crashAt = 0;
        crashed = false;
    }

    int Count(int op) const { return counts[op]; }
    // How many calls changed a folder or a file.
    int Changes() const { return changeCount; }
    bool Tripped() const { return tripped; }
    // The operation of the first call that failed.
    int TrippedOp() const { return trippedOp; }

    PatchStatus OpenRoot(const std::string& path, BCL_HeldFolder& root) override
    {
        return Trip(OPEN_FOLDER, false, path) ? Failure(OPEN_FOLDER, path) : PatchFileSystem::OpenRoot(path, root);
    }
    PatchStatus OpenFolder(const BCL_HeldFolder& parent, const std::string& name, BCL_HeldFolder& folder) override
    {
        return Trip(OPEN_FOLDER, false, name) ? Failure(OPEN_FOLDER, name)
                                              : PatchFileSystem::OpenFolder(parent, name, folder);
    }
    PatchStatus MakeFolder(const BCL_HeldFolder& parent, const std::string& name, BCL_FolderAccess access,
                           BCL_HeldFolder& folder) override
    {
        return Trip(MAKE_FOLDER, true, name) ? Failure(MAKE_FOLDER, name)
                                             : PatchFileSystem::MakeFolder(parent, name, access, folder);
    }
    PatchStatus RemoveFolder(const BCL_HeldFolder& parent, const std::string& name) override
    {
        return Trip(REMOVE_FOLDER, true, name) ? Failure(REMOVE_FOLDER, name)
                                               : PatchFileSystem::RemoveFolder(parent, name);
    }
    PatchStatus Look(const BCL_HeldFolder& folder, const std::string& name, BCL_NodeInfo& info) override
    {
        return Trip(LOOK, false, name) ? Failure(LOOK, name) : PatchFileSystem::Look(folder, name, info);
    }
    PatchStatus List(const BCL_HeldFolder& folder, std::vector<std::string>& names) override
    {
        return Trip(LIST, false, folder.Path()) ? Failure(LIST, folder.Path()) : PatchFileSystem::List(folder, names);
    }
    PatchStatus Trust(const BCL_HeldFolder& folder, BCL_FolderTrust& trust) override
    {
        if (Trip(TRUST, false, folder.Path()))
            return Failure(TRUST, folder.Path());
        if (reportedTrust) {
            trust = *reportedTrust;
            return PatchStatus();
        }
        return PatchFileSystem::Trust(folder, trust);
    }
    PatchStatus Sync(const BCL_HeldFolder& folder) override
    {
        return Trip(SYNC, true, folder.Path()) ? Failure(SYNC, folder.Path()) : PatchFileSystem::Sync(folder);
    }
    PatchStatus FreeSpace(const BCL_HeldFolder& folder, std::uint64_t& bytes) override
    {
        if (Trip(FREE_SPACE, false, folder.Path()))
            return Failure(FREE_SPACE, folder.Path());
        if (reportedSpace) {
            bytes = *reportedSpace;
            return PatchStatus();
        }
        return PatchFileSystem::FreeSpace(folder, bytes);
    }
    PatchStatus Open(const BCL_HeldFolder& folder, const std::string& name, BCL_HeldOpen how,
                     BCL_HeldFile& file) override
    {
        const bool changes = how == BCL_HeldOpen::Create || how == BCL_HeldOpen::Lock;
        if (Trip(OPEN, changes, name))
            return Failure(OPEN, name);
        if (how == BCL_HeldOpen::Move && name == heldName && heldTimes > 0) {
            --heldTimes;
            return PatchStatus(PATCH_ERROR_SHARING_VIOLATION, PatchOp::Open, name);
        }
        return PatchFileSystem::Open(folder, name, how, file);
    }
    PatchStatus Read(const BCL_HeldFile& file, std::uint64_t offset, void* into, std::uint32_t length,
                     std::uint32_t& got) override
    {
        return Trip(READ, false, file.Path()) ? Failure(READ, file.Path())
                                              : PatchFileSystem::Read(file, offset, into, length, got);
    }
    PatchStatus Write(const BCL_HeldFile& file, const void* data, std::size_t length) override
    {
        return Trip(WRITE, true, file.Path()) ? Failure(WRITE, file.Path())
                                              : PatchFileSystem::Write(file, data, length);
    }
    PatchStatus Flush(const BCL_HeldFile& file) override
    {
        return Trip(FLUSH, true, file.Path()) ? Failure(FLUSH, file.Path()) : PatchFileSystem::Flush(file);
    }
    PatchStatus SetInfo(const BCL_HeldFile& file, const EntryFileInfo& info) override
    {
        return Trip(SET_INFO, true, file.Path()) ? Failure(SET_INFO, file.Path())
                                                 : PatchFileSystem::SetInfo(file, info);
    }
    PatchStatus Park(BCL_HeldFile& file) override
    {
        return Trip(PARK, true, file.Path()) ? Failure(PARK, file.Path()) : PatchFileSystem::Park(file);
    }
    PatchStatus Move(BCL_HeldFile& file, const BCL_HeldFolder& to, const std::string& name, bool replace) override
    {
        return Trip(MOVE, true, file.Path()) ? Failure(MOVE, file.Path())
                                             : PatchFileSystem::Move(file, to, name, replace);
    }
    PatchStatus Inherit(const BCL_HeldFile& file) override
    {
        return Trip(INHERIT, true, file.Path()) ? Failure(INHERIT, file.Path()) : PatchFileSystem::Inherit(file);
    }
    PatchStatus Remove(BCL_HeldFile& file) override
    {
        return Trip(REMOVE, true, file.Path()) ? Failure(REMOVE, file.Path()) : PatchFileSystem::Remove(file);
    }
    PatchStatus RemoveName(const BCL_HeldFolder& folder, const std::string& name) override
    {
        return Trip(REMOVE, true, name) ? Failure(REMOVE, name) : PatchFileSystem::RemoveName(folder, name);
    }
    PatchStatus Close(BCL_HeldFile& file) override
    {
        // Closed whatever happens, as the interface promises.
        const bool fail = file.IsOpen() && Trip(CLOSE, false, file.Path());
        const std::string path = file.Path();
        const PatchStatus status = PatchFileSystem::Close(file);
        return fail ? Failure(CLOSE, path) : status;
    }
    // Nothing is left to the next restart of the machine that runs the
    // tests: these are refused as on a system without them.
    PatchStatus ReplaceAtRestart(const BCL_HeldFolder& fromFolder, const std::string& from,
                                 const BCL_HeldFolder& toFolder, const std::string& to) override
    {
        if (Trip(REPLACE_AT_RESTART, true, from))
            return Failure(REPLACE_AT_RESTART, from);
        if (!restartScheduling)
            return PatchStatus(PATCH_ERROR_NOT_SUPPORTED, PatchOp::ReplaceAtRestart, from);
        scheduled.push_back("replace " + to);
        atRestart.emplace_back(PathIn(fromFolder, from), PathIn(toFolder, to));
        return PatchStatus();
    }
    PatchStatus RemoveAtRestart(const BCL_HeldFolder& folder, const std::string& name) override
    {
        if (Trip(REMOVE_AT_RESTART, true, name))
            return Failure(REMOVE_AT_RESTART, name);
        if (!restartScheduling)
            return PatchStatus(PATCH_ERROR_NOT_SUPPORTED, PatchOp::RemoveAtRestart, name);
        scheduled.push_back("remove " + name);
        atRestart.emplace_back(PathIn(folder, name), "");
        return PatchStatus();
    }
    // Waiting costs nothing here.
    void Pause(ULONG) override { ++pauses; }

    int pauses = 0;

private:
    PatchStatus Failure(int op, const std::string& path) const
    {
        return PatchStatus(failErrors[op] ? failErrors[op] : failError, PatchOp::None, path);
    }

    bool Trip(int op, bool changes, const std::string&)
    {
        bool fail = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            ++counts[ANY];
            ++counts[op];
            if (changes)
                ++changeCount;
            if (crashAt > 0 && changes && changeCount >= crashAt)
                crashed = true;
            fail = crashed
                   || (failAt > 0 && (failOp == ANY ? counts[ANY] : counts[op]) == failAt
                       && (failOp == ANY || failOp == op));
            if (fail && !tripped) {
                tripped = true;
                trippedOp = op;
            }
        }
        return fail;
    }

    std::string heldName;
    int heldTimes = 0;
    std::mutex lock;
    std::array<int, OPS + 1> counts{};
    int changeCount = 0;
    int failOp = ANY;
    int failAt = 0;
    Errors failErrors{};
    int crashAt = 0;
    bool crashed = false;
    ULONG failError = 0;
    bool tripped = false;
    int trippedOp = OPS;
    // What the restart performs: a path to move over another, or to remove
    // (no second path).
    std::vector<std::pair<std::string, std::string>> atRestart;
};

#endif
