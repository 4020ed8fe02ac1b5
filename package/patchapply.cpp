#include "patchapply.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "bclin.h"
#include "bclos.h"
#include "bclsys.h"
#include "crc32.h"
#include "delta.h"
#include "patchexpand.h"
#include "patchname.h"
#include "patchstage.h"

namespace {

// What staging needs of the disk beyond the files' bytes: each file's last
// cluster, and the journal.
constexpr std::uint64_t CLUSTER = 4096;
constexpr std::uint64_t JOURNAL_ROOM = 64 * 1024;

// A move aside that fails because another process holds the file is tried
// again within this bound (virus scanners and indexers hold new files for a
// moment) before the file counts as in use.
constexpr ULONG MOVE_RETRY_FIRST_MS = 10;
constexpr int MOVE_RETRIES = 6; // 10 + 20 + ... + 320 ms: about 0.6 s

std::uint64_t RoundUp(std::uint64_t bytes)
{
    return (bytes + CLUSTER - 1) / CLUSTER * CLUSTER;
}

bool IsHeld(ULONG error)
{
    return error == PATCH_ERROR_SHARING_VIOLATION || error == PATCH_ERROR_ACCESS_DENIED;
}

bool IsHexDigits(const std::string& text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return !text.empty();
}

// Collects the plan from the check's walk.
class PlanCollector : public PatchWalkVisitor {
public:
    explicit PlanCollector(std::vector<PatchUpdate::PlannedEntry>& plan) : plan(plan) {}

    const char* OnEntry(const CHAR* name, const EntryRecord& record, std::uint64_t) override
    {
        PatchUpdate::PlannedEntry entry;
        entry.name = name;
        entry.info = FileInfoOf(record);
        entry.recordedCrc = record.contentCrc;
        plan.push_back(entry);
        firstChunk = true;
        return nullptr;
    }
    void OnDeltaBase(std::uint64_t baseSize, std::uint32_t baseCrc) override
    {
        plan.back().base.size = baseSize;
        plan.back().base.crc = baseCrc;
    }
    void OnChunk(const ChunkHeader& chunk) override
    {
        if (firstChunk)
            plan.back().kind = EntryKindOf(chunk);
        firstChunk = false;
        plan.back().size += chunk.plainLength;
    }
    void OnEntryEnd(std::uint32_t contentCrc, bool known) override
    {
        // An empty file's CRC-32 is 0, recorded or not.
        plan.back().crcKnown = known || plan.back().size == 0;
        plan.back().crc = known ? contentCrc : 0;
    }

private:
    std::vector<PatchUpdate::PlannedEntry>& plan;
    bool firstChunk = false;
};

constexpr ULONG ERROR_DIR_NOT_EMPTY = 145;
constexpr ULONG ERROR_DIRECTORY = 267; // a file stands where a folder must

bool IsFolderEntry(const JournalEntry& entry)
{
    return entry.kind == JournalKind::NewFolder || entry.kind == JournalKind::GoneFolder;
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

// Finishes staged files on a thread of its own (their data to the disk,
// attributes and dates, close) while the caller writes the next ones: the
// disk works while the package is expanded. A bounded queue. Each file is
// its own until finished; one that fails is removed with it.
class StagedFinisher {
public:
    explicit StagedFinisher(bool ownThread)
    {
        if (!ownThread)
            return;
        try {
            thread = std::thread(&StagedFinisher::Work, this);
        } catch (...) {
            // Without a thread the caller finishes each file itself.
        }
    }
    ~StagedFinisher() { Stop(); }

    void Submit(std::unique_ptr<PatchStagedFile> file, const EntryFileInfo* info, std::size_t index)
    {
        if (!thread.joinable()) {
            Finish(Job{std::move(file), info, index});
            return;
        }
        std::unique_lock<std::mutex> guard(lock);
        roomFree.wait(guard, [this] { return queue.size() < QUEUE_LIMIT; });
        queue.push_back(Job{std::move(file), info, index});
        workReady.notify_one();
    }

    // Waits until every file handed over is finished.
    void WaitAll()
    {
        std::unique_lock<std::mutex> guard(lock);
        idle.wait(guard, [this] { return queue.empty() && !busy; });
    }

    void Stop()
    {
        if (!thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        workReady.notify_all();
        thread.join();
    }

    // The first failure: the entry's index and the system's code.
    bool Failed(std::size_t& index, ULONG& error)
    {
        std::lock_guard<std::mutex> guard(lock);
        index = failedIndex;
        error = failedError;
        return failedError != 0;
    }

    struct InfoWarning {
        std::size_t index;
        ULONG error;
    };
    std::vector<InfoWarning> TakeWarnings()
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::move(warnings);
    }

private:
    struct Job {
        std::unique_ptr<PatchStagedFile> file;
        const EntryFileInfo* info;
        std::size_t index;
    };
    static constexpr std::size_t QUEUE_LIMIT = 16;

    void Finish(Job job)
    {
        ULONG infoError = 0;
        const ULONG error = job.file->Finish(*job.info, infoError);
        // Whole on the disk: it waits for the commit under its name.
        if (!error)
            job.file->Release();
        std::lock_guard<std::mutex> guard(lock);
        if (error && !failedError) {
            failedError = error;
            failedIndex = job.index;
        }
        if (!error && infoError)
            warnings.push_back({job.index, infoError});
    }

    void Work()
    {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            workReady.wait(guard, [this] { return stopping || !queue.empty(); });
            if (queue.empty())
                return;
            Job job = std::move(queue.front());
            queue.pop_front();
            busy = true;
            roomFree.notify_one();
            guard.unlock();
            Finish(std::move(job));
            guard.lock();
            busy = false;
            if (queue.empty())
                idle.notify_all();
        }
    }

    std::thread thread;
    std::mutex lock;
    std::condition_variable workReady, roomFree, idle;
    std::deque<Job> queue;
    bool busy = false;
    bool stopping = false;
    std::size_t failedIndex = 0;
    ULONG failedError = 0;
    std::vector<InfoWarning> warnings;
};

struct UndoOutcome {
    bool done = true;
    std::size_t putBack = 0;
    std::string file;
    ULONG error = 0;
};

// Puts every file of a commit back as it was before it, from what the
// folder holds now: an old copy that exists goes back in place of the new
// file; a new file without an old one is removed once its staged file has
// been moved in; staged files are removed. The same rule serves a commit
// that failed and one a crash interrupted. Last entries first.
UndoOutcome UndoCommit(PatchFileSystem& fs, const std::string& folder, const std::vector<JournalEntry>& entries)
{
    UndoOutcome outcome;
    auto fail = [&outcome](const std::string& file, ULONG error) {
        if (outcome.done) {
            outcome.done = false;
            outcome.file = file;
            outcome.error = error;
        }
    };
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const std::string target = JoinPath(folder, entry->target);
        if (entry->kind == JournalKind::GoneFolder) {
            // Made again before the files that go back into it.
            if (fs.Kind(target) == PatchFileKind::Missing) {
                if (const ULONG error = fs.CreateFolder(target))
                    fail(entry->target, error);
            }
            continue;
        }
        if (entry->kind == JournalKind::NewFolder) {
            // Removed once the files put in it are gone; one that holds
            // something else stays.
            if (fs.Kind(target) == PatchFileKind::Folder) {
                const ULONG error = fs.RemoveFolder(target);
                if (error && error != ERROR_DIR_NOT_EMPTY)
                    fail(entry->target, error);
            }
            continue;
        }
        const std::string staged = JoinPath(folder, entry->staged);
        const std::string backup = JoinPath(folder, entry->backup);
        const bool stagedThere = !entry->staged.empty() && fs.Kind(staged) == PatchFileKind::File;
        const bool targetThere = fs.Kind(target) != PatchFileKind::Missing;
        if (entry->existed && fs.Kind(backup) == PatchFileKind::File) {
            // The new file may be read-only: removed first, then the old
            // one moved back; a crash in between leaves the old one to move.
            ULONG error = targetThere ? fs.Remove(target) : 0;
            if (!error)
                error = fs.Move(backup, target);
            if (error)
                fail(entry->target, error);
            else
                ++outcome.putBack;
        } else if (entry->kind == JournalKind::File && !entry->existed && !stagedThere && targetThere) {
            if (const ULONG error = fs.Remove(target))
                fail(entry->target, error);
            else
                ++outcome.putBack;
        }
        if (stagedThere) {
            if (const ULONG error = fs.Remove(staged))
                fail(entry->staged, error);
        }
    }
    if (const ULONG error = fs.SyncFolder(folder))
        fail(JOURNAL_NAME, error);
    return outcome;
}

