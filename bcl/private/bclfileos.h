// What bclfile.cpp and the file units' system half (W32FILE, PXFILE) share:
// the system reads files and directory entries, and bclfile.cpp turns what
// it read into BCL_FileInfo objects, so that the checks and the recordings
// are written once.
#ifndef BCLFILEOS_H
#define BCLFILEOS_H

#include <cstdint>
#include <cstdio>

#include "bclfile.h"
#include "bclheld.h"

// What the system read of one file. A time without a local form leaves its
// date never set (all fields 0).
struct BCL_FoundFile {
    ULONG attrs = 0; // the library word
    std::uint64_t size = 0;
    BCL_DateTime created;
    BCL_DateTime accessed;
    BCL_DateTime written;
    // The system's find record, where it has one (Windows).
    bool hasOSInfo = false;
    UCHAR osInfo[BFILE_OSINFO_SIZE] = {};
};

// The first directory entry for `name`: true with `*found` filled, or false
// with the Windows system error code of the failure in `*osError`.
bool BCL_FindFile(const CHAR* name, BCL_FoundFile* found, ULONG* osError);

// The entry `name` of the folder held as `folder` (a handle or descriptor
// of bclheld.h, whose path is `path`), read without following it: true
// with `*found` filled and `*kind` telling a file, a folder, a link (or
// any reparse point) or something else, or false with the Windows system
// error code in `*osError`.
bool BCL_FindFileIn(std::intptr_t folder, const CHAR* path, const CHAR* name, BCL_FoundFile* found,
                    BCL_NodeKind* kind, ULONG* osError);

// Receives each entry that BCL_FindEntries finds, with its context.
using BCL_FoundEntryTaker = void (*)(void* context, const CHAR* name, const BCL_FoundFile& found);

// Hands `take` every entry matching `pattern`, named without its directory:
// true, or false with the Windows system error code in `*osError` when
// nothing matches or the directory cannot be read.
bool BCL_FindEntries(const CHAR* pattern, BCL_FoundEntryTaker take, void* context, ULONG* osError);

// Stores a broken-down local time as the system reads it; `weekday` counts
// from 0 for Sunday.
void BCL_StoreLocalDate(BCL_DateTime& date, INT year, INT month, INT day, INT hour, INT minute,
                        INT second, INT weekday);

// What SetFileInfo and WriteTo ask the system to write to one file: by the
// name, or through the stream (not null) or the system's handle (not -1)
// whatever the name now means. A null
// date leaves that time as it is. The directory bit is never written, and
// read-only comes last, once the times are set.
struct BCL_FileInfoWrite {
    const CHAR* name = nullptr;
    std::FILE* stream = nullptr;
    std::intptr_t handle = -1; // a handle or descriptor of bclheld.h
    ULONG attrs = 0; // the library word
    const BCL_DateTime* created = nullptr;
    const BCL_DateTime* accessed = nullptr;
    const BCL_DateTime* written = nullptr;
};

// The step of BCL_WriteFileInfo that the system refused; the later steps
// were not taken, or their outcome does not count.
enum class BCL_FileInfoStep {
    NONE,       // the attributes are written; the times are in timesSet
    HANDLE,     // the stream has no system file under it
    ATTRIBUTES, // reading or setting the attributes
    OPEN,       // opening the file by name to set its times
};

struct BCL_FileInfoWritten {
    BCL_FileInfoStep failed = BCL_FileInfoStep::NONE;
    ULONG osError = 0; // why that step failed: a Windows system error code
    bool timesSet = false;
    ULONG timesError = 0;     // why they were not; 0 when they were
    bool dateRefused = false; // a date the system cannot convert was left out
};

// Writes the attribute word and the dates; which times a system keeps is
// its own (POSIX sets no creation time).
BCL_FileInfoWritten BCL_WriteFileInfo(const BCL_FileInfoWrite& what);

// How SetFileInfo treats a date: never set, writable, or beyond what the
// file system holds (the Windows range, years 1601 to 30827).
enum class BCL_DateUse { Unset, Valid, Invalid };
BCL_DateUse BCL_ClassifyDate(const BCL_DateTime& date);

#endif
