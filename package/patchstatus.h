// PatchStatus: how an operation on files ended, the one currency of the
// package code's results: the system's code (a Windows system error code,
// 0 for success), the operation that failed and the path it acted on. What
// a log or a message needs to say what was found and what to do next.
#ifndef PATCHSTATUS_H
#define PATCHSTATUS_H

#include <string>

#include "bcltypes.h"

// Windows system error codes the package code gives for failures of its
// own, or tells apart.
constexpr ULONG PATCH_ERROR_FILE_NOT_FOUND = 2;
constexpr ULONG PATCH_ERROR_PATH_NOT_FOUND = 3;
constexpr ULONG PATCH_ERROR_ACCESS_DENIED = 5;
constexpr ULONG PATCH_ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr ULONG PATCH_ERROR_GEN_FAILURE = 31;
constexpr ULONG PATCH_ERROR_SHARING_VIOLATION = 32;
constexpr ULONG PATCH_ERROR_NOT_SUPPORTED = 50;
constexpr ULONG PATCH_ERROR_FILE_EXISTS = 80;
constexpr ULONG PATCH_ERROR_DISK_FULL = 112;
constexpr ULONG PATCH_ERROR_DIR_NOT_EMPTY = 145;
constexpr ULONG PATCH_ERROR_ALREADY_EXISTS = 183;
constexpr ULONG PATCH_ERROR_DIRECTORY = 267; // a file stands where a folder must
constexpr ULONG PATCH_ERROR_LINK = 681;      // a link or reparse point where none may be
constexpr ULONG PATCH_ERROR_CRC = 23;        // data error: bytes that do not match their CRC-32

// The operations on files, as a status names them.
enum class PatchOp : unsigned char {
    None, OpenFolder, MakeFolder, RemoveFolder, Look, List, Trust, Sync, FreeSpace, Open, Read, Write, Flush,
    SetInfo, Park, Move, Inherit, Remove, Close, ReplaceAtRestart, RemoveAtRestart,
};

// What an operation is called in a message: "open", "move", ...
const char* PatchOpText(PatchOp op);

struct PatchStatus {
    ULONG code = 0;
    PatchOp op = PatchOp::None;
    std::string path;

    PatchStatus() = default;
    PatchStatus(ULONG code, PatchOp op, std::string path) : code(code), op(op), path(static_cast<std::string&&>(path))
    {
    }

    bool Failed() const { return code != 0; }
    bool Succeeded() const { return code == 0; }
    // "file not found" and "path not found": what alone tells a file is missing.
    bool IsMissing() const { return code == PATCH_ERROR_FILE_NOT_FOUND || code == PATCH_ERROR_PATH_NOT_FOUND; }
    // Another process has the file open in a way that keeps this one out.
    bool IsSharingViolation() const { return code == PATCH_ERROR_SHARING_VIOLATION; }
    bool IsNameTaken() const { return code == PATCH_ERROR_FILE_EXISTS || code == PATCH_ERROR_ALREADY_EXISTS; }
};

#endif