// The numbers of the staging names ("USE" four or eight hex digits, ".NEW"
// or ".OLD") that are taken: by a file in the folder, an entry of the
// package, or a file of this update. An update takes one number for each
// file, for its staged file and its old copy alike.
class StagingNumbers {
public:
    explicit StagingNumbers(ULONG start) : start(start & 0xFFFF), small(0x10000, false) {}

    void Take(const std::string& name)
    {
        if (!IsStagingName(name))
            return;
        const ULONG number = std::strtoul(name.substr(3, name.size() - 7).c_str(), nullptr, 16);
        if (number <= 0xFFFF)
            small[number] = true;
        else
            large.insert(number);
    }

    // The next free number: four digits from the start on, then eight.
    ULONG Next()
    {
        for (;; ++step) {
            const ULONG number = step < 0x10000 ? (start + step) & 0xFFFF : step;
            const bool taken = number <= 0xFFFF ? small[number] : large.count(number) != 0;
            if (!taken) {
                ++step;
                if (number <= 0xFFFF)
                    small[number] = true;
                else
                    large.insert(number);
                return number;
            }
        }
    }

private:
    ULONG start;
    ULONG step = 0;
    std::vector<bool> small;
    std::set<ULONG> large;
};

// Removes the staged files of an update that never began its commit.
bool RemoveStaged(PatchFileSystem& fs, const std::string& folder, const std::vector<JournalEntry>& entries)
{
    bool removed = true;
    for (const JournalEntry& entry : entries) {
        if (entry.staged.empty())
            continue;
        const std::string staged = JoinPath(folder, entry.staged);
        if (fs.Kind(staged) == PatchFileKind::File && fs.Remove(staged))
            removed = false;
    }
    return fs.SyncFolder(folder) == 0 && removed;
}

