// Writing product files safely: the operating-system services that entry
// extraction needs to stage a file's new content beside it and put it in
// place in one step, now or at the next restart, and those an apply that
// can be undone needs besides: moves that never replace, removal at the
// next restart, and a file held for one stream alone (a journal).
#ifndef BCLOUT_H
#define BCLOUT_H

#include <cstdio>

#include "bcltypes.h"

// What an open of an existing file for writing (without emptying it, others
// allowed to read) tells about it.
enum BOUTPUT_STATE {
    BOUTPUT_FREE = 0,   // a file that can be written
    BOUTPUT_IN_USE = 1, // held open by another process (sharing violation)
    BOUTPUT_DENIED = 2, // cannot be written: read-only, a folder, no access, bad name
    BOUTPUT_ABSENT = 3, // not there yet (nor, it may be, its folder)
};
BOUTPUT_STATE BCL_ProbeOutput(const CHAR* name);

// Creates `name` exclusively for writing (and reading back) in binary mode,
// others allowed to read: null when it exists already or cannot be created.
// `*exists` tells the first case from the others.
std::FILE* BCL_CreateNewFile(const CHAR* name, INT* exists);

// Sends what the stream holds for a file to the disk: its buffer to the
// system, then the system's cached data of the file to the device. Without
// it a replacement may reach the disk before the data it shows, and a power
// cut leave an empty or zero-filled file. The stream stays open.
INT BCL_FlushFile(std::FILE* stream);

// Puts `from` in place of `to` in one step, replacing an existing `to`. Where
// the system allows it the move is written through; where a move reaches
// the disk only with its folder, BCL_SyncFolder finishes it.
INT BCL_ReplaceFile(const CHAR* from, const CHAR* to);

// Makes the replacements done in `folder` so far survive a power cut, on
// systems that keep a folder's changes apart from its files' (nothing to do
// where BCL_ReplaceFile writes through). One call covers any number of them.
INT BCL_SyncFolder(const CHAR* folder);

// Asks the system to put `from` in place of `to` at the next restart.
INT BCL_ReplaceFileAtRestart(const CHAR* from, const CHAR* to);

// Asks the system to remove `name` at the next restart: for a file still
// in use that cannot be removed now. Windows keeps the request; POSIX has
// no such service and refuses (BCL_QueryOSError: ERROR_NOT_SUPPORTED, 50),
// as BCL_ReplaceFileAtRestart does.
INT BCL_RemoveFileAtRestart(const CHAR* name);

// Removes a file, read-only or not.
INT BCL_RemoveFile(const CHAR* name);

// Makes the folder `name`, whose parent must exist; fails when the name is
// taken (BCL_QueryOSError: ERROR_ALREADY_EXISTS, 183, on Windows;
// ERROR_FILE_EXISTS, 80, on POSIX).
INT BCL_CreateFolder(const CHAR* name);
// Removes the folder `name` when it is empty; fails on one that is not
// (ERROR_DIR_NOT_EMPTY, 145).
INT BCL_RemoveFolder(const CHAR* name);

// Moves the file `from` to `to` in one step, both names on one volume;
// fails, leaving both as they were, when `to` exists already: it never
// replaces. Windows writes the move through; on POSIX it reaches the disk
// with the folder, through BCL_SyncFolder (one call covers several moves),
// and a file system that cannot move without replacing refuses it. The
// reason for a failure is in BCL_QueryOSError; for an existing `to` it is
// the system's own: ERROR_ALREADY_EXISTS (183) on Windows, ERROR_FILE_EXISTS
// (80) on POSIX.
INT BCL_MoveFile(const CHAR* from, const CHAR* to);

// Opens the file `name` for binary reading and writing, held so that no
// other process can write it, open it so, remove or move it until the
// stream is closed (others may still read it); a process that
// ends, killed or not, lets go of it. `create` 1: a new file, created
// exclusively (fails when the name exists); 0: an existing file only.
// Null on failure; then `*busy` is 1 when another process holds the file
// (Windows: a sharing violation, whoever holds it and however; POSIX: another
// holder of the lock, or a program running from the file), else 0, and the
// reason is in BCL_QueryOSError. A file this call created is removed again
// when it cannot be held, unless another process holds it by then: it is
// that process's file, and removing its name would let a third create and
// hold a second file under it.
//
// Windows holds the file sharing reading only. POSIX has no mandatory
// sharing: the hold is flock(LOCK_EX) on the file, which keeps out every
// other caller of this function (and flock), not a plain open; the stream's
// descriptor is not inherited by a program this process starts.
std::FILE* BCL_OpenLockedFile(const CHAR* name, INT create, INT* busy);

#endif
