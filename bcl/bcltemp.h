// Temporary files that are written and then put in place of their target:
// created exclusively, under names that no one can guess in advance, so
// that nobody can prepare a file or a link under the name beforehand.
#ifndef BCLTEMP_H
#define BCLTEMP_H

#include <cstdio>
#include <string>

// Creates a new file in the folder of `target`, named `target` + "." + 16
// random hexadecimal digits + ".tmp", open for binary writing and reading
// (others may read it). Sets `created` to its name. Null when no such file can be made.
std::FILE* BCL_CreateTempBeside(const std::string& target, std::string& created);

#endif
