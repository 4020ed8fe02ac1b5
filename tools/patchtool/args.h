// File arguments as each system's programs take them: a Windows shell
// passes * and ? as typed, and the program expands them; a POSIX shell has
// expanded them before the program starts.
#ifndef PATCHTOOL_ARGS_H
#define PATCHTOOL_ARGS_H

#include <string>

#include "tool.h"

// Replaces each argument that holds * or ? in its last component by the
// files and folders it matches, in the order of their names as Windows
// compares them ("." and ".." never match). False, with the argument in
// `unmatched`, when one matches nothing. (wildcard.cpp)
bool ExpandWildcards(const Args& arguments, Args& expanded, std::string& unmatched);

// The file arguments of a command as this system's programs take them:
// ExpandWildcards on Windows, the arguments as they are elsewhere.
// (win32/W32ARGS.cpp, posix/PXARGS.cpp)
bool SystemFileArguments(const Args& arguments, Args& expanded, std::string& unmatched);

#endif