// Removes an old copy once the commit is done; one still in use goes at the
// next restart. False when it is left in the folder.
bool RemoveOldCopy(PatchFileSystem& fs, const std::string& path, const std::string& name,
                   PatchUpdateObserver& observer)
{
    const ULONG error = fs.Remove(path);
    if (!error)
        return true;
    if (fs.RemoveAtRestart(path) == 0) {
        observer.OnWarning(PatchWarning::OldCopyAtRestart, name, error);
        return true;
    }
    observer.OnWarning(PatchWarning::OldCopyLeft, name, error);
    return false;
}

} // namespace

// The result of `body`, or `outOfMemory` when the lists it makes cannot
// be had: the operations of PatchUpdate raise nothing.
template <typename Result, typename Body>
Result OrWhenMemoryIsShort(Result outOfMemory, Body body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return outOfMemory;
    }
}

bool IsStagingName(const std::string& name)
{
    if (name.size() != 11 && name.size() != 15)
        return false;
    const std::string folded = FoldFileName(name.c_str());
    const std::string extension = folded.substr(folded.size() - 4);
    return folded.compare(0, 3, "USE") == 0 && (extension == ".NEW" || extension == ".OLD")
           && IsHexDigits(name.substr(3, name.size() - 7));
}

PatchUpdate::PatchUpdate(PatchFileReader& reader, const std::string& productFolder, PatchUpdateObserver& watcher,
                         PatchFileSystem* fileSystem)
    : package(reader), folder(productFolder), observer(watcher),
      ownFs(fileSystem ? nullptr : new PatchFileSystem), fs(fileSystem ? *fileSystem : *ownFs),
      workers(PatchExpander::DefaultWorkers())
{
}

PatchUpdate::~PatchUpdate() = default;

// ------------------------------------------------------------------ recovery

PatchRecovery PatchUpdate::Recover()
{
    PatchRecovery outOfMemory;
    outOfMemory.kind = PatchRecoveryKind::Failed;
    outOfMemory.file = JOURNAL_NAME;
    outOfMemory.error = ENTRY_ERROR_NOT_ENOUGH_MEMORY;
    return OrWhenMemoryIsShort(outOfMemory, [this] { return RecoverFolder(); });
}

PatchRecovery PatchUpdate::RecoverFolder()
{
    PatchRecovery recovery;
    PatchJournal journal(fs, folder);
    bool found = false, busy = false;
    const ULONG openError = journal.OpenExisting(found, busy);
    std::set<std::string> known;
    if (busy) {
        recovery.kind = PatchRecoveryKind::Busy;
        return recovery;
    }
    if (openError) {
        recovery.kind = PatchRecoveryKind::Failed;
        recovery.file = JOURNAL_NAME;
        recovery.error = openError;
        return recovery;
    }
    if (found) {
        JournalState state = JournalState::Staging;
        std::vector<JournalEntry> entries;
        // A journal that is not whole was being written when its run ended:
        // no file it would name had been made yet.
        if (!journal.Read(state, entries))
            entries.clear();
        for (const JournalEntry& entry : entries) {
            if (IsFolderEntry(entry))
                continue;
            known.insert(FoldFileName(entry.staged.c_str()));
            known.insert(FoldFileName(entry.backup.c_str()));
        }
        bool recovered = true;
        bool keepJournal = false;
        switch (state) {
        case JournalState::Staging:
            recovery.kind = PatchRecoveryKind::Undone;
            recovered = RemoveStaged(fs, folder, entries);
            break;
        case JournalState::Committing: {
            recovery.kind = PatchRecoveryKind::Undone;
            const UndoOutcome undo = UndoCommit(fs, folder, entries);
            recovery.files = undo.putBack;
            recovered = undo.done;
            recovery.file = undo.file;
            recovery.error = undo.error;
            break;
        }
        case JournalState::Done:
            recovery.kind = PatchRecoveryKind::Finished;
            for (const JournalEntry& entry : entries) {
                if (IsFolderEntry(entry))
                    continue;
                ++recovery.files;
                const std::string backup = JoinPath(folder, entry.backup);
                if (entry.existed && fs.Kind(backup) == PatchFileKind::File
                    && !RemoveOldCopy(fs, backup, entry.target, observer))
                    keepJournal = true;
            }
            break;
        }
        if (!recovered) {
            recovery.kind = PatchRecoveryKind::Failed;
            if (recovery.file.empty())
                recovery.file = JOURNAL_NAME;
            return recovery;
        }
        if (keepJournal) {
            journal.Close();
        } else if (const ULONG error = journal.Remove()) {
            recovery.kind = PatchRecoveryKind::Failed;
            recovery.file = JOURNAL_NAME;
            recovery.error = error;
            return recovery;
        }
    }
    std::vector<std::string> names;
    fs.ListNames(folder, names);
    for (const std::string& name : names)
        if (IsStagingName(name) && !known.count(FoldFileName(name.c_str())))
            recovery.unknownStaging.push_back(name);
    return recovery;
}

// ------------------------------------------------------------------- checks

PatchTargetVerdict PatchUpdate::CheckTarget(ULONG& installedCrc)
{
    installedCrc = 0;
    const std::string target = package.QueryTargetName(nullptr);
    if (target.empty())
        return PatchTargetVerdict::NoTarget;
    // A target outside the folder (or a device) is never read.
    if (!IsPlainRelativePath(target.c_str()))
        return PatchTargetVerdict::Damaged;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    if (fs.Measure(JoinPath(folder, target), size, crc))
        return PatchTargetVerdict::Missing;
    installedCrc = crc;
    return package.FindChecksum(crc) ? PatchTargetVerdict::Accepted : PatchTargetVerdict::Refused;
}

