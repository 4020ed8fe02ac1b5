#include "patchexpand.h"

#include <cstring>
#include <new>

namespace {

constexpr std::uint32_t LZR_INBOX = 0x80000;  // a lane's inbox: about a segment's stored bytes
constexpr unsigned LIGHT_SLOTS_PER_LANE = 24;

} // namespace

PatchExpander::PatchExpander(unsigned threadCount)
{
    // Enough slots that each worker has one to expand and one waiting, and
    // the caller one to read into and one to write from.
    const unsigned count = 2 * threadCount + 2;
    for (unsigned i = 0; i < count && valid; ++i) {
        auto slot = std::unique_ptr<Slot>(new (std::nothrow) Slot);
        if (slot) {
            slot->stored.reset(new (std::nothrow) unsigned char[CHUNK_SIZE]);
            slot->expanded.reset(new (std::nothrow) unsigned char[CHUNK_SIZE]);
        }
        if (!slot || !slot->stored || !slot->expanded) {
            valid = false;
            break;
        }
        free.push_back(slot.get());
        slots.push_back(std::move(slot));
    }
    // One for each thread; without threads, one for the caller.
    for (unsigned i = 0; i < (threadCount ? threadCount : 1) && valid; ++i) {
        auto worker = std::unique_ptr<Worker>(new (std::nothrow) Worker);
        if (worker) {
            worker->area = LzwWorkArea::TryCreate();
            worker->index = i;
        }
        valid = worker && worker->area;
        if (valid)
            workers.push_back(std::move(worker));
    }
    if (!valid || threadCount == 0)
        return;
    helper.reset(new (std::nothrow) Worker);
    if (!helper || !lock.Valid() || !workReady.Valid() || !slotDone.Valid()) {
        valid = false;
        return;
    }
    helper->index = threadCount;
    for (; threads < threadCount; ++threads) {
        Worker& worker = *workers[threads];
        worker.expander = this;
        if (!worker.thread.Start(&PatchExpander::RunWorker, &worker)) {
            valid = false; // no threads to be had: the threads started end below
            break;
        }
    }
}

PatchExpander::~PatchExpander()
{
    {
        BCL_LockHold hold(lock);
        stopping = true;
    }
    workReady.WakeAll();
    for (unsigned i = 0; i < threads; ++i)
        workers[i]->thread.Join();
}

unsigned PatchExpander::DefaultWorkers()
{
    const unsigned cores = BCL_QueryProcessors();
    const unsigned workers = cores > 1 ? cores - 1 : 0;
    return workers < 4 ? workers : 4;
}

bool PatchExpander::EnableDeltas()
{
    // Before any delta chunk is submitted: no worker looks at its decoder yet.
    for (std::unique_ptr<Worker>& worker : workers) {
        if (!worker->decoder)
            worker->decoder = DeltaDecoder::TryCreate();
        if (!worker->decoder)
            return false;
    }
    if (helper && !helper->decoder)
        helper->decoder = DeltaDecoder::TryCreate();
    return !helper || helper->decoder;
}

bool PatchExpander::EnableLzr()
{
    if (threads == 0) {
        if (!workers[0]->lzr)
            workers[0]->lzr = LzrDecoder::TryCreate();
        return workers[0]->lzr != nullptr;
    }
    BCL_LockHold hold(lock);
    if (!lanes.empty())
        return true;
    std::vector<std::unique_ptr<Lane>> made;
    for (std::size_t i = 0; i < workers.size(); ++i) {
        auto lane = std::unique_ptr<Lane>(new (std::nothrow) Lane);
        if (lane) {
            lane->decoder = LzrDecoder::TryCreate();
            lane->inbox.reset(new (std::nothrow) unsigned char[LZR_INBOX]);
        }
        if (!lane || !lane->decoder || !lane->inbox)
            return false;
        made.push_back(std::move(lane));
    }
    for (std::size_t i = 0; i < LIGHT_SLOTS_PER_LANE * made.size(); ++i) {
        std::unique_ptr<Slot> slot(new (std::nothrow) Slot);
        if (!slot) {
            lightSlots.clear();
            freeLight.clear();
            return false;
        }
        freeLight.push_back(slot.get());
        lightSlots.push_back(std::move(slot));
    }
    lanes = std::move(made);
    return true;
}

