// File arguments as each system's programs take them: a Windows shell
// passes * and ? as typed, and the program expands them; a POSIX shell has
// expanded them before the program starts.
#ifndef PATCHTOOL_ARGS_H
#define PATCHTOOL_ARGS_H

#include <string>

#include "tool.h"

// Why the file arguments could not all be taken.
struct ArgumentFault {
    std::string name;          // the pattern that matches nothing, or the name of a match
    bool noSystemText = false; // the match's name has no form in the system's narrow text
};

// Replaces each argument that holds * or ? in its last component by the
// files and folders it matches, in the order of their names as Windows
// compares them ("." and ".." never match). False, with `fault` saying
// why, when one matches nothing, or matches a name that has no form in the
// system's narrow text (that name, as the folder's own walk would name it:
// no narrow call could open it). (wildcard.cpp)
bool ExpandWildcards(const Args& arguments, Args& expanded, ArgumentFault& fault);

// The file arguments of a command as this system's programs take them:
// ExpandWildcards on Windows, the arguments as they are elsewhere.
// (win32/W32ARGS.cpp, posix/PXARGS.cpp)
bool SystemFileArguments(const Args& arguments, Args& expanded, ArgumentFault& fault);

#endif
