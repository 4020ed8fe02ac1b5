// PatchExpander: expands an entry's chunks on worker threads while its
// caller reads the package and writes the plain bytes, in package order, on
// its own thread. Every chunk is an LZW stream of its own, and every delta
// chunk decodes alone against its base, so chunks expand independently;
// each worker has its own codec work area and, once deltas are enabled,
// its own delta decoder. A fixed number of slots, each holding one chunk's
// stored and plain bytes, bounds the memory whatever the package's size.
// LZR chunks decode in segments (codec/lzr.h): once enabled, each worker
// has a lane, an LZR decoder and an inbox of 512 KiB; the segments go to
// the lanes in turn, each chunk's stored bytes are copied into its lane's
// inbox (so that its slot can be read into again, and the caller reads
// segments ahead for the other lanes) and stand in the order as a slot
// without buffers, and a segment's chunks are done together, their plain
// bytes in the lane's window until the caller has written them.
//
// The caller's loop: take a free slot (Free), read a chunk into it, hand it
// over (Submit); take the oldest handed over, once expanded (Oldest), write
// it, give it back (Recycle). With no workers the chunk is expanded at
// Submit, on the caller's thread; with workers, the caller decodes delta
// chunks too while it waits in Oldest.
#ifndef PATCHEXPAND_H
#define PATCHEXPAND_H

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "bclthread.h"
#include "delta.h"
#include "lzr.h"
#include "lzw.h"
#include "patchchunk.h"

class PatchExpander {
public:
    // The base a delta entry's chunks decode against: `bases` holds one
    // reader of it for each of Decoders() (a worker reads only its own),
    // `file` tells one entry's base from the next (NextDeltaFile).
    struct DeltaSource {
        DeltaBase* const* bases = nullptr;
        std::uint64_t size = 0;
        unsigned file = 0;
    };

    struct Slot {
        ChunkHeader chunk;
        std::unique_ptr<unsigned char[]> stored; // CHUNK_SIZE bytes: read into
        std::unique_ptr<unsigned char[]> expanded; // CHUNK_SIZE bytes
        const DeltaSource* delta = nullptr; // set for a delta chunk, before Submit
        const unsigned char* plain = nullptr; // the chunk's plain bytes, once expanded
        // A delta run yields more than CHUNK_SIZE bytes: it is handed back in
        // pieces, chunk.plainLength then the piece's (Recycle expands the next).
        std::uint64_t wholeLength = 0;
        std::uint64_t pieceAt = 0;
        PATCH_CHUNK_FAULT fault = CHUNK_OK;
        DeltaStatus decoded = DELTA_OK; // a delta chunk's outcome
        bool done = false;
        int lane = -1;                          // an LZR chunk's lane, with workers
        const unsigned char* input = nullptr;   // its stored bytes: `stored` or the lane's inbox
        std::uint32_t inboxEnd = 0;             // where they end in the inbox (0: not there)
    };

    // `threadCount` worker threads (0: none); the number a machine can use
    // is DefaultWorkers().
    explicit PatchExpander(unsigned threadCount);
    ~PatchExpander();
    PatchExpander(const PatchExpander&) = delete;
    PatchExpander& operator=(const PatchExpander&) = delete;

    // False when the slots, areas or threads could not all be had.
    bool Valid() const { return valid; }
    // A delta decoder for every worker and for the caller, made at the first
    // delta entry; false when their memory cannot be had.
    bool EnableDeltas();
    // LZR decoders (a lane for each worker; without workers one decoder),
    // made at the first LZR entry; false when their memory cannot be had.
    bool EnableLzr();
    // How many decoders there are: the readers a DeltaSource needs.
    unsigned Decoders() const { return unsigned(workers.size() + (helper ? 1 : 0)); }
    // A number for the next delta entry's DeltaSource, unlike every before.
    unsigned NextDeltaFile() { return ++deltaFiles; }

    // A slot to read a chunk into; null when every slot is handed over (take
    // the oldest first).
    Slot* Free();
    // Hands over a slot whose `chunk` and `stored` bytes are read.
    void Submit(Slot* slot);
    // The oldest slot handed over, once expanded; null when none is.
    Slot* Oldest();
    // Gives a slot back; a delta run's slot with pieces left stays handed
    // over, the oldest, and comes back from Oldest with its next piece.
    void Recycle(Slot* slot);
    // How many slots are handed over and not yet taken back by Oldest.
    std::size_t HandedOver();

    // One worker per core beyond the caller's, at most four: beyond that
    // the caller's reading and writing is the bound.
    static unsigned DefaultWorkers();

private:
    // What one thread expands with.
    struct Worker {
        std::unique_ptr<LzwWorkArea> area;
        std::unique_ptr<DeltaDecoder> decoder; // once EnableDeltas
        std::unique_ptr<LzrDecoder> lzr;       // without workers, once EnableLzr
        unsigned file = 0;                     // the delta file the decoder is on (0: none)
        unsigned index = 0;                    // its reader in a DeltaSource
        PatchExpander* expander = nullptr;     // a thread's: whose chunks it takes
        BCL_Thread thread;                     // a thread's, running Work
    };

    // One worker's LZR segments, in order (lanes[i] is worker i's).
    struct Lane {
        std::unique_ptr<LzrDecoder> decoder;
        std::unique_ptr<unsigned char[]> inbox;
        std::uint32_t inboxBegin = 0, inboxEnd = 0; // its bytes in use, first to last (may wrap)
        unsigned inboxEntries = 0;
        std::deque<Slot*> queue;     // handed over, not yet decoded; nullptr: the segment before was cut short
        std::vector<Slot*> segment;  // decoded, waiting for their segment's last chunk
        unsigned unwritten = 0;      // done and not yet recycled: their bytes may lie in the window
    };

    static void RunWorker(void* worker);
    void Work(Worker* worker);
    static void Expand(Slot& slot, Worker& worker);
    void SubmitLzr(Slot* slot);
    void CutOpenSegment();
    bool InboxPut(Lane& lane, const unsigned char* bytes, std::uint32_t length, std::uint32_t& at);
    bool LaneReady(const Lane& lane) const;
    void DecodeLane(Lane& lane);
    void EndSegment(Lane& lane, const unsigned char* plain, PATCH_CHUNK_FAULT fault);

    std::vector<std::unique_ptr<Slot>> slots;
    std::vector<Slot*> free;
    std::deque<Slot*> order;   // handed over, oldest first
    std::deque<Slot*> pending; // not yet taken by a worker
    std::vector<std::unique_ptr<Worker>> workers; // the first also the caller's, without threads
    // With threads, the caller's own decoder: rather than wait for the
    // oldest chunk, it decodes a delta chunk no worker has taken yet.
    std::unique_ptr<Worker> helper;
    unsigned deltaFiles = 0;
    std::vector<std::unique_ptr<Lane>> lanes;
    std::vector<std::unique_ptr<Slot>> lightSlots; // without buffers: LZR chunks whose bytes are in an inbox
    std::vector<Slot*> freeLight;
    int openLane = -1;       // the lane of the segment whose chunks are being handed over
    unsigned openLeft = 0;   // its chunks still to come
    unsigned nextLane = 0;
    unsigned threads = 0; // workers whose thread runs
    BCL_Lock lock;
    BCL_Condition workReady, slotDone;
    bool stopping = false;
    bool valid = true;
};

#endif
