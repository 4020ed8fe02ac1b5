#include "patchtree.h"

#include "bclcp1252.h"
#include "patchname.h"

std::string LeafOf(const std::string& path)
{
    const std::size_t at = path.rfind('\\');
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string ParentOf(const std::string& path)
{
    const std::size_t at = path.rfind('\\');
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

PatchStatus PatchTree::Open(const std::string& path)
{
    held.clear();
    return fs.OpenRoot(path, root);
}

PatchStatus PatchTree::Folder(const std::string& path, const BCL_HeldFolder*& folder)
{
    folder = &root;
    if (path.empty())
        return PatchStatus();
    const std::string folded = FoldFileName(path.c_str());
    if (auto found = held.find(folded); found != held.end()) {
        folder = found->second.get();
        return PatchStatus();
    }
    const BCL_HeldFolder* parent = nullptr;
    if (PatchStatus status = Folder(ParentOf(path), parent); status.Failed())
        return status;
    auto opened = std::make_unique<BCL_HeldFolder>();
    if (PatchStatus status = fs.OpenFolder(*parent, BCL_SystemTextOf(LeafOf(path)), *opened); status.Failed())
        return status;
    folder = opened.get();
    held.emplace(folded, std::move(opened));
    return PatchStatus();
}

PatchStatus PatchTree::MakeFolder(const std::string& path)
{
    const BCL_HeldFolder* parent = nullptr;
    if (PatchStatus status = Folder(ParentOf(path), parent); status.Failed())
        return status;
    auto made = std::make_unique<BCL_HeldFolder>();
    if (PatchStatus status = fs.MakeFolder(*parent, BCL_SystemTextOf(LeafOf(path)), BCL_FolderAccess::Inherit, *made);
        status.Failed())
        return status;
    held[FoldFileName(path.c_str())] = std::move(made);
    return PatchStatus();
}

PatchStatus PatchTree::RemoveFolder(const std::string& path)
{
    const BCL_HeldFolder* parent = nullptr;
    if (PatchStatus status = Folder(ParentOf(path), parent); status.Failed())
        return status;
    held.erase(FoldFileName(path.c_str()));
    return fs.RemoveFolder(*parent, BCL_SystemTextOf(LeafOf(path)));
}

PatchStatus PatchTree::PlaceOf(const std::string& path, Place& place)
{
    place.name = BCL_SystemTextOf(LeafOf(path));
    return Folder(ParentOf(path), place.folder);
}

PatchStatus PatchTree::Look(const std::string& path, BCL_NodeInfo& info)
{
    info = BCL_NodeInfo();
    Place place;
    if (PatchStatus status = PlaceOf(path, place); status.Failed())
        return status.IsMissing() ? PatchStatus() : status;
    return fs.Look(*place.folder, place.name, info);
}

std::string PatchTree::SystemPath(const std::string& path) const
{
    std::string name = BCL_SystemTextOf(path);
    for (char& c : name)
        if (c == '\\')
            c = BCL_PATH_SEPARATOR;
    return PathIn(root, name);
}
