// The codec's plain method, step by step as the stream was first defined:
// three tables of 65536 words, the compressor's hash probing and byte-wise
// code stores, the expander's prefix walk on a stack. Slow; the fast codec
// is checked against it. The compressor may store a few bytes past the
// capacity for tiny targets, so callers give it `capacity` + 32 bytes.
#ifndef TEST_LZW_REFERENCE_H
#define TEST_LZW_REFERENCE_H

#include <cstdint>
#include <optional>
#include <vector>

namespace reference {

// The compressor indexes these by hash slot, the expander by code. A prefix of 0xFFFF marks an
// empty entry; the compressor assigns no such code, as it stops at 61439.
struct Tables {
    std::vector<std::uint16_t> prefix = std::vector<std::uint16_t>(65536, 0xFFFF);
    std::vector<std::uint16_t> character = std::vector<std::uint16_t>(65536, 0);
    std::vector<std::uint16_t> third = std::vector<std::uint16_t>(65536, 0);
};

struct CompressResult {
    std::uint32_t length;     // stream length, or capacity + 1
    unsigned nextCode;        // next free code at the end
    unsigned width;           // width at the end
};

class Compressor {
public:
    Compressor(std::uint8_t* target, std::uint32_t capacity) : out(target), end(target + capacity) {}

    // `ent` is the code of the longest known string so far, written only when the next byte makes
    // it an unknown one. `length` must be at least 1, since in[0] is read unconditionally. One
    // object serves one run: nothing resets its tables and counters.
    CompressResult Run(const std::uint8_t* in, std::uint32_t length, std::uint32_t capacity)
    {
        std::uint8_t* const start = out;
        *out = 0;
        bool adding = true;
        unsigned ent = in[0];
        for (std::uint32_t i = 1; i < length; ++i) {
            const unsigned c = in[i];
            // Probing ends on the pair or on an empty slot, so h serves both the lookup and the
            // insertion. For ent 0x61 and c 0x62 the home slot is 0x6261 and d is 0x18E1, so
            // 0x4980 is tried next.
            unsigned h = ((c << 8) ^ ent) & 0xFFFF;
            if (!(t.prefix[h] == ent && t.character[h] == c) && t.prefix[h] != 0xFFFF) {
                // An odd step reaches all 65536 slots before repeating, and at most 61181 are
                // filled, so the loop ends.
                const unsigned d = ((c << 6) ^ ent) | 1;
                do
                    h = (h - d) & 0xFFFF;
                while (!(t.prefix[h] == ent && t.character[h] == c) && t.prefix[h] != 0xFFFF);
            }
            if (t.prefix[h] == ent && t.character[h] == c) {
                ent = t.third[h];
                continue;
            }
            if (!Write(ent))
                return {capacity + 1, next, width};
            if (adding) {
                if (next == 61440) {
                    adding = false;
                } else {
                    t.prefix[h] = static_cast<std::uint16_t>(ent);
                    t.character[h] = static_cast<std::uint16_t>(c);
                    t.third[h] = static_cast<std::uint16_t>(next);
                    const unsigned assigned = next++;
                    // The first code too large for the width, such as 512 at 9 bits, closes the
                    // group early with codes 0. The expander drops the rest of its group at the
                    // same point. Here that is after 254 codes: 31 full groups and 6 codes, so 2
                    // are filling.
                    if (assigned > highest) {
                        while (bit != 0)
                            if (!Write(0))
                                return {capacity + 1, next, width};
                        ++width;
                        groupBits += 8;
                        highest = 2 * highest + 1;
                    }
                }
            }
            ent = c;
        }
        if (!Write(ent))
            return {capacity + 1, next, width};
        // A last code that completes its group gets no 256 after it; the final byte alone then
        // marks the end.
        while (bit != 0)
            if (!Write(256))
                return {capacity + 1, next, width};
        // The extra byte is the zero Write stored after the last group: one input byte gives 9 + 1
        // = 10.
        return {static_cast<std::uint32_t>(out - start) + 1, next, width};
    }

private:
    bool Write(unsigned code)
    {
        if (out >= end)
            return false;
        const unsigned shift = bit % 8;
        std::uint8_t* p = out + bit / 8;
        // Only p[0] can hold bits of an earlier code, so it is ORed and must start as zero. With
        // 0x61 and 0x62 at 9 bits, the second code has shift 1 and makes its byte 0xC4.
        p[0] = static_cast<std::uint8_t>(p[0] | (code << shift));
        p[1] = static_cast<std::uint8_t>(code >> (8 - shift));
        p[2] = static_cast<std::uint8_t>(code >> (16 - shift));
        bit += width;
        if (bit == groupBits) {
            out += width;
            bit = 0;
            // Asks for one byte more than a group of this width, so the next still fits if the
            // width grows by one. Moving `out` to the end makes later calls fail too.
            if (out + width >= end) {
                out = end;
                return false;
            }
            *out = 0;
        }
        return true;
    }