PatchWalkResult PatchUpdate::Check()
{
    if (checked)
        return lastCheck;
    plan.clear();
    PatchWalkResult outOfMemory;
    outOfMemory.sound = 0;
    outOfMemory.fault = "not enough memory to read the package";
    PatchWalkResult result = OrWhenMemoryIsShort(outOfMemory, [this] {
        PlanCollector collector(plan);
        return CheckPackage(package, PATCH_CHECK_STANDARD, &collector);
    });
    checked = result.sound != 0;
    if (!checked)
        plan.clear();
    lastCheck = result;
    return result;
}

PatchUpdate::UpToDate PatchUpdate::IsUpToDate()
{
    return OrWhenMemoryIsShort(UpToDate::No, [this] { return CompareFolder(); });
}

PatchUpdate::UpToDate PatchUpdate::CompareFolder()
{
    if (!checked || plan.empty())
        return UpToDate::No;
    // Staging files that wait for the restart, measured only when needed.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> waiting;
    bool waitingMeasured = false;
    bool afterRestart = false;
    for (const PlannedEntry& entry : plan) {
        if (entry.kind == EntryKind::Removal) {
            if (fs.Kind(JoinPath(folder, entry.name)) != PatchFileKind::Missing)
                return UpToDate::No;
            continue;
        }
        if (!entry.crcKnown)
            return UpToDate::No;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        if (fs.Measure(JoinPath(folder, entry.name), size, crc) == 0 && size == entry.size && crc == entry.crc)
            continue;
        if (!waitingMeasured) {
            waitingMeasured = true;
            std::vector<std::string> names;
            fs.ListNames(folder, names);
            for (const std::string& name : names)
                if (IsStagingName(name) && fs.Measure(JoinPath(folder, name), size, crc) == 0)
                    waiting.emplace_back(size, crc);
        }
        bool found = false;
        for (const auto& [waitingSize, waitingCrc] : waiting)
            found = found || (waitingSize == entry.size && waitingCrc == entry.crc);
        if (!found)
            return UpToDate::No;
        afterRestart = true;
    }
    return afterRestart ? UpToDate::AfterRestart : UpToDate::Yes;
}

PatchUpdate::BaseCheck PatchUpdate::CheckBases()
{
    BaseCheck outOfMemory;
    outOfMemory.verdict = BaseVerdict::Missing;
    return OrWhenMemoryIsShort(outOfMemory, [this] { return CompareBases(); });
}

PatchUpdate::BaseCheck PatchUpdate::CompareBases()
{
    BaseCheck check;
    for (const PlannedEntry& entry : plan) {
        if (entry.kind != EntryKind::Delta)
            continue;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        if (fs.Measure(JoinPath(folder, entry.name), size, crc) != 0) {
            check.verdict = BaseVerdict::Missing;
            check.file = entry.name;
            return check;
        }
        if (size != entry.base.size || crc != entry.base.crc) {
            check.verdict = BaseVerdict::Modified;
            check.file = entry.name;
            return check;
        }
    }
    basesSound = checked;
    return check;
}

// -------------------------------------------------------------------- apply

// A delta's base, read from the product file as a decoder asks. Keeps the
// error of the first read that failed, which the caller may take while the
// decoder goes on with a later chunk.
class BaseFileReader : public DeltaBase {
public:
    BaseFileReader() = default;
    ~BaseFileReader() override
    {
        if (stream)
            std::fclose(stream);
    }
    BaseFileReader(const BaseFileReader&) = delete;
    BaseFileReader& operator=(const BaseFileReader&) = delete;

    ULONG Open(PatchFileSystem& fs, const std::string& path) { return fs.OpenRead(path, stream); }

    bool Read(std::uint64_t offset, void* into, std::uint32_t length) override
    {
        if ((offset == position || BCL_SeekStream(stream, offset)) && ReadAt(offset, into, length))
            return true;
        ULONG none = 0;
        error.compare_exchange_strong(none, BCL_QueryStreamError());
        return false;
    }

    ULONG Error() const { return error.load(); }

private:
    bool ReadAt(std::uint64_t offset, void* into, std::uint32_t length)
    {
        const std::size_t got = std::fread(into, 1, length, stream);
        position = offset + got;
        return got == length;
    }

    std::FILE* stream = nullptr;
    std::uint64_t position = 0;
    std::atomic<ULONG> error{0};
};

// One stream of a delta's base for each decoder: the workers read it at once
// without waiting for each other.
class BaseReaders {
public:
    explicit BaseReaders(unsigned count)
        : count(count), readers(new BaseFileReader[count]), bases(new DeltaBase*[count])
    {
        for (unsigned i = 0; i < count; ++i)
            bases[i] = &readers[i];
    }

    // 0, or the error of the stream that could not be opened.
    ULONG Open(PatchFileSystem& fs, const std::string& path)
    {
        for (unsigned i = 0; i < count; ++i)
            if (const ULONG error = readers[i].Open(fs, path))
                return error;
        return 0;
    }

    DeltaBase* const* Bases() const { return bases.get(); }