void PatchExpander::Expand(Slot& slot, Worker& worker)
{
    if (!slot.delta) {
        slot.fault = DecodeChunk(slot.chunk, slot.stored.get(), slot.expanded.get(), &slot.plain, *worker.area,
                                 worker.lzr.get());
        return;
    }
    const DeltaSource& source = *slot.delta;
    if (worker.file != source.file) {
        worker.decoder->Begin(source.size);
        worker.file = source.file;
    }
    DeltaBase& base = *source.bases[worker.index];
    if (slot.chunk.method == METHOD_DELTA2) {
        if (slot.pieceAt == 0)
            slot.wholeLength = slot.chunk.plainLength;
        const std::uint64_t left = slot.wholeLength - slot.pieceAt;
        slot.chunk.plainLength = std::uint32_t(left < CHUNK_SIZE ? left : CHUNK_SIZE);
        slot.decoded = worker.decoder->DecodeChunk2(slot.stored.get(), slot.chunk.storedLength, slot.wholeLength,
                                                    slot.pieceAt, slot.expanded.get(), slot.chunk.plainLength, base);
        slot.pieceAt += slot.chunk.plainLength;
    } else {
        slot.decoded = worker.decoder->DecodeChunk(slot.stored.get(), slot.chunk.storedLength, slot.expanded.get(),
                                                   slot.chunk.plainLength, base);
    }
    slot.plain = slot.expanded.get();
}

PatchExpander::Slot* PatchExpander::Free()
{
    BCL_LockHold hold(lock);
    if (free.empty())
        return nullptr;
    Slot* slot = free.back();
    free.pop_back();
    slot->done = false;
    slot->delta = nullptr;
    slot->plain = nullptr;
    slot->fault = CHUNK_OK;
    slot->decoded = DELTA_OK;
    slot->lane = -1;
    slot->input = nullptr;
    slot->inboxEnd = 0;
    slot->wholeLength = 0;
    slot->pieceAt = 0;
    return slot;
}

void PatchExpander::Submit(Slot* slot)
{
    if (threads > 0 && !lanes.empty()) {
        if (slot->chunk.method == METHOD_LZR) {
            SubmitLzr(slot);
            workReady.WakeAll();
            return;
        }
        BCL_LockHold hold(lock);
        if (openLeft > 0)
            CutOpenSegment(); // a chunk of another method ends the segment early
    }
    // Stored chunks, and every chunk without workers, need no thread.
    if (threads == 0 || (slot->chunk.method != METHOD_LZW && !slot->delta)) {
        Expand(*slot, *workers[0]);
        BCL_LockHold hold(lock);
        slot->done = true;
        order.push_back(slot);
        return;
    }
    {
        BCL_LockHold hold(lock);
        order.push_back(slot);
        pending.push_back(slot);
    }
    workReady.WakeOne();
}

PatchExpander::Slot* PatchExpander::Oldest()
{
    BCL_LockHold hold(lock);
    if (order.empty())
        return nullptr;
    Slot* slot = order.front();
    while (!slot->done && !pending.empty() && pending.front()->delta && helper) {
        Slot* other = pending.front();
        pending.pop_front();
        lock.Release();
        Expand(*other, *helper);
        lock.Acquire();
        other->done = true;
    }
    slotDone.WaitUntil(lock, [slot] { return slot->done; });
    order.pop_front();
    return slot;
}

std::size_t PatchExpander::HandedOver()
{
    BCL_LockHold hold(lock);
    return order.size();
}

void PatchExpander::Recycle(Slot* slot)
{
    if (slot->delta && slot->decoded == DELTA_OK && slot->pieceAt < slot->wholeLength) {
        slot->done = false;
        if (threads == 0) {
            Expand(*slot, *workers[0]);
            slot->done = true;
        }
        {
            BCL_LockHold hold(lock);
            order.push_front(slot);
            if (threads > 0)
                pending.push_front(slot);
        }
        workReady.WakeOne();
        return;
    }
    bool laneFree = false;
    {
        BCL_LockHold hold(lock);
        if (slot->lane >= 0)
            laneFree = --lanes[std::size_t(slot->lane)]->unwritten == 0;
        slot->lane = -1;
        if (slot->stored)
            free.push_back(slot);
        else
            freeLight.push_back(slot);
    }
    if (laneFree)
        workReady.WakeAll(); // its lane may start its next segment
}

// Under the lock. The chunk goes to the lane of its segment (a segment's
// first chunk to the next lane in turn); its bytes to that lane's inbox
// where they fit.
void PatchExpander::SubmitLzr(Slot* slot)
{
    BCL_LockHold hold(lock);
    const LzrChunkHead head = LzrReadChunkHead(slot->stored.get(), slot->chunk.storedLength);
    if (!head.sound || (head.starts ? openLeft > 0 : openLeft == 0)) {
        if (openLeft > 0)
            CutOpenSegment();
        slot->fault = CHUNK_BAD_STREAM;
        slot->done = true;
        order.push_back(slot);
        return;
    }
    if (head.starts) {
        openLane = int(nextLane);
        nextLane = (nextLane + 1) % unsigned(lanes.size());
        openLeft = head.chunks - 1;
    } else {
        --openLeft;
    }
    Lane& lane = *lanes[std::size_t(openLane)];
    Slot* entry = slot;
    std::uint32_t at = 0;
    if (!freeLight.empty() && InboxPut(lane, slot->stored.get(), slot->chunk.storedLength, at)) {
        entry = freeLight.back();
        freeLight.pop_back();
        entry->chunk = slot->chunk;
        entry->delta = nullptr;
        entry->plain = nullptr;
        entry->fault = CHUNK_OK;
        entry->decoded = DELTA_OK;
        entry->done = false;
        entry->input = lane.inbox.get() + at;
        entry->inboxEnd = at + slot->chunk.storedLength;
        free.push_back(slot); // to be read into again
    } else {
        slot->input = slot->stored.get();
        slot->inboxEnd = 0;
    }
    entry->lane = openLane;
    order.push_back(entry);
    lane.queue.push_back(entry);
    // The entry's last chunk ends its segment too.
    if ((slot->chunk.flags & CHUNK_LAST) && openLeft > 0)
        CutOpenSegment();
}

