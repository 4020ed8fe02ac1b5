// Writing product files safely: the operating-system services that entry
// extraction needs to stage a file's new content beside it and put it in
// place in one step, now or at the next restart.
#ifndef BCLOUT_H
#define BCLOUT_H

#include <cstdio>

#include "bcltypes.h"

// What an open of an existing file for writing (without emptying it, others
// allowed to read) tells about it.
enum BOUTPUT_STATE {
    BOUTPUT_FREE = 0,   // writable, or not there yet
    BOUTPUT_IN_USE = 1, // held open by another process (sharing violation)
    BOUTPUT_DENIED = 2, // cannot be written: read-only, a folder, no access, bad name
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

// Removes a file, read-only or not.
INT BCL_RemoveFile(const CHAR* name);

#endif
