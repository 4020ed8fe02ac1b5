#include "patchexpand.h"

#include <new>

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

void PatchExpander::Expand(Slot& slot, Worker& worker)
{
    if (!slot.delta) {
        slot.fault = DecodeChunk(slot.chunk, slot.stored.get(), slot.expanded.get(), &slot.plain, *worker.area);
        return;
    }
    const DeltaSource& source = *slot.delta;
    if (worker.file != source.file) {
        worker.decoder->Begin(source.size);
        worker.file = source.file;
    }
    slot.decoded = worker.decoder->DecodeChunk(slot.stored.get(), slot.chunk.storedLength, slot.expanded.get(),
                                               slot.chunk.plainLength, *source.bases[worker.index]);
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
    return slot;
}

void PatchExpander::Submit(Slot* slot)
{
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
    BCL_LockHold hold(lock);
    free.push_back(slot);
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
        workReady.WaitUntil(lock, [this] { return stopping || !pending.empty(); });
        if (stopping)
            return;
        Slot* slot = pending.front();
        pending.pop_front();
        lock.Release();
        Expand(*slot, *worker);
        lock.Acquire();
        slot->done = true;
        slotDone.WakeAll();
    }
}
