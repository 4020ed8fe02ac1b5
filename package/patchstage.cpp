#include "patchstage.h"

#include <deque>
#include <memory>
#include <new>

#include "bclthread.h"
#include "crc32.h"
#include "patchbase.h"
#include "patchexpand.h"

namespace {

// Finishes staged files on a thread of its own (their data to the disk,
// attributes and dates, parked) while the caller writes the next ones: the
// disk works while the package is expanded. A bounded queue. Each file is
// the finisher's from its hand-over until it is finished.
class StagedFinisher {
public:
    StagedFinisher(PatchFileSystem& fs, PatchWorkspace& workspace, bool ownThread) : fs(fs), workspace(workspace)
    {
        // Without a thread the caller finishes each file itself.
        if (ownThread && lock.Valid() && workReady.Valid() && roomFree.Valid() && idle.Valid())
            thread.Start(&StagedFinisher::RunWork, this);
    }
    ~StagedFinisher() { Stop(); }

    void Submit(PatchKeptFile* file, const EntryFileInfo* info, std::size_t index)
    {
        if (!thread.Running()) {
            Finish(Job{file, info, index});
            return;
        }
        BCL_LockHold hold(lock);
        roomFree.WaitUntil(lock, [this] { return queue.size() < QUEUE_LIMIT; });
        queue.push_back(Job{file, info, index});
        workReady.WakeOne();
    }

    // Waits until every file handed over is finished.
    void WaitAll()
    {
        BCL_LockHold hold(lock);
        idle.WaitUntil(lock, [this] { return queue.empty() && !busy; });
    }

    void Stop()
    {
        if (!thread.Running())
            return;
        {
            BCL_LockHold hold(lock);
            stopping = true;
        }
        workReady.WakeAll();
        thread.Join();
    }

    // The first failure: the entry's index and its status.
    bool Failed(std::size_t& index, PatchStatus& status)
    {
        BCL_LockHold hold(lock);
        index = failedIndex;
        status = failure;
        return failure.Failed();
    }

    struct InfoWarning {
        std::size_t index;
        ULONG error;
    };
    std::vector<InfoWarning> TakeWarnings()
    {
        BCL_LockHold hold(lock);
        return std::move(warnings);
    }

private:
    struct Job {
        PatchKeptFile* file;
        const EntryFileInfo* info;
        std::size_t index;
    };
    static constexpr std::size_t QUEUE_LIMIT = 16;

    // Finished (FinishStagedFile), then parked and kept.
    void Finish(Job job)
    {
        PatchStatus info;
        PatchStatus status = FinishStagedFile(fs, job.file->File(), *job.info, info);
        if (status.Succeeded())
            status = fs.Park(job.file->File());
        if (status.Succeeded())
            status = workspace.Keep(*job.file);
        BCL_LockHold hold(lock);
        if (status.Failed() && failure.Succeeded()) {
            failure = status;
            failedIndex = job.index;
        }
        if (status.Succeeded() && info.Failed())
            warnings.push_back({job.index, info.code});
    }

    static void RunWork(void* finisher) { static_cast<StagedFinisher*>(finisher)->Work(); }

    void Work()
    {
        BCL_LockHold hold(lock);
        for (;;) {
            workReady.WaitUntil(lock, [this] { return stopping || !queue.empty(); });
            if (queue.empty())
                return;
            Job job = queue.front();
            queue.pop_front();
            busy = true;
            roomFree.WakeOne();
            lock.Release();
            Finish(job);
            lock.Acquire();
            busy = false;
            if (queue.empty())
                idle.WakeAll();
        }
    }

    PatchFileSystem& fs;
    PatchWorkspace& workspace;
    BCL_Thread thread;
    BCL_Lock lock;
    BCL_Condition workReady, roomFree, idle;
    std::deque<Job> queue;
    bool busy = false;
    bool stopping = false;
    std::size_t failedIndex = 0;
    PatchStatus failure;
    std::vector<InfoWarning> warnings;
};

// One run of StageAll.
class StagingRun {
public:
    StagingRun(PatchFileReader& package, PatchTree& tree, PatchWorkspace& workspace, PatchUpdateObserver& observer,
               unsigned workers, PatchApplyResult& result)
        : package(package), tree(tree), fs(tree.FileSystem()), workspace(workspace), observer(observer),
          workers(workers), result(result)
    {
    }