// Under the lock: the segment being handed over ends before its count.
void PatchExpander::CutOpenSegment()
{
    lanes[std::size_t(openLane)]->queue.push_back(nullptr);
    openLeft = 0;
}

// Under the lock: room for `length` bytes after those in use, wrapping to
// the inbox's start when the end has too little.
bool PatchExpander::InboxPut(Lane& lane, const unsigned char* bytes, std::uint32_t length, std::uint32_t& at)
{
    if (lane.inboxEntries == 0)
        lane.inboxBegin = lane.inboxEnd = 0;
    const std::uint32_t begin = lane.inboxBegin, end = lane.inboxEnd;
    const bool wrapped = lane.inboxEntries > 0 && end < begin;
    if (!wrapped && LZR_INBOX - end >= length)
        at = end;
    else if (!wrapped && length < begin)
        at = 0;
    else if (wrapped && begin - end > length)
        at = end;
    else
        return false;
    std::memcpy(lane.inbox.get() + at, bytes, length);
    lane.inboxEnd = at + length;
    ++lane.inboxEntries;
    return true;
}

// Under the lock: the lane has a chunk it can decode now. A segment's first
// chunk waits until the caller has written the one before (its window).
bool PatchExpander::LaneReady(const Lane& lane) const
{
    if (lane.queue.empty())
        return false;
    const Slot* next = lane.queue.front();
    return !next || !(next->input[0] & 0x80) || lane.unwritten == 0;
}

// Under the lock: every chunk of the lane's segment is done, from `plain` on
// (nullptr with a fault).
void PatchExpander::EndSegment(Lane& lane, const unsigned char* plain, PATCH_CHUNK_FAULT fault)
{
    std::uint32_t at = 0;
    for (Slot* slot : lane.segment) {
        slot->fault = fault;
        slot->plain = plain ? plain + at : nullptr;
        at += slot->chunk.plainLength;
        slot->done = true;
    }
    lane.unwritten += unsigned(lane.segment.size());
    lane.segment.clear();
    slotDone.WakeAll();
}

// Under the lock, which it gives up while it decodes the lane's next chunk.
void PatchExpander::DecodeLane(Lane& lane)
{
    Slot* slot = lane.queue.front();
    lane.queue.pop_front();
    if (!slot) {
        if (!lane.segment.empty())
            EndSegment(lane, nullptr, CHUNK_BAD_STREAM);
        return;
    }
    lock.Release();
    const LzrStatus status =
        lane.decoder->DecodeChunk(slot->input, slot->chunk.storedLength, slot->chunk.plainLength, nullptr);
    const bool complete = status == LZR_OK && lane.decoder->ChunksLeft() == 0;
    const unsigned char* plain = complete ? lane.decoder->Finish() : nullptr;
    lock.Acquire();
    if (slot->inboxEnd) {
        lane.inboxBegin = slot->inboxEnd;
        --lane.inboxEntries;
    }
    lane.segment.push_back(slot);
    if (status != LZR_OK)
        EndSegment(lane, nullptr, CHUNK_BAD_STREAM);
    else if (complete)
        EndSegment(lane, plain, CHUNK_OK);
}

void PatchExpander::RunWorker(void* worker)
{
    Worker* const self = static_cast<Worker*>(worker);
    self->expander->Work(self);
}

void PatchExpander::Work(Worker* worker)
{
    BCL_LockHold hold(lock);
    for (;;) {
        workReady.WaitUntil(lock, [this, worker] {
            return stopping || !pending.empty() || (!lanes.empty() && LaneReady(*lanes[worker->index]));
        });
        if (stopping)
            return;
        if (!lanes.empty() && LaneReady(*lanes[worker->index])) {
            DecodeLane(*lanes[worker->index]);
            continue;
        }
        Slot* slot = pending.front();
        pending.pop_front();
        lock.Release();
        Expand(*slot, *worker);
        lock.Acquire();
        slot->done = true;
        slotDone.WakeAll();
    }
}
