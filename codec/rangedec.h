// The range decoder of the codec's streams (both delta streams, delta.cpp
// and delta2.cpp, and the LZR stream, lzr.cpp): the mirror of deltaenc/rangeenc.h, with the
// coder interface of deltamodel.h. delta.cpp describes the coder.
#ifndef RANGEDEC_H
#define RANGEDEC_H

#include <cstdint>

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
        const std::uint32_t bound = (range >> PROB_BITS) * p.p;
        unsigned bit;
        if (code < bound) {
            range = bound;
            bit = 0;
        } else {
            range -= bound;
            code -= bound;
            bit = 1;
        }
        Adapt(p, bit);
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
        while (range < RANGE_TOP) {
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

} // namespace delta

#endif
