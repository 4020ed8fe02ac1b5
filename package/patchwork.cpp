#include "patchwork.h"

#include "patchname.h"

namespace {

constexpr const char* LOCK_NAME = "QNUPDATE.LCK";
// The journal's next state is written here, then put in its place.
constexpr const char* NEXT_JOURNAL_NAME = "QNUPDATE.JNW";
constexpr ULONG NUMBERS_PER_BUCKET = 256;

std::string Hex(ULONG value)
{
    const int digits = value > 0xFFFF ? 8 : 4;
    std::string text;
    for (int i = digits - 1; i >= 0; --i)
        text += "0123456789abcdef"[(value >> (4 * i)) & 0xF];
    return text;
}

std::string BucketName(ULONG number)
{
    return Hex(number / NUMBERS_PER_BUCKET);
}

} // namespace

std::string StagingName(ULONG number, const char* extension)
{
    return "USE" + Hex(number) + extension;
}

PatchStatus CreateStagedFile(PatchFileSystem& fs, const BCL_HeldFolder& folder, ULONG number, bool passTaken,
                             BCL_HeldFile& file, std::string& name)
{
    const ULONG tries = passTaken ? 0x10000 : 1;
    PatchStatus status(PATCH_ERROR_FILE_EXISTS, PatchOp::Open, "");
    for (ULONG step = 0; step < tries && status.IsNameTaken(); ++step) {
        name = StagingName(passTaken ? (number + step) & 0xFFFF : number);
        status = fs.Open(folder, name, BCL_HeldOpen::Create, file);
    }
    return status;
}

PatchStatus PatchWorkspace::Check(std::string& distrust)
{
    BCL_FolderTrust trust;
    if (PatchStatus status = fs.Trust(folder, trust); status.Failed())
        return status;
    if (const char* why = BCL_QueryDistrust(trust)) {
        distrust = std::string(why) + " (owner " + trust.owner + (trust.othersHaveAccess ? ", " + trust.access : "")
                   + ")";
        const std::string path = folder.Path();
        folder.Close();
        return PatchStatus(PATCH_ERROR_ACCESS_DENIED, PatchOp::Trust, path);
    }
    return PatchStatus();
}

PatchStatus PatchWorkspace::Open(bool& found, std::string& distrust)
{
    found = false;
    distrust.clear();
    if (folder.IsOpen()) {
        found = true;
        return PatchStatus();
    }
    BCL_NodeInfo info;
    if (PatchStatus status = fs.Look(tree.Root(), UPDATE_FOLDER_NAME, info); status.Failed())
        return status;
    if (info.kind == BCL_NodeKind::Missing)
        return PatchStatus();
    found = true;
    const std::string path = PathIn(tree.Root(), UPDATE_FOLDER_NAME);
    if (info.kind == BCL_NodeKind::Link) {
        distrust = "it is a link";
        return PatchStatus(PATCH_ERROR_LINK, PatchOp::OpenFolder, path);
    }
    if (info.kind != BCL_NodeKind::Folder) {
        distrust = "it is not a folder";
        return PatchStatus(PATCH_ERROR_DIRECTORY, PatchOp::OpenFolder, path);
    }
    if (PatchStatus status = fs.OpenFolder(tree.Root(), UPDATE_FOLDER_NAME, folder); status.Failed()) {
        if (status.code == PATCH_ERROR_LINK)
            distrust = "it is a link";
        return status;
    }
    return Check(distrust);
}

PatchStatus PatchWorkspace::OpenOrMake(std::string& distrust)
{
    bool found = false;
    if (PatchStatus status = Open(found, distrust); status.Failed() || found)
        return status;
    if (PatchStatus status = fs.MakeFolder(tree.Root(), UPDATE_FOLDER_NAME, BCL_FolderAccess::Private, folder);
        status.Failed())
        return status;
    // Made here, it is checked all the same: a system that ignored the
    // access asked for shows it now. A folder that cannot be used goes again.
    PatchStatus status = Check(distrust);
    if (status.Succeeded())
        status = fs.Sync(tree.Root());
    if (status.Failed()) {
        folder.Close();
        fs.RemoveFolder(tree.Root(), UPDATE_FOLDER_NAME);
    }
    return status;
}

PatchStatus PatchWorkspace::Lock()
{
    if (lock.IsOpen())
        return PatchStatus();
    return fs.Open(folder, LOCK_NAME, BCL_HeldOpen::Lock, lock);
}

PatchStatus PatchWorkspace::ReadJournal(bool& found, std::vector<unsigned char>& bytes)
{
    found = false;
    bytes.clear();
    BCL_HeldFile file;
    if (PatchStatus status = fs.Open(folder, JOURNAL_NAME, BCL_HeldOpen::Read, file); status.Failed())
        return status.IsMissing() ? PatchStatus() : status;
    found = true;
    unsigned char block[16384];
    for (std::uint64_t offset = 0;;) {
        std::uint32_t got = 0;
        if (PatchStatus status = fs.Read(file, offset, block, sizeof block, got); status.Failed())
            return status;
        if (got == 0)
            break;
        bytes.insert(bytes.end(), block, block + got);
        offset += got;
    }
    return fs.Close(file);
}

