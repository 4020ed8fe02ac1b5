// The range encoder of the delta stream: the mirror of delta.cpp's
// RangeDecoder, with the coder interface of deltamodel.h.
#ifndef DELTAENC_RANGEENC_H
#define DELTAENC_RANGEENC_H

#include <cstdint>
#include <vector>

#include "deltamodel.h"

namespace delta {

class RangeEncoder {
public:
    explicit RangeEncoder(std::vector<unsigned char>& into) : out(into) {}

    unsigned Bit(Prob& p, unsigned bit)
    {
        const std::uint32_t bound = (range >> PROB_BITS) * p.p;
        if (!bit) {
            range = bound;
        } else {
            low += bound;
            range -= bound;
        }
        Adapt(p, bit);
        Normalize();
        return bit;
    }

    std::uint32_t Direct(unsigned count, std::uint32_t bits)
    {
        for (unsigned i = count; i-- > 0;) {
            range >>= 1;
            if ((bits >> i) & 1u)
                low += range;
            Normalize();
        }
        return bits;
    }

    // Writes what is pending: after it the stream decodes to its last byte.
    void Finish()
    {
        for (int i = 0; i < 5; ++i)
            ShiftLow();
    }

private:
    void Normalize()
    {
        while (range < RANGE_TOP) {
            range <<= 8;
            ShiftLow();
        }
    }

    // The byte above low's 24 bits goes out once no carry can reach it; a
    // run of 0xFF waits for its carry. The first byte out is always 0 and
    // is not stored (the decoder starts with the 4 after it).
    void ShiftLow()
    {
        if (std::uint32_t(low) < 0xFF000000u || (low >> 32) != 0) {
            const unsigned carry = unsigned(low >> 32);
            unsigned byte = cache;
            do {
                Put(static_cast<unsigned char>(byte + carry));
                byte = 0xFF;
            } while (--pending);
            cache = unsigned(low >> 24) & 0xFFu;
        }
        ++pending;
        low = (low & 0x00FFFFFFu) << 8;
    }

    void Put(unsigned char byte)
    {
        if (first)
            first = false;
        else
            out.push_back(byte);
    }

    std::vector<unsigned char>& out;
    std::uint64_t low = 0;
    std::uint32_t range = 0xFFFFFFFFu;
    unsigned cache = 0;
    std::uint64_t pending = 1;
    bool first = true;
};

} // namespace delta

#endif
