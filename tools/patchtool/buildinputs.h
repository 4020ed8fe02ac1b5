// The inputs of `build`: its file and folder arguments and the lines of
// its --files-from lists, each with the path it stands for in the
// product's folder, gathered into the tree of files to pack.
#ifndef PATCHTOOL_BUILDINPUTS_H
#define PATCHTOOL_BUILDINPUTS_H

#include "args.h"
#include "tree.h"

// Every input: the arguments (patterns expanded where the system leaves that
// to the program), then the lines of each list. A folder given alone is the
// product's folder; beside other inputs it keeps its own name, so that
// `build v2/*` packs v2's subfolders as themselves. A file argument keeps its
// file name; a list's line is its path.
// `needFiles`: inputs with no file at all are refused (a package made
// against an old version may carry removals alone). `wholeFolder`: the
// inputs are one folder given alone, the new version's whole tree (the one
// input from which removals may be inferred).
int GatherSources(const Args& files, const Args& fileLists, bool needFiles, SourceTree& tree, bool& wholeFolder);

#endif
