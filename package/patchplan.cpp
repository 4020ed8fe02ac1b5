#include "patchplan.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "bclcp1252.h"
#include "bclfile.h"
#include "crc32.h"
#include "patchname.h"

namespace {

// What staging needs of the disk beyond the files' bytes: each file's last
// cluster, and the journal.
constexpr std::uint64_t CLUSTER = 4096;
constexpr std::uint64_t JOURNAL_ROOM = 64 * 1024;

std::uint64_t RoundUp(std::uint64_t bytes)
{
    return (bytes + CLUSTER - 1) / CLUSTER * CLUSTER;
}

// The folders above an entry's path, the outermost first: "a", "a\b" for
// "a\b\c.dll".
std::vector<std::string> FoldersOf(const std::string& path)
{
    std::vector<std::string> folders;
    for (std::size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
        folders.push_back(path.substr(0, at));
    return folders;
}

bool Refuse(PatchApplyResult& refusal, PatchFailure failure, const std::string& file, const PatchStatus& status)
{
    return refusal.Fail(failure, file, status);
}

// Looks at the product's folder for the plan, each path once.
class Survey {
public:
    Survey(PatchTree& tree, PatchApplyResult& refusal) : tree(tree), refusal(refusal) {}

    // What `path` (an entry's file or a folder on its way) is, refused when
    // it is a link, reached through another name, or cannot be looked at.
    bool Look(const std::string& entry, const std::string& path, BCL_NodeInfo& node)
    {
        const PatchStatus status = tree.Look(path, node);
        if (status.Failed())
            return Refuse(refusal, PatchFailure::File, entry, status);
        if (node.kind == BCL_NodeKind::Link)
            return Refuse(refusal, PatchFailure::Link, entry,
                          PatchStatus(PATCH_ERROR_LINK, PatchOp::Look, tree.SystemPath(path)));
        if (node.kind != BCL_NodeKind::Missing
            && FoldFileName(node.name.c_str()) != FoldFileName(BCL_SystemTextOf(LeafOf(path)).c_str())) {
            Refuse(refusal, PatchFailure::Alias, entry, PatchStatus());
            refusal.alias = node.name;
            return false;
        }
        return true;
    }

    // The folders of an entry's path: each there as a folder, or missing
    // (and then every one below it, made first when `make`: a file's, not a
    // removal's). False, refused, for anything else.
    bool Folders(const std::string& entry, bool make, bool& missing)
    {
        missing = false;
        for (const std::string& folder : FoldersOf(entry)) {
            const std::string folded = FoldFileName(folder.c_str());
            auto known = folders.find(folded);
            if (known == folders.end()) {
                BCL_NodeInfo node;
                if (!missing && !Look(entry, folder, node))
                    return false;
                known = folders.emplace(folded, missing ? BCL_NodeKind::Missing : node.kind).first;
            }
            if (known->second == BCL_NodeKind::Missing) {
                missing = true;
                if (make && made.insert(folded).second) {
                    JournalEntry step;
                    step.kind = JournalKind::NewFolder;
                    step.target = folder;
                    newFolders.push_back(step);
                }
                continue;
            }
            if (known->second != BCL_NodeKind::Folder)
                return Refuse(refusal, PatchFailure::File, entry,
                              PatchStatus(PATCH_ERROR_DIRECTORY, PatchOp::Look, tree.SystemPath(folder)));
        }
        return true;
    }

    // An existing file that the update replaces or removes: one that cannot
    // be written stops it; one in use waits for the next restart. A
    // read-only file is never written, only moved aside, so it is probed as
    // the move aside opens it (a read-only file that no one may write would
    // otherwise be locked in for good).
    bool Probe(const std::string& entry, const BCL_NodeInfo& node, JournalEntry& step)
    {
        PatchTree::Place place;
        PatchStatus status = tree.PlaceOf(entry, place);
        BCL_HeldFile file;
        const BCL_HeldOpen how = (node.attrs & BATTR_READONLY) ? BCL_HeldOpen::Move : BCL_HeldOpen::Probe;
        if (status.Succeeded())
            status = tree.FileSystem().Open(*place.folder, place.name, how, file);
        tree.FileSystem().Close(file);
        step.existed = true;
        step.atRestart = status.IsSharingViolation();
        if (status.Failed() && !step.atRestart)
            return Refuse(refusal, status.code == PATCH_ERROR_LINK ? PatchFailure::Link : PatchFailure::File, entry,
                          status);
        return true;
    }

    // The folders of removed files that no file of the package lies in and
    // that the folder has: each is removed after the files, when nothing
    // else is left in it. Innermost first.
    std::vector<JournalEntry> FoldersLeftEmpty(const std::vector<PlannedEntry>& plan)
    {
        std::map<std::string, std::string> candidates; // folded -> name
        for (const PlannedEntry& planned : plan) {
            if (planned.kind != EntryKind::Removal)
                continue;
            for (const std::string& folder : FoldersOf(planned.name)) {
                const std::string folded = FoldFileName(folder.c_str());
                auto known = folders.find(folded);
                if (!written.count(folded) && known != folders.end() && known->second == BCL_NodeKind::Folder)
                    candidates.emplace(folded, folder);
            }
        }
        std::vector<JournalEntry> gone;
        for (const auto& [folded, folder] : candidates) {
            JournalEntry step;
            step.kind = JournalKind::GoneFolder;
            step.target = folder;
            step.existed = true;
            gone.push_back(step);
        }
        // A folder below another sorts after it.
        return std::vector<JournalEntry>(gone.rbegin(), gone.rend());
    }

    void Written(const std::string& entry)
    {
        for (const std::string& folder : FoldersOf(entry))
            written.insert(FoldFileName(folder.c_str()));
    }

    std::vector<JournalEntry> newFolders;

private:
    PatchTree& tree;
    PatchApplyResult& refusal;
    std::map<std::string, BCL_NodeKind> folders; // folded path -> what it is
    std::set<std::string> made, written;
};

// A date to the second, as a count of seconds (0 for no date).
std::uint64_t SecondsOf(const BCL_DateTime& date)
{
    return static_cast<std::uint64_t>(date.QueryDayNumber()) * 86400 + date.QueryHour() * 3600u
           + date.QueryMinute() * 60u + date.QuerySecond();
}

// FAT keeps write dates to two seconds.
constexpr std::uint64_t DATE_SLACK_SECONDS = 2;

} // namespace

bool HoldsEntryInfo(const BCL_NodeInfo& node, const EntryFileInfo& info)
{
    const ULONG kept = BCL_QueryKeptAttrs();
    if ((node.attrs & kept) != (info.attributes & kept))
        return false;
    const std::uint64_t recorded = SecondsOf(BCL_DateTime(info.written));
    if (recorded == 0)
        return true; // no date recorded: none to compare
    const std::uint64_t found = SecondsOf(node.written);
    return (found > recorded ? found - recorded : recorded - found) <= DATE_SLACK_SECONDS;
}

EntryName PatchNames::Keep(const char* name)
{
    const std::size_t size = std::strlen(name) + 1;
    if (BLOCK - used < size) {
        blocks.push_back(std::make_unique<char[]>(size > BLOCK ? size : BLOCK));
        used = 0;
    }
    char* kept = blocks.back().get() + used;
    std::memcpy(kept, name, size);
    used += size;
    return EntryName(kept);
}

void PatchNames::Clear()
{
    blocks.clear();
    used = BLOCK;
}

const char* PlanCollector::OnEntry(const CHAR* name, const EntryRecord& record, std::uint64_t)
{
    PlannedEntry entry;
    entry.name = names.Keep(name);
    entry.info = FileInfoOf(record);
    entry.recordedCrc = record.contentCrc;
    plan.push_back(entry);
    firstChunk = true;
    return nullptr;
}

void PlanCollector::OnDeltaBase(const DeltaBaseInfo& base, const std::string& baseName)
{
    plan.back().base = base;
    if (!baseName.empty())
        plan.back().baseName = names.Keep(baseName.c_str());
}

void PlanCollector::OnChunk(const ChunkHeader& chunk)
{
    if (firstChunk)
        plan.back().kind = EntryKindOf(chunk);
    firstChunk = false;
    plan.back().size += chunk.plainLength;
}

void PlanCollector::OnEntryEnd(std::uint32_t contentCrc, bool known)
{
    // An empty file's CRC-32 is 0, recorded or not.
    plan.back().crcKnown = known || plan.back().size == 0;
    plan.back().crc = known ? contentCrc : 0;
}

bool SurveyFolder(PatchTree& tree, const std::vector<PlannedEntry>& plan, PlanSteps& steps, PatchApplyResult& refusal)
{
    Survey survey(tree, refusal);
    // The entries' steps are made in place, the folders' put around them
    // after: a great many steps are never copied.
    std::vector<JournalEntry>& entries = steps.steps;
    entries.clear();
    entries.reserve(plan.size());
    std::uint64_t needed = JOURNAL_ROOM;
    for (const PlannedEntry& planned : plan) {
        JournalEntry step;
        step.target = planned.name;
        bool folderMissing = false;
        if (planned.kind == EntryKind::Removal)
            step.kind = JournalKind::Removal;
        else
            survey.Written(planned.name);
        if (!survey.Folders(planned.name, step.kind != JournalKind::Removal, folderMissing))
            return false;
        // A file that holds its new content already takes no step.
        if (planned.inPlace)
            continue;
        // In a folder still to be made, a file is new, and nothing is there
        // to remove.
        if (!folderMissing) {
            BCL_NodeInfo node;
            if (!survey.Look(planned.name, planned.name, node))
                return false;
            if (node.kind == BCL_NodeKind::Folder || node.kind == BCL_NodeKind::Other)
                return Refuse(refusal, PatchFailure::File, planned.name,
                              PatchStatus(step.kind == JournalKind::Removal ? PATCH_ERROR_DIRECTORY
                                                                            : PATCH_ERROR_ACCESS_DENIED,
                                          PatchOp::Look, tree.SystemPath(planned.name)));
            if (node.kind == BCL_NodeKind::File && !survey.Probe(planned.name, node, step))
                return false;
        }
        if (step.kind == JournalKind::File)
            needed += RoundUp(planned.size);
        entries.push_back(step);
    }
    std::uint64_t available = 0;
    if (PatchStatus status = tree.FileSystem().FreeSpace(tree.Root(), available); status.Failed())
        return Refuse(refusal, PatchFailure::File, "", status);
    if (available < needed) {
        refusal.needed = needed;
        refusal.available = available;
        return Refuse(refusal, PatchFailure::Space, "",
                      PatchStatus(PATCH_ERROR_DISK_FULL, PatchOp::FreeSpace, tree.Root().Path()));
    }
    const std::vector<JournalEntry> gone = survey.FoldersLeftEmpty(plan);
    const std::size_t entryCount = entries.size();
    entries.reserve(entryCount + survey.newFolders.size() + gone.size());
    entries.insert(entries.end(), survey.newFolders.begin(), survey.newFolders.end());
    std::rotate(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(entryCount), entries.end());
    entries.insert(entries.end(), gone.begin(), gone.end());
    steps.firstEntry = survey.newFolders.size();
    steps.needed = needed;
    return true;
}

PatchStatus ReadSizeAndCrc(PatchTree& tree, const std::string& path, std::uint64_t& size, std::uint32_t& crc)
{
    size = 0;
    crc = 0;
    PatchTree::Place place;
    if (PatchStatus status = tree.PlaceOf(path, place); status.Failed())
        return status;
    return ReadSizeAndCrc(tree.FileSystem(), *place.folder, place.name, size, crc);
}

PatchStatus ReadSizeAndCrc(PatchFileSystem& fs, const BCL_HeldFolder& folder, const std::string& name,
                           std::uint64_t& size, std::uint32_t& crc)
{
    size = 0;
    crc = 0;
    BCL_HeldFile file;
    if (PatchStatus status = fs.Open(folder, name, BCL_HeldOpen::Read, file); status.Failed())
        return status;
    constexpr std::uint32_t BLOCK = 64 * 1024;
    std::unique_ptr<unsigned char[]> block(new unsigned char[BLOCK]);
    ULONG running = 0;
    for (;;) {
        std::uint32_t got = 0;
        if (PatchStatus status = fs.Read(file, size, block.get(), BLOCK, got); status.Failed())
            return status;
        if (got == 0)
            break;
        running = Crc32Update(block.get(), got, running);
        size += got;
    }
    crc = running;
    return fs.Close(file);
}

PatchStatus CompareFolder(PatchTree& tree, const std::vector<PlannedEntry>& plan, PatchWaiting& waiting,
                          PatchUpToDate& verdict)
{
    verdict = PatchUpToDate::No;
    bool afterRestart = false;
    for (const PlannedEntry& entry : plan) {
        std::uint64_t size = 0, waitingSize = 0;
        std::uint32_t crc = 0, waitingCrc = 0;
        if (entry.kind == EntryKind::Removal) {
            BCL_NodeInfo node;
            if (PatchStatus status = tree.Look(entry.name, node); status.Failed())
                return status;
            if (node.kind == BCL_NodeKind::Missing)
                continue;
            if (!waiting.Waits(entry.name, waitingSize, waitingCrc))
                return PatchStatus();
            afterRestart = true;
            continue;
        }
        if (!entry.crcKnown)
            return PatchStatus();
        const PatchStatus status = ReadSizeAndCrc(tree, entry.name, size, crc);
        if (status.Failed() && !status.IsMissing())
            return status;
        if (status.Succeeded() && size == entry.size && crc == entry.crc) {
            BCL_NodeInfo node;
            if (PatchStatus looked = tree.Look(entry.name, node); looked.Failed())
                return looked;
            // Its attributes or date differ: the update sets them again.
            if (!HoldsEntryInfo(node, entry.info))
                return PatchStatus();
            continue;
        }
        if (!waiting.Waits(entry.name, waitingSize, waitingCrc) || waitingSize != entry.size
            || waitingCrc != entry.crc)
            return PatchStatus();
        afterRestart = true;
    }
    verdict = afterRestart ? PatchUpToDate::AfterRestart : PatchUpToDate::Yes;
    return PatchStatus();
}

PatchBaseCheck CompareBases(PatchTree& tree, std::vector<PlannedEntry>& plan)
{
    PatchBaseCheck check;
    for (PlannedEntry& entry : plan) {
        entry.inPlace = false;
        if (entry.kind != EntryKind::Delta)
            continue;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        PatchStatus status = ReadSizeAndCrc(tree, entry.name, size, crc);
        check.file = entry.name;
        if (status.Succeeded() && entry.crcKnown && size == entry.size && crc == entry.crc) {
            entry.inPlace = true;
            continue;
        }
        // A base of another path is measured there: the entry's own file
        // may be missing (a file moved) or hold anything.
        if (*entry.baseName.Text() && (status.Succeeded() || status.IsMissing())) {
            status = ReadSizeAndCrc(tree, entry.baseName, size, crc);
            check.file = entry.baseName;
        }
        if (status.IsMissing()) {
            check.verdict = PatchBaseVerdict::Missing;
            return check;
        }
        if (status.Failed()) {
            check.verdict = PatchBaseVerdict::Unreadable;
            check.status = status;
            return check;
        }
        if (size != entry.base.size || crc != entry.base.crc) {
            check.verdict = PatchBaseVerdict::Modified;
            check.foundSize = size;
            check.foundCrc = crc;
            check.baseSize = entry.base.size;
            check.baseCrc = entry.base.crc;
            check.newSize = entry.size;
            check.newCrc = entry.crc;
            return check;
        }
    }
    check.file.clear();
    return check;
}