    // The error of a read that failed (BCL_QueryStreamError is never 0).
    ULONG Error() const
    {
        ULONG error = 0;
        for (unsigned i = 0; i < count && !error; ++i)
            error = readers[i].Error();
        return error;
    }

private:
    unsigned count;
    std::unique_ptr<BaseFileReader[]> readers;
    std::unique_ptr<DeltaBase*[]> bases;
};

// One apply: what it has staged and moved so far, so that any failure can
// put everything back.
class PatchUpdate::Run {
public:
    explicit Run(PatchUpdate& update) : u(update), journal(update.fs, update.folder) {}

    PatchApplyResult Go()
    {
        try {
            if (!Prepare() || !Stage() || !Commit())
                return result;
        } catch (const std::bad_alloc&) {
            OutOfMemory();
            return result;
        }
        result.end = PatchApplyEnd::Applied;
        try {
            Cleanup();
        } catch (const std::bad_alloc&) {
            // Every file is in place; the journal lets the next run remove
            // what is left.
            journal.Close();
        }
        return result;
    }

private:
    std::string PathOf(const std::string& name) const { return JoinPath(u.folder, name); }

    bool Fail(PatchFailure failure, const std::string& file, ULONG error, const std::string& fault = {})
    {
        result.end = PatchApplyEnd::Failed;
        result.failure = failure;
        result.file = file;
        result.error = error;
        result.fault = fault;
        return false;
    }

    // Every product file looked at, the space counted and the names chosen,
    // before anything is written. The journal's entries: the folders to
    // make, outermost first; the package's entries; the folders the
    // removals leave empty, innermost first.
    bool Prepare()
    {
        if (!u.basesSound) {
            const BaseCheck bases = u.CheckBases();
            if (bases.verdict != BaseVerdict::Sound)
                return Fail(PatchFailure::Base, bases.file, 0);
        }
        const std::string journalName = FoldFileName(JOURNAL_NAME);
        std::uint64_t needed = JOURNAL_ROOM;
        std::vector<JournalEntry> newFolders;
        std::set<std::string> foldersSeen, writtenFolders;
        entries.resize(u.plan.size());
        for (std::size_t i = 0; i < u.plan.size(); ++i) {
            const PlannedEntry& planned = u.plan[i];
            const std::string& name = planned.name;
            if (FoldFileName(name.c_str()) == journalName)
                return Fail(PatchFailure::Package, name, 0, "an entry has the name of the update's journal");
            JournalEntry& entry = entries[i];
            entry.target = name;
            if (planned.kind == EntryKind::Removal) {
                entry.kind = JournalKind::Removal;
                if (!PrepareRemoval(entry))
                    return false;
            } else {
                bool folderMissing = false;
                for (const std::string& folder : FoldersOf(name)) {
                    writtenFolders.insert(FoldFileName(folder.c_str()));
                    if (!folderMissing) {
                        const PatchFileKind kind = u.fs.Kind(PathOf(folder));
                        if (kind == PatchFileKind::File || kind == PatchFileKind::Other)
                            return Fail(PatchFailure::File, name, ERROR_DIRECTORY);
                        folderMissing = kind == PatchFileKind::Missing;
                    }
                    if (folderMissing && foldersSeen.insert(FoldFileName(folder.c_str())).second) {
                        JournalEntry made;
                        made.kind = JournalKind::NewFolder;
                        made.target = folder;
                        newFolders.push_back(made);
                    }
                }
                // In a folder still to be made, a file is new.
                ULONG error = 0;
                const BOUTPUT_STATE state = folderMissing ? BOUTPUT_ABSENT : u.fs.Probe(PathOf(name), error);
                if (state == BOUTPUT_DENIED)
                    return Fail(PatchFailure::File, name, error);
                entry.atRestart = state == BOUTPUT_IN_USE;
                entry.existed = state != BOUTPUT_ABSENT;
                needed += RoundUp(planned.size);
            }
            numbers.Take(name);
        }
        std::uint64_t available = 0;
        if (u.fs.QueryFreeSpace(u.folder, available) == 0 && available < needed) {
            result.needed = needed;
            result.available = available;
            return Fail(PatchFailure::Space, "", PATCH_ERROR_DISK_FULL);
        }

        // The folder is read once for the names in it, so that the staging
        // names chosen are free without asking for each.
        std::vector<std::string> names;
        u.fs.ListNames(u.folder, names);
        for (const std::string& name : names)
            numbers.Take(name);
        for (JournalEntry& entry : entries)
            ChooseNames(entry);
        std::vector<JournalEntry> goneFolders = FoldersLeftEmpty(writtenFolders);
        entries.insert(entries.begin(), newFolders.begin(), newFolders.end());
        firstEntry = newFolders.size();
        entries.insert(entries.end(), goneFolders.begin(), goneFolders.end());
        return true;
    }

    // A file to remove: moved aside at the commit when it is there; one in
    // use is removed at the next restart; a missing one needs nothing.
    bool PrepareRemoval(JournalEntry& entry)
    {
        const PatchFileKind kind = u.fs.Kind(PathOf(entry.target));
        if (kind == PatchFileKind::Missing)
            return true;
        if (kind != PatchFileKind::File)
            return Fail(PatchFailure::File, entry.target, ERROR_DIRECTORY);
        ULONG error = 0;
        const BOUTPUT_STATE state = u.fs.Probe(PathOf(entry.target), error);
        if (state == BOUTPUT_DENIED)
            return Fail(PatchFailure::File, entry.target, error);
        entry.existed = true;
        entry.atRestart = state == BOUTPUT_IN_USE;
        return true;
    }

