// PatchTree: the product's folder and the folders below it that an update
// reaches, each held from the first time it is reached until the tree is
// closed, so that none can become a link, or another folder, meanwhile; a
// folder that is a link is never entered. Paths are an entry's (code page
// 1252, \ between names, "" for the folder itself); each name becomes the
// system's narrow text here.
#ifndef PATCHTREE_H
#define PATCHTREE_H

#include <map>
#include <memory>
#include <string>

#include "patchfs.h"

class PatchTree {
public:
    explicit PatchTree(PatchFileSystem& fs) : fs(fs) {}
    PatchTree(const PatchTree&) = delete;
    PatchTree& operator=(const PatchTree&) = delete;

    // The product's folder ("" the current one).
    PatchStatus Open(const std::string& root);
    bool IsOpen() const { return root.IsOpen(); }
    const BCL_HeldFolder& Root() const { return root; }

    // The folder `path`, held: each folder on its way opened once and
    // refused when it is a link (PATCH_ERROR_LINK) or missing.
    PatchStatus Folder(const std::string& path, const BCL_HeldFolder*& folder);
    // Makes the folder `path` (its parent must be reached) and holds it.
    PatchStatus MakeFolder(const std::string& path);
    // Lets go of the folder `path` and removes it when it is empty.
    PatchStatus RemoveFolder(const std::string& path);

    // Where an entry's file lies: its folder, held, and its name there in
    // the system's text.
    struct Place {
        const BCL_HeldFolder* folder = nullptr;
        std::string name;
    };
    PatchStatus PlaceOf(const std::string& path, Place& place);
    // What the entry's path is, never followed (Missing: the system said
    // there is no such file or path, also for a missing folder on the way).
    PatchStatus Look(const std::string& path, BCL_NodeInfo& info);

    // The path of an entry as the system names it, for messages.
    std::string SystemPath(const std::string& path) const;
    PatchFileSystem& FileSystem() { return fs; }

private:
    PatchFileSystem& fs;
    BCL_HeldFolder root;
    // Folded path -> the folder held.
    std::map<std::string, std::unique_ptr<BCL_HeldFolder>> held;
};

// The name of `path` after its last \ (the whole path when it has none),
// and what comes before it ("" for none).
std::string LeafOf(const std::string& path);
std::string ParentOf(const std::string& path);

#endif
