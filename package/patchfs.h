// PatchFileSystem: every file-system operation the apply of a package makes
// in the product's folder, behind one interface. The default object calls
// the class library; tests put one in front of it that fails a chosen call,
// so that every write, flush, move and removal can be made to fail in turn
// on both builds. Each operation gives back a Windows system error code, 0
// for success. Operations on different files may run on different threads.
#ifndef PATCHFS_H
#define PATCHFS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bclout.h"
#include "patchfmt.h"

// Windows system error codes the apply gives for failures of its own.
constexpr ULONG PATCH_ERROR_FILE_EXISTS = 80;
constexpr ULONG PATCH_ERROR_DISK_FULL = 112;
constexpr ULONG PATCH_ERROR_GEN_FAILURE = 31;
constexpr ULONG PATCH_ERROR_NOT_SUPPORTED = 50;
constexpr ULONG PATCH_ERROR_SHARING_VIOLATION = 32;
constexpr ULONG PATCH_ERROR_ACCESS_DENIED = 5;

enum class PatchFileKind { Missing, File, Folder, Other };

class PatchFileSystem {
public:
    virtual ~PatchFileSystem() = default;

    // What an open of `path` for writing tells of it (BCL_ProbeOutput);
    // `error` is the system's reason for BOUTPUT_DENIED.
    virtual BOUTPUT_STATE Probe(const std::string& path, ULONG& error);
    // A new file, made exclusively: PATCH_ERROR_FILE_EXISTS when it exists.
    virtual ULONG CreateNew(const std::string& path, std::FILE*& stream);
    virtual ULONG Write(std::FILE* stream, const void* data, std::size_t count);
    // The stream's data on the disk (BCL_FlushFile).
    virtual ULONG Flush(std::FILE* stream);
    // An entry's attributes and dates, given through the open stream.
    virtual ULONG SetInfo(std::FILE* stream, const std::string& path, const EntryFileInfo& info);
    // Closes the stream whatever happens.
    virtual ULONG Close(std::FILE* stream);
    // A move that never replaces (BCL_MoveFile).
    virtual ULONG Move(const std::string& from, const std::string& to);
    virtual ULONG ReplaceAtRestart(const std::string& from, const std::string& to);
    virtual ULONG Remove(const std::string& path);
    virtual ULONG RemoveAtRestart(const std::string& path);
    // A new folder (its parent must exist), and an empty one removed:
    // ERROR_DIR_NOT_EMPTY (145) for one that is not.
    virtual ULONG CreateFolder(const std::string& path);
    virtual ULONG RemoveFolder(const std::string& path);
    // An existing file opened for reading, held against writers.
    virtual ULONG OpenRead(const std::string& path, std::FILE*& stream);
    virtual ULONG SyncFolder(const std::string& folder);
    virtual ULONG QueryFreeSpace(const std::string& folder, std::uint64_t& bytes);
    // Opens a file held against every other opener (BCL_OpenLockedFile);
    // `busy` tells that another process holds it.
    virtual ULONG OpenLocked(const std::string& path, bool create, std::FILE*& stream, bool& busy);
    // The names in `folder` (files and folders, no "." or "..").
    virtual ULONG ListNames(const std::string& folder, std::vector<std::string>& names);
    virtual PatchFileKind Kind(const std::string& path);
    // The size and CRC-32 of a regular file's content.
    virtual ULONG Measure(const std::string& path, std::uint64_t& size, std::uint32_t& crc);
    // Waits before an operation is tried again.
    virtual void Pause(ULONG milliseconds);
};

// `folder` and `name` joined by the system's separator; `name` alone when
// the folder is empty. `name` is an entry's path as the package stores it
// (code page 1252, \ between its names): its characters become the
// system's narrow text (BCL_SystemTextOf) and its separators the system's.
std::string JoinPath(const std::string& folder, const std::string& name);

#endif