    bool Run(const std::vector<PlannedEntry>& plan, const std::vector<JournalEntry>& steps, std::size_t firstEntry,
             std::vector<PatchKeptFile>& staged)
    {
        PatchExpander expander(workers);
        std::unique_ptr<unsigned char[]> chunkData(new (std::nothrow) unsigned char[CHUNK_SIZE]);
        if (!expander.Valid() || !chunkData)
            return Fail(PatchFailure::File, "", PatchStatus(PATCH_ERROR_NOT_ENOUGH_MEMORY, PatchOp::None, ""));
        StagedFinisher finisher(fs, workspace, workers > 0);
        PatchCursor& cursor = package.QueryCursor();
        PackageHeader header;
        if (cursor.ReadHeader(header, true) != PatchStep::Found)
            return FailPackage("", cursor.FaultText());
        auto record = std::make_unique<EntryRecord>();
        std::size_t index = firstEntry;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            if (observer.StopRequested()) {
                result.end = PatchApplyEnd::Cancelled;
                return false;
            }
            if (!FinisherSound(finisher, steps))
                return false;
            // The walk must reach every entry the check counted, the same ones.
            const PatchStep step = cursor.NextRecord(*record);
            if (step != PatchStep::Found || plan[i].name != record->name)
                return FailPackage("", step == PatchStep::Fault
                                           ? cursor.FaultText()
                                           : "the package no longer holds the entries it was checked with");
            const PlannedEntry& entry = plan[i];
            // A removal's one chunk, and the chunks of a file in place
            // already, which the check has seen, are passed over.
            if (entry.kind == EntryKind::Removal || entry.inPlace) {
                if (!SkipChunks(cursor, entry, chunkData.get()))
                    return false;
                if (entry.kind == EntryKind::Removal)
                    ++index;
                continue;
            }
            observer.OnStaging(entry.name);
            PatchKeptFile& kept = staged[index];
            if (PatchStatus status = Create(steps[index].number, kept.File()); status.Failed())
                return Fail(PatchFailure::File, entry.name, status);
            const bool written = entry.kind == EntryKind::Delta ? StageDelta(expander, cursor, kept.File(), entry)
                                                                : StageChunks(expander, cursor, kept.File(), entry);
            if (!written)
                return false;
            finisher.Submit(&kept, &entry.info, index);
            ++index;
        }
        EntryRecord after;
        if (cursor.NextRecord(after) != PatchStep::End)
            return FailPackage("", cursor.Faulted() ? cursor.FaultText()
                                                    : "the package holds more entries than were checked");
        finisher.WaitAll();
        if (!FinisherSound(finisher, steps))
            return false;
        for (const StagedFinisher::InfoWarning& warning : finisher.TakeWarnings())
            observer.OnWarning(PatchWarning::InfoNotSet, steps[warning.index].target, warning.error);
        return true;
    }

private:
    bool Fail(PatchFailure failure, const std::string& file, const PatchStatus& status, const std::string& fault = {})
    {
        return result.Fail(failure, file, status, fault);
    }

    bool FailPackage(const std::string& file, const std::string& fault)
    {
        return Fail(PatchFailure::Package, file, PatchStatus(), fault);
    }

    bool FinisherSound(StagedFinisher& finisher, const std::vector<JournalEntry>& steps)
    {
        std::size_t index = 0;
        PatchStatus status;
        if (finisher.Failed(index, status))
            return Fail(PatchFailure::File, steps[index].target, status);
        return true;
    }

    // Reads an entry's chunks up to its last one without expanding them.
    bool SkipChunks(PatchCursor& cursor, const PlannedEntry& entry, unsigned char* data)
    {
        ChunkHeader chunk;
        do {
            if (cursor.NextChunk(chunk, data) != PatchStep::Found)
                return FailPackage(entry.name, cursor.FaultText());
        } while (!(chunk.flags & CHUNK_LAST));
        return true;
    }

    PatchStatus Create(ULONG number, BCL_HeldFile& file)
    {
        const BCL_HeldFolder* bucket = nullptr;
        if (PatchStatus status = workspace.Bucket(number, true, bucket); status.Failed())
            return status;
        std::string name;
        return CreateStagedFile(fs, *bucket, number, false, file, name);
    }