    // The folders of removed files that no file of the package lies in:
    // each is removed after the files, when nothing else is left in it.
    std::vector<JournalEntry> FoldersLeftEmpty(const std::set<std::string>& writtenFolders)
    {
        std::map<std::string, std::string> candidates; // folded -> name
        for (const PlannedEntry& planned : u.plan) {
            if (planned.kind != EntryKind::Removal)
                continue;
            for (const std::string& folder : FoldersOf(planned.name)) {
                const std::string folded = FoldFileName(folder.c_str());
                if (!writtenFolders.count(folded) && u.fs.Kind(PathOf(folder)) == PatchFileKind::Folder)
                    candidates.emplace(folded, folder);
            }
        }
        std::vector<JournalEntry> gone;
        for (const auto& [folded, folder] : candidates) {
            JournalEntry entry;
            entry.kind = JournalKind::GoneFolder;
            entry.target = folder;
            entry.existed = true;
            gone.push_back(entry);
        }
        // Innermost first: a folder below another sorts after it.
        std::reverse(gone.begin(), gone.end());
        return gone;
    }

    // The next number whose staging and old-copy names are both free.
    void ChooseNames(JournalEntry& entry)
    {
        const ULONG number = numbers.Next();
        entry.staged = entry.kind == JournalKind::File ? StagingName(number, ".NEW") : std::string();
        entry.backup = StagingName(number, ".OLD");
    }

    // Creates the staged file of entry `i`; a name taken meanwhile is
    // replaced by the next free one, and the journal says so first.
    ULONG CreateStaged(std::size_t i, PatchStagedFile& file)
    {
        for (int attempt = 0; attempt < 64; ++attempt) {
            JournalEntry& entry = entries[firstEntry + i];
            const ULONG error = file.Create(PathOf(entry.staged));
            if (error != PATCH_ERROR_FILE_EXISTS)
                return error;
            ChooseNames(entry);
            if (const ULONG journalError = journal.Rewrite(entries))
                return journalError;
        }
        return PATCH_ERROR_FILE_EXISTS;
    }

    // Memory for the apply's own lists ran out: what it had done so far is
    // undone; when even that cannot be, the journal is left to the next run.
    void OutOfMemory()
    {
        Fail(PatchFailure::File, "", ENTRY_ERROR_NOT_ENOUGH_MEMORY);
        try {
            if (phase == Phase::Committing)
                Undo();
            else if (phase == Phase::Staging)
                Discard();
        } catch (const std::bad_alloc&) {
            journal.Close();
            result.end = PatchApplyEnd::NotUndone;
            result.undoFile = JOURNAL_NAME;
            result.undoError = ENTRY_ERROR_NOT_ENOUGH_MEMORY;
        }
    }

    // Discards everything staged: the folder is as it was.
    void Discard()
    {
        finisher.reset(); // the files it holds remove themselves
        RemoveStaged(u.fs, u.folder, entries);
        journal.Remove();
    }

    bool Stage()
    {
        bool busy = false;
        if (const ULONG error = journal.Create(entries, busy)) {
            if (busy)
                return Fail(PatchFailure::Busy, JOURNAL_NAME, error);
            // Made but not written whole: nothing it names exists yet.
            if (journal.Created())
                journal.Remove();
            else
                journal.Close();
            return Fail(PatchFailure::Journal, JOURNAL_NAME, error);
        }
        phase = Phase::Staging;
        if (!StageAll()) {
            Discard();
            return false;
        }
        return true;
    }

    bool StageAll()
    {
        PatchExpander expander(u.workers);
        if (!expander.Valid() || !chunkData)
            return Fail(PatchFailure::File, "", ENTRY_ERROR_NOT_ENOUGH_MEMORY);
        finisher = std::make_unique<StagedFinisher>(u.workers > 0);

        PatchCursor& cursor = u.package.QueryCursor();
        PackageHeader header;
        if (cursor.ReadHeader(header, true) != PatchStep::Found)
            return Fail(PatchFailure::Package, "", 0, cursor.FaultText());
        auto record = std::make_unique<EntryRecord>();
        for (std::size_t i = 0; i < u.plan.size(); ++i) {
            if (u.observer.StopRequested()) {
                result.end = PatchApplyEnd::Cancelled;
                return false;
            }
            std::size_t failedIndex = 0;
            ULONG failedError = 0;
            if (finisher->Failed(failedIndex, failedError))
                return Fail(PatchFailure::File, u.plan[failedIndex].name, failedError);
            // The walk must reach every entry the check counted, the same ones.
            const PatchStep step = cursor.NextRecord(*record);
            if (step != PatchStep::Found || u.plan[i].name != record->name)
                return Fail(PatchFailure::Package, "", 0,
                            step == PatchStep::Fault ? cursor.FaultText()
                                                     : "the package no longer holds the entries it was checked with");
            const PlannedEntry& entry = u.plan[i];
            if (entry.kind == EntryKind::Removal) {
                // Its one chunk, which the check has seen.
                ChunkHeader chunk;
                if (cursor.NextChunk(chunk, chunkData.get()) != PatchStep::Found)
                    return Fail(PatchFailure::Package, entry.name, 0, cursor.FaultText());
                continue;
            }
            u.observer.OnStaging(entry.name);
            auto file = std::make_unique<PatchStagedFile>(u.fs);
            if (const ULONG error = CreateStaged(i, *file))
                return Fail(PatchFailure::File, entry.name, error);
            const bool staged = entry.kind == EntryKind::Delta ? StageDelta(expander, cursor, *file, entry)
                                                               : StageChunks(expander, cursor, *file, entry);
            if (!staged)
                return false;
            finisher->Submit(std::move(file), &entry.info, i);
        }
        EntryRecord after;
        if (cursor.NextRecord(after) != PatchStep::End)
            return Fail(PatchFailure::Package, "", 0,
                        cursor.Faulted() ? cursor.FaultText() : "the package holds more entries than were checked");
        finisher->WaitAll();
        std::size_t failedIndex = 0;
        ULONG failedError = 0;
        if (finisher->Failed(failedIndex, failedError))
            return Fail(PatchFailure::File, u.plan[failedIndex].name, failedError);
        for (const StagedFinisher::InfoWarning& warning : finisher->TakeWarnings())
            u.observer.OnWarning(PatchWarning::InfoNotSet, u.plan[warning.index].name, warning.error);
        finisher.reset();
        return true;
    }

