// What the decoders of both delta streams share (delta.cpp, delta2.cpp):
// the cache of the base and a decoder's state (the range decoder is
// rangedec.h's, which LZR shares too). Private to the codec.
#ifndef DELTADEC_H
#define DELTADEC_H

#include <cstring>

#include "delta.h"
#include "delta2model.h"
#include "deltamodel.h"
#include "rangedec.h"

namespace delta {

// The last blocks of the base that were read, least recently used replaced.
class BaseCache {
public:
    static constexpr std::uint32_t BLOCK = 0x1000;
    static constexpr unsigned BLOCKS = 128;

    void Begin(std::uint64_t size)
    {
        baseSize = size;
        for (Slot& slot : slots)
            slot.length = 0;
    }

    std::uint64_t Size() const { return baseSize; }

    // `length` bytes at `offset`, which the caller has checked lie in the base.
    bool Copy(DeltaBase& base, std::uint64_t offset, unsigned char* into, std::uint32_t length)
    {
        while (length) {
            const Slot* slot = Find(base, offset / BLOCK);
            if (!slot)
                return false;
            const std::uint32_t at = std::uint32_t(offset % BLOCK);
            const std::uint32_t part = length < BLOCK - at ? length : BLOCK - at;
            std::memcpy(into, slot->bytes + at, part);
            into += part;
            offset += part;
            length -= part;
        }
        return true;
    }

private:
    struct Slot {
        std::uint64_t block = 0;
        std::uint32_t length = 0;  // 0: empty
        std::uint32_t used = 0;
        unsigned char bytes[BLOCK];
    };

    const Slot* Find(DeltaBase& base, std::uint64_t block)
    {
        if (last && last->length && last->block == block) {  // most copies stay in the block of the one before
            last->used = ++clock;
            return last;
        }
        last = FindOrRead(base, block);
        return last;
    }

    Slot* FindOrRead(DeltaBase& base, std::uint64_t block)
    {
        Slot* oldest = &slots[0];
        for (Slot& slot : slots) {
            if (slot.length && slot.block == block) {
                slot.used = ++clock;
                return &slot;
            }
            if (!slot.length || (oldest->length && slot.used < oldest->used))
                oldest = &slot;
        }
        const std::uint64_t start = block * BLOCK;
        const std::uint64_t left = baseSize - start;
        const std::uint32_t length = left < BLOCK ? std::uint32_t(left) : BLOCK;
        oldest->length = 0;
        if (!base.Read(start, oldest->bytes, length))
            return nullptr;
        oldest->block = block;
        oldest->length = length;
        oldest->used = ++clock;
        return oldest;
    }

    std::uint64_t baseSize = 0;
    std::uint32_t clock = 0;
    Slot* last = nullptr;
    Slot slots[BLOCKS];
};

// Numbers are no hot path: the decoders of both streams share one copy
// (delta.cpp), which keeps the updater small.
template <>
std::uint64_t CodeNumber<RangeDecoder>(RangeDecoder& c, NumberModel& m, std::uint64_t value);

} // namespace delta

struct DeltaDecoder::State {
    delta::Model model;   // reset at each chunk's start
    delta2::Extra extra;  // stream 2's own models, reset at each of its chunks
    delta2::RefTable refs;
    delta::BaseCache cache;
};

#endif