PatchStatus PatchWorkspace::WriteJournal(const std::vector<unsigned char>& bytes)
{
    // A next journal a crash left behind was never put in place.
    if (PatchStatus status = fs.RemoveName(folder, NEXT_JOURNAL_NAME); status.Failed() && !status.IsMissing())
        return status;
    BCL_HeldFile file;
    if (PatchStatus status = fs.Open(folder, NEXT_JOURNAL_NAME, BCL_HeldOpen::Create, file); status.Failed())
        return status;
    PatchStatus status = fs.Write(file, bytes.data(), bytes.size());
    if (status.Succeeded())
        status = fs.Flush(file);
    if (status.Succeeded())
        status = fs.Move(file, folder, JOURNAL_NAME, true);
    if (status.Failed()) {
        fs.Remove(file);
        return status;
    }
    if (PatchStatus closed = fs.Close(file); closed.Failed())
        return closed;
    return fs.Sync(folder);
}

PatchStatus PatchWorkspace::RemoveJournal()
{
    if (PatchStatus status = fs.RemoveName(folder, JOURNAL_NAME); status.Failed() && !status.IsMissing())
        return status;
    return fs.Sync(folder);
}

PatchStatus PatchWorkspace::Bucket(ULONG number, bool make, const BCL_HeldFolder*& bucket)
{
    const ULONG index = number / NUMBERS_PER_BUCKET;
    if (auto found = buckets.find(index); found != buckets.end()) {
        bucket = found->second.get();
        return PatchStatus();
    }
    auto held = std::make_unique<BCL_HeldFolder>();
    PatchStatus status = fs.OpenFolder(folder, BucketName(number), *held);
    if (status.IsMissing() && make)
        status = fs.MakeFolder(folder, BucketName(number), BCL_FolderAccess::Inherit, *held);
    if (status.Failed())
        return status;
    bucket = held.get();
    buckets.emplace(index, std::move(held));
    return PatchStatus();
}

PatchStatus PatchWorkspace::Look(ULONG number, bool old, BCL_NodeInfo& info)
{
    info = BCL_NodeInfo();
    const BCL_HeldFolder* bucket = nullptr;
    if (PatchStatus status = Bucket(number, false, bucket); status.Failed())
        return status.IsMissing() ? PatchStatus() : status;
    return fs.Look(*bucket, StagingName(number, old ? ".OLD" : ".NEW"), info);
}

PatchStatus PatchWorkspace::Keep(PatchKeptFile& kept)
{
    if (!kept.IsOpen())
        return PatchStatus();
    BCL_HeldFile& file = kept.File();
    if (!file.parked && held.fetch_add(1) < PATCH_HELD_FILES)
        return PatchStatus();
    if (!kept.numbered) {
        if (const ULONG error = BCL_QueryFileNumber(file, kept.number))
            return PatchStatus(error, PatchOp::Park, file.Path());
        kept.numbered = true;
    }
    kept.letGo = true;
    // Nothing of it is kept but its number: Retake opens it anew.
    const PatchStatus closed = fs.Close(file);
    kept.Forget();
    return closed;
}

PatchStatus PatchWorkspace::Retake(const BCL_HeldFolder& in, const std::string& name, BCL_HeldOpen how,
                                   PatchKeptFile& kept)
{
    if (!kept.letGo)
        return PatchStatus();
    if (PatchStatus status = fs.Open(in, name, how, kept.File()); status.Failed())
        return status;
    std::uint64_t now = 0;
    const ULONG error = BCL_QueryFileNumber(kept.File(), now);
    if (error || now != kept.number) {
        fs.Close(kept.File());
        kept.Forget();
        return PatchStatus(error ? error : PATCH_ERROR_NOT_OURS, PatchOp::Open, PathIn(in, name));
    }
    kept.letGo = false;
    return PatchStatus();
}

PatchStatus PatchWorkspace::SyncBuckets()
{
    for (const auto& [index, bucket] : buckets)
        if (PatchStatus status = fs.Sync(*bucket); status.Failed())
            return status;
    return fs.Sync(folder);
}

void PatchWorkspace::RemoveAtRestart()
{
    fs.RemoveAtRestart(folder, JOURNAL_NAME);
    fs.RemoveAtRestart(folder, LOCK_NAME);
    std::vector<std::string> names;
    if (fs.List(folder, names).Succeeded())
        for (const std::string& name : names) {
            BCL_NodeInfo info;
            if (fs.Look(folder, name, info).Succeeded() && info.kind == BCL_NodeKind::Folder)
                fs.RemoveAtRestart(folder, name);
        }
    fs.RemoveAtRestart(tree.Root(), UPDATE_FOLDER_NAME);
}

PatchStatus PatchWorkspace::RemoveAll()
{
    PatchStatus first;
    auto keep = [&first](const PatchStatus& status) {
        if (status.Failed() && !status.IsMissing() && first.Succeeded())
            first = status;
    };
    buckets.clear();
    std::vector<std::string> names;
    keep(fs.List(folder, names));
    for (const std::string& name : names) {
        if (name == LOCK_NAME)
            continue;
        BCL_NodeInfo info;
        keep(fs.Look(folder, name, info));
        if (info.kind != BCL_NodeKind::Folder) {
            keep(fs.RemoveName(folder, name));
            continue;
        }
        BCL_HeldFolder bucket;
        if (PatchStatus status = fs.OpenFolder(folder, name, bucket); status.Failed()) {
            keep(status);
            continue;
        }
        std::vector<std::string> inside;
        keep(fs.List(bucket, inside));
        for (const std::string& file : inside)
            keep(fs.RemoveName(bucket, file));
        bucket.Close();
        keep(fs.RemoveFolder(folder, name));
    }
    fs.Close(lock);
    keep(fs.RemoveName(folder, LOCK_NAME));
    if (first.Failed()) {
        RemoveAtRestart();
        return first;
    }
    folder.Close();
    if (PatchStatus status = fs.RemoveFolder(tree.Root(), UPDATE_FOLDER_NAME); status.Failed())
        return status;
    return fs.Sync(tree.Root());
}
