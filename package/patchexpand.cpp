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
    if (!helper) {
        valid = false;
        return;
    }
    helper->index = threadCount;
    try {
        for (unsigned i = 0; i < threadCount; ++i)
            threads.emplace_back(&PatchExpander::Work, this, workers[i].get());
    } catch (...) {
        valid = false; // no threads to be had: the threads started end below
    }
}

PatchExpander::~PatchExpander()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    workReady.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}

unsigned PatchExpander::DefaultWorkers()
{
    const unsigned cores = std::thread::hardware_concurrency();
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
    std::lock_guard<std::mutex> guard(lock);
    if (free.empty())
        return nullptr;
    Slot* slot = free.back();
    free.pop_back();
    slot->done = false;
    slot->delta = nullptr;
    slot->plain = nullptr;
    slot->fault = CHUNK_OK;
    slot->decoded = DELTA_OK;
    slot->wholeLength = 0;
    slot->pieceAt = 0;
    return slot;
}

void PatchExpander::Submit(Slot* slot)
{
    // Stored chunks, and every chunk without workers, need no thread.
    if (threads.empty() || (slot->chunk.method != METHOD_LZW && !slot->delta)) {
        Expand(*slot, *workers[0]);
        std::lock_guard<std::mutex> guard(lock);
        slot->done = true;
        order.push_back(slot);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        order.push_back(slot);
        pending.push_back(slot);
    }
    workReady.notify_one();
}

PatchExpander::Slot* PatchExpander::Oldest()
{
    std::unique_lock<std::mutex> guard(lock);
    if (order.empty())
        return nullptr;
    Slot* slot = order.front();
    while (!slot->done && !pending.empty() && pending.front()->delta && helper) {
        Slot* other = pending.front();
        pending.pop_front();
        guard.unlock();
        Expand(*other, *helper);
        guard.lock();
        other->done = true;
    }
    slotDone.wait(guard, [slot] { return slot->done; });
    order.pop_front();
    return slot;
}

std::size_t PatchExpander::HandedOver()
{
    std::lock_guard<std::mutex> guard(lock);
    return order.size();
}

void PatchExpander::Recycle(Slot* slot)
{
    if (slot->delta && slot->decoded == DELTA_OK && slot->pieceAt < slot->wholeLength) {
        slot->done = false;
        if (threads.empty()) {
            Expand(*slot, *workers[0]);
            slot->done = true;
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            order.push_front(slot);
            if (!threads.empty())
                pending.push_front(slot);
        }
        workReady.notify_one();
        return;
    }
    std::lock_guard<std::mutex> guard(lock);
    free.push_back(slot);
}

void PatchExpander::Work(Worker* worker)
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        workReady.wait(guard, [this] { return stopping || !pending.empty(); });
        if (stopping)
            return;
        Slot* slot = pending.front();
        pending.pop_front();
        guard.unlock();
        Expand(*slot, *worker);
        guard.lock();
        slot->done = true;
        slotDone.notify_all();
    }
}