    // Reads the entry's chunks, has them expanded (a delta's decoded against
    // `delta`'s base), and writes them in order.
    bool StageChunks(PatchExpander& expander, PatchCursor& cursor, BCL_HeldFile& file, const PlannedEntry& entry,
                     const PatchExpander::DeltaSource* delta = nullptr, PatchBaseReaders* base = nullptr)
    {
        PatchStagedWrite staged(fs, file);
        // Writes the oldest chunk handed over, once expanded.
        auto writeOldest = [&]() {
            PatchExpander::Slot* slot = expander.Oldest();
            const PATCH_CHUNK_FAULT fault = slot->fault;
            const DeltaStatus decoded = slot->decoded;
            if (fault == CHUNK_OK && decoded == DELTA_OK && staged.Written().Succeeded()) {
                staged.Take(slot->plain, slot->chunk.plainLength);
                observer.OnStaged(slot->chunk.plainLength);
            }
            expander.Recycle(slot);
            if (fault != CHUNK_OK)
                return FailPackage(entry.name, QueryChunkFaultText(fault));
            if (decoded == DELTA_BASE_READ_ERROR)
                return Fail(PatchFailure::File, entry.name, base->Failure());
            if (decoded != DELTA_OK)
                return FailPackage(entry.name, "the delta does not decode against its base");
            if (staged.Written().Failed())
                return Fail(PatchFailure::File, entry.name, staged.Written());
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
                ok = FailPackage(entry.name, cursor.FaultText());
                break;
            }
            lastRead = (slot->chunk.flags & CHUNK_LAST) != 0;
            if (slot->chunk.method == METHOD_LZR && !expander.EnableLzr()) {
                expander.Recycle(slot);
                ok = Fail(PatchFailure::File, entry.name, PatchStatus(PATCH_ERROR_NOT_ENOUGH_MEMORY, PatchOp::None, ""));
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
        if ((delta || entry.recordedCrc != 0) && staged.ContentCrc() != entry.recordedCrc)
            return Fail(PatchFailure::File, entry.name, PatchStatus(PATCH_ERROR_CRC, PatchOp::Write, file.Path()));
        return true;
    }

    // Rebuilds a delta entry's file from its base, the product file of the
    // same name or the one its base chunk names: its chunks decode on the
    // workers like any file's.
    bool StageDelta(PatchExpander& expander, PatchCursor& cursor, BCL_HeldFile& file, const PlannedEntry& entry)
    {
        if (!expander.EnableDeltas())
            return Fail(PatchFailure::File, entry.name, PatchStatus(PATCH_ERROR_NOT_ENOUGH_MEMORY, PatchOp::None, ""));
        PatchBaseReaders base(expander.Decoders());
        if (PatchStatus status = base.Open(tree, entry.BasePath()); status.Failed())
            return Fail(PatchFailure::File, entry.name, status);
        const PatchExpander::DeltaSource source{base.Bases(), entry.base.size, expander.NextDeltaFile()};
        // Every chunk handed over is done when it returns: no worker reads the base after.
        return StageChunks(expander, cursor, file, entry, &source, &base);
    }

    PatchFileReader& package;
    PatchTree& tree;
    PatchFileSystem& fs;
    PatchWorkspace& workspace;
    PatchUpdateObserver& observer;
    unsigned workers;
    PatchApplyResult& result;
};

} // namespace

PatchStatus FinishStagedFile(PatchFileSystem& fs, const BCL_HeldFile& file, const EntryFileInfo& info,
                             PatchStatus& infoStatus)
{
    infoStatus = PatchStatus();
    PatchStatus status = fs.Flush(file);
    if (status.Succeeded())
        infoStatus = fs.SetInfo(file, info);
    return status;
}

bool PatchStager::StageAll(const std::vector<PlannedEntry>& plan, const std::vector<JournalEntry>& steps,
                           std::size_t firstEntry, std::vector<PatchKeptFile>& staged, PatchApplyResult& result)
{
    StagingRun run(package, tree, workspace, observer, workers, result);
    return run.Run(plan, steps, firstEntry, staged);
}
