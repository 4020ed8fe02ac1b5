// A file system for the apply that fails one chosen call: the n-th call of
// one operation, or of any operation that changes the folder. Counting the
// calls of a clean run first tells how many there are to fail in turn.
// A hook runs before each changing call, which lets a test take a picture
// of the folder as a crash at that moment would leave it.
#ifndef TEST_FAULTFS_H
#define TEST_FAULTFS_H

#include <array>
#include <functional>
#include <mutex>
#include <string>

#include "patchfs.h"

class FaultyFileSystem : public PatchFileSystem {
public:
    enum Op {
        CREATE, WRITE, FLUSH, SET_INFO, CLOSE, MOVE, REPLACE_AT_RESTART, REMOVE, REMOVE_AT_RESTART, SYNC, LOCK,
        CREATE_FOLDER, REMOVE_FOLDER, OPEN_READ, OPS
    };
    static constexpr int ANY = OPS; // every operation above, in one count

    static const char* NameOf(int op)
    {
        static const char* const names[] = {"create", "write", "flush", "set info", "close", "move",
                                            "replace at restart", "remove", "remove at restart", "sync",
                                            "open locked", "create folder", "remove folder", "open for reading",
                                            "any change"};
        return names[op];
    }

    // Fails the `n`-th call (from 1) of `op` (or of ANY) with `error`.
    void FailAt(int op, int n, ULONG error)
    {
        failOp = op;
        failAt = n;
        failError = error;
    }
    // Calls before each changing call, with the count of changing calls so far.
    std::function<void(int changesSoFar)> beforeChange;

    int Count(int op) const { return counts[op]; }
    bool Tripped() const { return tripped; }

    ULONG CreateNew(const std::string& path, std::FILE*& stream) override
    {
        stream = nullptr;
        return Trip(CREATE) ? failError : PatchFileSystem::CreateNew(path, stream);
    }
    ULONG Write(std::FILE* stream, const void* data, std::size_t count) override
    {
        return Trip(WRITE) ? failError : PatchFileSystem::Write(stream, data, count);
    }
    ULONG Flush(std::FILE* stream) override
    {
        return Trip(FLUSH) ? failError : PatchFileSystem::Flush(stream);
    }
    ULONG SetInfo(std::FILE* stream, const std::string& path, const EntryFileInfo& info) override
    {
        return Trip(SET_INFO) ? failError : PatchFileSystem::SetInfo(stream, path, info);
    }
    ULONG Close(std::FILE* stream) override
    {
        // Closed whatever happens, as the interface promises.
        const bool fail = Trip(CLOSE);
        const ULONG error = PatchFileSystem::Close(stream);
        return fail ? failError : error;
    }
    ULONG Move(const std::string& from, const std::string& to) override
    {
        return Trip(MOVE) ? failError : PatchFileSystem::Move(from, to);
    }
    // Nothing is left to the next restart of the machine that runs the
    // tests: these are refused as on a system without them.
    ULONG ReplaceAtRestart(const std::string&, const std::string&) override
    {
        return Trip(REPLACE_AT_RESTART) ? failError : PATCH_ERROR_NOT_SUPPORTED;
    }
    ULONG Remove(const std::string& path) override
    {
        return Trip(REMOVE) ? failError : PatchFileSystem::Remove(path);
    }
    ULONG RemoveAtRestart(const std::string&) override
    {
        return Trip(REMOVE_AT_RESTART) ? failError : PATCH_ERROR_NOT_SUPPORTED;
    }
    ULONG SyncFolder(const std::string& folder) override
    {
        return Trip(SYNC) ? failError : PatchFileSystem::SyncFolder(folder);
    }
    ULONG OpenLocked(const std::string& path, bool create, std::FILE*& stream, bool& busy) override
    {
        stream = nullptr;
        busy = false;
        return Trip(LOCK) ? failError : PatchFileSystem::OpenLocked(path, create, stream, busy);
    }
    ULONG CreateFolder(const std::string& path) override
    {
        return Trip(CREATE_FOLDER) ? failError : PatchFileSystem::CreateFolder(path);
    }
    ULONG RemoveFolder(const std::string& path) override
    {
        return Trip(REMOVE_FOLDER) ? failError : PatchFileSystem::RemoveFolder(path);
    }
    // Reading changes nothing, but a base that cannot be opened must fail
    // the update cleanly too.
    ULONG OpenRead(const std::string& path, std::FILE*& stream) override
    {
        stream = nullptr;
        return Trip(OPEN_READ) ? failError : PatchFileSystem::OpenRead(path, stream);
    }
    // Waiting costs nothing here.
    void Pause(ULONG) override {}

private:
    bool Trip(int op)
    {
        std::function<void(int)> hook;
        int changes = 0;
        bool fail = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            changes = counts[ANY]++;
            ++counts[op];
            fail = failAt > 0 && (failOp == ANY ? counts[ANY] : counts[op]) == failAt && (failOp == ANY || failOp == op);
            if (fail)
                tripped = true;
            hook = beforeChange;
        }
        if (hook)
            hook(changes);
        return fail;
    }

    std::mutex lock;
    std::array<int, OPS + 1> counts{};
    int failOp = ANY;
    int failAt = 0;
    ULONG failError = 0;
    bool tripped = false;
};

#endif