    // Reads the entry's chunks, has them expanded (a delta's decoded against
    // `delta`'s base), and writes them in order.
    bool StageChunks(PatchExpander& expander, PatchCursor& cursor, PatchStagedFile& file, const PlannedEntry& entry,
                     const PatchExpander::DeltaSource* delta = nullptr, const BaseReaders* base = nullptr)
    {
        ULONG crc = 0;
        // Writes the oldest chunk handed over, once expanded.
        auto writeOldest = [&]() {
            PatchExpander::Slot* slot = expander.Oldest();
            const PATCH_CHUNK_FAULT fault = slot->fault;
            const DeltaStatus decoded = slot->decoded;
            if (fault == CHUNK_OK && decoded == DELTA_OK) {
                file.Write(slot->plain, slot->chunk.plainLength);
                crc = Crc32Update(slot->plain, slot->chunk.plainLength, crc);
                u.observer.OnStaged(slot->chunk.plainLength);
            }
            expander.Recycle(slot);
            if (fault != CHUNK_OK)
                return Fail(PatchFailure::Package, entry.name, 0, QueryChunkFaultText(fault));
            if (decoded == DELTA_BASE_READ_ERROR)
                return Fail(PatchFailure::File, entry.name, base->Error());
            if (decoded != DELTA_OK)
                return Fail(PatchFailure::Package, entry.name, 0, "the delta does not decode against its base");
            if (file.Error())
                return Fail(PatchFailure::File, entry.name, file.Error());
            return true;
        };
        bool ok = true;
        bool lastRead = false;
        while (ok && !lastRead) {
            PatchExpander::Slot* slot = expander.Free();
            if (!slot) {
                ok = writeOldest();
                continue;
            }
            if (cursor.NextChunk(slot->chunk, slot->stored.get()) != PatchStep::Found) {
                expander.Recycle(slot);
                ok = Fail(PatchFailure::Package, entry.name, 0, cursor.FaultText());
                break;
            }
            lastRead = (slot->chunk.flags & CHUNK_LAST) != 0;
            if (slot->chunk.method == METHOD_LZR && !expander.EnableLzr()) {
                expander.Recycle(slot);
                ok = Fail(PatchFailure::File, entry.name, ENTRY_ERROR_NOT_ENOUGH_MEMORY);
                break;
            }
            if (delta && slot->chunk.method == METHOD_DELTA_BASE) {
                expander.Recycle(slot); // the check has compared the base with it
                continue;
            }
            slot->delta = delta;
            expander.Submit(slot);
        }
        while (ok && expander.HandedOver())
            ok = writeOldest();
        if (!ok) {
            while (expander.HandedOver())
                expander.Recycle(expander.Oldest());
            return false;
        }
        // A record that carries its content's CRC-32 vouches for every byte;
        // a delta's always does, and vouches for its base too: one changed
        // since the check gives another file.
        if ((delta || entry.recordedCrc != 0) && crc != entry.recordedCrc)
            return Fail(PatchFailure::File, entry.name, ENTRY_ERROR_CRC);
        return true;
    }

    // Rebuilds a delta entry's file from its base, the product file of the
    // same name: its chunks decode on the workers like any file's.
    bool StageDelta(PatchExpander& expander, PatchCursor& cursor, PatchStagedFile& file, const PlannedEntry& entry)
    {
        if (!expander.EnableDeltas())
            return Fail(PatchFailure::File, entry.name, ENTRY_ERROR_NOT_ENOUGH_MEMORY);
        BaseReaders base(expander.Decoders());
        if (const ULONG error = base.Open(u.fs, PathOf(entry.name)))
            return Fail(PatchFailure::File, entry.name, error);
        const PatchExpander::DeltaSource source{base.Bases(), entry.base.size, expander.NextDeltaFile()};
        // Every chunk handed over is done when it returns: no worker reads the base after.
        return StageChunks(expander, cursor, file, entry, &source, &base);
    }

    bool Commit();
    bool CommitEntry(JournalEntry& entry);
    bool Undo();
    void Cleanup();

