// What the decoders of both delta streams share (delta.cpp, delta2.cpp):
// the range decoder, the cache of the base, and a decoder's state. Private
// to the codec.
#ifndef DELTADEC_H
#define DELTADEC_H

#include <cstring>

#include "delta.h"
#include "delta2model.h"
#include "deltamodel.h"

namespace delta {

class RangeDecoder {
public:
    RangeDecoder(const unsigned char* in, std::uint32_t length) : next(in), end(in + length)
    {
        for (int i = 0; i < 4; ++i)
            code = (code << 8) | NextByte();
    }

    unsigned Bit(Prob& p, unsigned /*bit*/)
    {
        const std::uint32_t bound = (range >> delta::PROB_BITS) * p.p;
        unsigned bit;
        if (code < bound) {
            range = bound;
            bit = 0;
        } else {
            range -= bound;
            code -= bound;
            bit = 1;
        }
        delta::Adapt(p, bit);
        Normalize();
        return bit;
    }

    std::uint32_t Direct(unsigned count, std::uint32_t /*bits*/)
    {
        std::uint32_t v = 0;
        while (count--) {
            range >>= 1;
            const std::uint32_t bit = code >= range;
            code -= range & (0u - bit);
            v = (v << 1) | bit;
            Normalize();
        }
        return v;
    }

    // Every byte read, none past the end, and the last ones what the
    // encoder's flush leaves (the code at 0), so that none goes unchecked.
    bool EndedExactly() const { return !overrun && next == end && code == 0; }
    bool Overrun() const { return overrun; }

private:
    unsigned NextByte()
    {
        if (next < end)
            return *next++;
        overrun = true;
        return 0;
    }

    void Normalize()
    {
        while (range < delta::RANGE_TOP) {
            range <<= 8;
            code = (code << 8) | NextByte();
        }
    }

    const unsigned char* next;
    const unsigned char* end;
    std::uint32_t range = 0xFFFFFFFFu;
    std::uint32_t code = 0;
    bool overrun = false;
};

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