    Tables t;
    std::uint8_t* out;
    std::uint8_t* end;
    unsigned next = 259, width = 9, highest = 511, groupBits = 72, bit = 0;
};

// `target` must have room for `capacity` + 32 bytes.
inline CompressResult Compress(const std::vector<std::uint8_t>& in, std::uint8_t* target,
                               std::uint32_t capacity)
{
    Compressor compressor(target, capacity);
    return compressor.Run(in.data(), static_cast<std::uint32_t>(in.size()), capacity);
}

// Expands a stream made by the compressor: the bytes written (the target
// holds what fitted) and the result. Empty for a stream the plain method
// cannot follow (an empty prefix chain).
struct ExpandResult {
    std::uint32_t result;
    std::vector<std::uint8_t> output;
};

inline std::optional<ExpandResult> Expand(const std::vector<std::uint8_t>& in, std::uint32_t capacity)
{
    Tables t;
    std::uint8_t group[18] = {};
    std::size_t pos = 0;
    unsigned next = 259, width = 9, highest = 511, groupBits = 0, bit = 0;
    auto read = [&]() -> unsigned {
        if (bit == groupBits) {
            std::size_t n = 0;
            for (; n < width && pos < in.size(); ++n)
                group[n] = in[pos++];
            groupBits = 8 * width;
            bit = 0;
            // A group that takes the last input byte counts as the end, because a complete one has
            // the final byte behind it. Eight literals make 10 bytes: the first load takes 9, the
            // second takes the tenth and gives 256.
            if (pos == in.size())
                return 256;
        }
        const unsigned at = bit / 8;
        const unsigned value = group[at] | (group[at + 1] << 8) | (group[at + 2] << 16);
        const unsigned code = (value >> (bit % 8)) & ((1u << width) - 1);
        bit += width;
        return code;
    };

    ExpandResult r{0, {}};
    unsigned old = read();
    if (capacity == 0)
        return r;
    unsigned fin = old & 0xFF;
    r.output.push_back(static_cast<std::uint8_t>(fin));
    for (;;) {
        const unsigned code = read();
        if (code == 256) {
            r.result = static_cast<std::uint32_t>(r.output.size());
            return r;
        }
        std::vector<unsigned> stack;
        unsigned walk = code;
        // Such a code means the previous string plus its own first byte, still in `fin`. It is
        // pushed first because the stack is emptied backwards: 0x61, 259 gives 0x61 and then 0x61
        // twice.
        if (code >= next) {
            stack.push_back(fin);
            walk = old;
        }
        while (walk >= 256) {
            // The size limit stops chains that loop: after codes 0x61, 260, 0x62, entry 260 is its
            // own prefix.
            if (t.prefix[walk] == 0xFFFF || stack.size() > 65536)
                return std::nullopt;
            stack.push_back(t.character[walk]);
            walk = t.prefix[walk];
        }
        stack.push_back(walk);
        fin = stack.back();
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            // The result is still 0 here; only code 256 sets it.
            if (r.output.size() == capacity)
                return r;
            r.output.push_back(static_cast<std::uint8_t>(*it));
        }
        if (next < 61440) {
            t.prefix[next] = static_cast<std::uint16_t>(old);
            t.character[next] = static_cast<std::uint16_t>(fin);
            ++next;
            // Clearing both counters makes the next read load a fresh group at the new width.
            if (next > highest) {
                ++width;
                highest = 2 * highest + 1;
                bit = groupBits = 0;
            }
        }
        old = code;
    }
}

} // namespace reference

#endif