    PatchUpdate& u;
    PatchJournal journal;
    PatchApplyResult result;
    std::vector<JournalEntry> entries;
    std::unique_ptr<StagedFinisher> finisher;
    std::size_t firstEntry = 0; // of the package's entries in `entries`, after the folders to make
    std::unique_ptr<unsigned char[]> chunkData{new (std::nothrow) unsigned char[CHUNK_SIZE]};
    StagingNumbers numbers{BCL_QueryTicks()};
    // How far the apply has got: what a failure must undo.
    enum class Phase { Preparing, Staging, Committing } phase = Phase::Preparing;
};

PatchApplyResult PatchUpdate::Apply()
{
    if (!checked) {
        PatchApplyResult refused;
        refused.failure = PatchFailure::Package;
        refused.fault = "the package has not been checked";
        return refused;
    }
    Run run(*this);
    return run.Go();
}

bool PatchUpdate::Run::Undo()
{
    const UndoOutcome undo = UndoCommit(u.fs, u.folder, entries);
    if (undo.done) {
        journal.Remove();
        return true;
    }
    // The journal stays: the next run puts back what could not be now.
    journal.Close();
    result.end = PatchApplyEnd::NotUndone;
    result.undoFile = undo.file;
    result.undoError = undo.error;
    return false;
}

bool PatchUpdate::Run::Commit()
{
    phase = Phase::Committing;
    if (const ULONG error = journal.SetState(JournalState::Committing)) {
        Fail(PatchFailure::Journal, JOURNAL_NAME, error);
        Undo();
        return false;
    }
    auto failAndUndo = [this](const std::string& file, ULONG error) {
        Fail(PatchFailure::File, file, error);
        Undo();
        return false;
    };
    for (JournalEntry& entry : entries)
        if (!CommitEntry(entry))
            return false;
    if (const ULONG error = u.fs.SyncFolder(u.folder))
        return failAndUndo(JOURNAL_NAME, error);
    // Every other file is in place: now the ones in use.
    for (const JournalEntry& entry : entries) {
        if (!entry.atRestart)
            continue;
        const ULONG error = entry.kind == JournalKind::Removal
                                ? u.fs.RemoveAtRestart(PathOf(entry.target))
                                : u.fs.ReplaceAtRestart(PathOf(entry.staged), PathOf(entry.target));
        if (error)
            return failAndUndo(entry.target, error);
        result.restartNeeded = true;
    }
    if (const ULONG error = journal.SetState(JournalState::Done))
        return failAndUndo(JOURNAL_NAME, error);
    return true;
}

// One entry's step of the commit; false once it has failed and undone.
bool PatchUpdate::Run::CommitEntry(JournalEntry& entry)
{
    auto failAndUndo = [this](const std::string& file, ULONG error) {
        Fail(PatchFailure::File, file, error);
        Undo();
        return false;
    };
    switch (entry.kind) {
    case JournalKind::NewFolder:
        if (const ULONG error = u.fs.CreateFolder(PathOf(entry.target)))
            return failAndUndo(entry.target, error);
        return true;
    case JournalKind::GoneFolder: {
        // A folder that still holds something (a file in use, one of the
        // user's) stays, and so does one another process holds (its
        // current folder): what is left is an empty folder.
        const ULONG error = u.fs.RemoveFolder(PathOf(entry.target));
        if (error && error != ERROR_DIR_NOT_EMPTY && !IsHeld(error))
            return failAndUndo(entry.target, error);
        return true;
    }
    case JournalKind::Removal:
    case JournalKind::File:
        break;
    }
    if (entry.atRestart || (entry.kind == JournalKind::Removal && !entry.existed))
        return true;
    if (entry.existed) {
        ULONG error = u.fs.Move(PathOf(entry.target), PathOf(entry.backup));
        ULONG wait = MOVE_RETRY_FIRST_MS;
        for (int retry = 0; IsHeld(error) && retry < MOVE_RETRIES; ++retry, wait *= 2) {
            u.fs.Pause(wait);
            error = u.fs.Move(PathOf(entry.target), PathOf(entry.backup));
        }
        // Still held by another process: replaced (or removed) at the next restart.
        if (IsHeld(error)) {
            entry.atRestart = true;
            return true;
        }
        if (error)
            return failAndUndo(entry.target, error);
    }
    if (entry.kind == JournalKind::File) {
        if (const ULONG error = u.fs.Move(PathOf(entry.staged), PathOf(entry.target)))
            return failAndUndo(entry.target, error);
    }
    return true;
}

void PatchUpdate::Run::Cleanup()
{
    for (const JournalEntry& entry : entries) {
        if (entry.kind == JournalKind::File)
            u.observer.OnInPlace(entry.target, entry.atRestart);
        else if (entry.kind == JournalKind::Removal)
            u.observer.OnRemoved(entry.target, entry.atRestart, entry.existed);
    }
    bool keepJournal = false;
    for (const JournalEntry& entry : entries)
        if (!IsFolderEntry(entry) && entry.existed && !entry.atRestart
            && !RemoveOldCopy(u.fs, PathOf(entry.backup), entry.target, u.observer))
            keepJournal = true;
    // What is left of the update is the next run's to remove.
    if (keepJournal) {
        journal.Close();
        return;
    }
    if (const ULONG error = journal.Remove())
        u.observer.OnWarning(PatchWarning::JournalLeft, JOURNAL_NAME, error);
}
