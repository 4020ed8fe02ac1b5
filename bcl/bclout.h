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

// Creates `name` exclusively for writing in binary mode, others allowed to
// read: null when it exists already or cannot be created. `*exists` tells
// the first case from the others.
std::FILE* BCL_CreateNewFile(const CHAR* name, INT* exists);

// Puts `from` in place of `to` in one step, replacing an existing `to`.
INT BCL_ReplaceFile(const CHAR* from, const CHAR* to);

// Asks the system to put `from` in place of `to` at the next restart.
INT BCL_ReplaceFileAtRestart(const CHAR* from, const CHAR* to);

// Removes a file, read-only or not.
INT BCL_RemoveFile(const CHAR* name);

#endif
