// LZW codec of the package chunks.
//
// Stream
//   Codes 0-255 are bytes, 256 ends the data, 257 and 258 are never used,
//   259-61439 are dictionary strings (a known string plus one byte), handed
//   out in increasing order. Codes go in groups of eight codes of one width
//   w, so a group is w bytes; inside a group bit k is bit k%8 of byte k/8
//   and code i takes bits i*w to i*w+w-1, least significant first. The
//   width starts at 9. When the code just added to the dictionary reaches
//   2^w, the group under way is filled with code 0 and the width grows by
//   one; the next code opens a group of the new width. At 61440 codes the
//   dictionary is full and stays as it is. After the last data code the
//   group is filled with code 256, and one zero byte closes the stream.
//
// The plain method
//   compress: ent = first byte
//             for each further byte c:
//               if (ent, c) is in the dictionary: ent = its code
//               else: put ent; add (ent, c) unless full, growing the width
//                     as above; ent = c
//             put ent, fill the group with 256, put the zero byte.
//   expand:   old = first code (a byte); put it
//             for each code until 256 or the end of the input:
//               s = string(code), or string(old) + first(string(old)) when
//                   code is the one about to be added
//               put s; add (old, first(s)) unless full; old = code
//   The expander adds each entry one code later than the compressor, so
//   its width grows when the next free code passes 2^w - 1. It decodes a
//   group only when at least one more byte follows it: that is why streams
//   end in the extra zero byte.
//
// Capacity rule of the compressor
//   After each group of width w the stream must still have more than w
//   bytes of room, or the result is "does not fit" (capacity + 1). So a
//   stream of length L whose last group has width w fits exactly when
//   L + w <= capacity. Bytes are stored only as groups fill, so nothing
//   lands at or past the end of the target, whatever the capacity.
//
// The fast compressor
//   The codes put depend only on which strings the dictionary holds, not on
//   where it keeps them, so any exact dictionary gives the same stream. This
//   one names each string by a node: a two-byte string by PAIR_NODE + the
//   pair, found directly in a 64 Ki table; a longer one by the hash slot that
//   holds it, filed under the key (node of its prefix, last byte). The next
//   lookup along a string is therefore computed from the slot number, not
//   from a loaded value, and the lookups of one string overlap in the CPU.
//   The pair that starts at each byte is fetched along with that byte, so a
//   new string's first lookup is done by the time the old one ends.
//   A slot word holds the string's code and a tag instead of the key: the
//   key's hash is an invertible mix whose high bits choose the home slot and
//   whose low 9 bits, together with the distance from home, tell keys apart.
//   Keys that would land farther from home than the tag can say go to a
//   separate overflow table that stores whole keys; it is practically never
//   needed.
//
// The fast expander
//   Every dictionary string is already in the output (its prefix's string
//   plus the first byte of the string after it), so an entry is just the
//   offset and length of one earlier occurrence and expanding a code is a
//   copy from the target: no prefix chains, no reversal.
//
// Working area
//   Both dictionaries live in the caller's LzwWorkArea (lzwtables.h), which
//   serves one call at a time. A call keeps nothing anywhere else, so calls
//   that each have an area of their own may run at the same time.
#include "lzw.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "bclle.h"
#include "lzwtables.h"

namespace {

using lzwtables::CODE_LIMIT;
using lzwtables::CompressTables;
using lzwtables::ExpandEntry;
using lzwtables::HASH_BITS;
using lzwtables::HASH_SLOTS;
using lzwtables::OVERFLOW_SLOTS;
using lzwtables::OverflowTable;

constexpr unsigned END_CODE = 256;
constexpr unsigned FIRST_FREE = 259;
constexpr unsigned FIRST_WIDTH = 9;
constexpr unsigned FIRST_HIGHEST = (1u << FIRST_WIDTH) - 1;
constexpr unsigned GROUP_CODES = 8;

// One byte of data is a 9-byte group plus the final byte, with 9 bytes of
// room left after it: no stream fits a smaller target.
constexpr ULONG SMALLEST_FITTING_CAPACITY = 2 * FIRST_WIDTH + 1;

// ------------------------------------------------- compressor's dictionary

constexpr std::uint32_t PAIR_NODE = HASH_SLOTS;               // + pair
constexpr std::uint32_t OVERFLOW_NODE = PAIR_NODE + 0x10000;  // + overflow index

// A key is (node << 8) | byte, 26 bits; its mix is invertible modulo 2^26.
constexpr unsigned REMAINDER_BITS = 9;
constexpr unsigned KEY_BITS = HASH_BITS + REMAINDER_BITS;
static_assert(OVERFLOW_NODE + OVERFLOW_SLOTS <= (1u << (KEY_BITS - 8)), "every node fits a key");

inline std::uint32_t MixKey(std::uint32_t key)
{
    return (key * 0x9E3779B1u) & ((1u << KEY_BITS) - 1);
}

// A slot word is code << 16 | tag, 0 when empty. The tag is a present bit,
// the distance from the home slot (6 bits) and the remainder of the mix.
// The tests build the codec with a smaller distance limit to drive keys
// into the overflow table.
#ifndef LZW_MAX_DISTANCE
#define LZW_MAX_DISTANCE 63
#endif
constexpr std::uint32_t TAG_PRESENT = 0x8000u;
constexpr std::uint32_t TAG_DISTANCE_STEP = 1u << REMAINDER_BITS;
constexpr std::uint32_t MAX_DISTANCE = LZW_MAX_DISTANCE;
constexpr std::uint32_t LAST_DISTANCE_TAG = TAG_PRESENT | (MAX_DISTANCE * TAG_DISTANCE_STEP);
static_assert(MAX_DISTANCE < 64, "the distance has 6 bits");

// Marks a key in the overflow table, where 0 means empty.
constexpr std::uint32_t KEY_STORED = 0x80000000u;

// Small enough to come back in registers: a larger result, returned through
// memory, would keep the search state of the hot loop in memory as well.
struct OverflowPlace {
    std::uint32_t index;
    std::uint32_t code;  // when found
    bool found;
};

// Both take the whole area, whose address the hot loop holds anyway (the
// compressor's tables start it), not the overflow table's: that would cost
// the loop one more register.
[[gnu::noinline]] OverflowPlace FindInOverflow(const LzwWorkArea::Tables& tables, std::uint32_t key)
{
    const OverflowTable& o = tables.overflow;
    for (std::uint32_t index = MixKey(key) >> (KEY_BITS - 16);; index = (index + 1) & (OVERFLOW_SLOTS - 1)) {
        if (o.key[index] == 0)
            return {index, 0, false};
        if (o.key[index] == (key | KEY_STORED))
            return {index, o.code[index], true};
    }
}

[[gnu::noinline]] void FileInOverflow(LzwWorkArea::Tables& tables, std::uint32_t index, std::uint32_t key,
                                      std::uint16_t code)
{
    OverflowTable& o = tables.overflow;
    o.key[index] = key | KEY_STORED;
    o.code[index] = code;
    o.used = true;
}

// Where a search for a string ended: at the string, or where it would be
// filed.
struct Search {
    bool found;
    bool inOverflow;
    std::uint32_t slot;  // a slot, or an index of the overflow table
    std::uint32_t tag;
    std::uint32_t word;  // the slot word, or the code << 16 from the overflow table

    std::uint32_t Node() const { return inOverflow ? OVERFLOW_NODE + slot : slot; }
    std::uint32_t Code() const { return word >> 16; }
};

inline std::uint32_t LoadLE16(const UCHAR* p)
{
    return p[0] | (std::uint32_t{p[1]} << 8);
}

inline void StoreLE16(UCHAR* p, std::uint32_t v)
{
    p[0] = static_cast<UCHAR>(v);
    p[1] = static_cast<UCHAR>(v >> 8);
}

// ---------------------------------------------------------------- compress

// Packs codes into groups and applies the capacity rule. Bits are stored
// two bytes at a time once both are complete, so every stored byte belongs
// to a group the capacity rule has already admitted.
class CodeWriter {
public:
    CodeWriter(UCHAR* target, ULONG capacity) : out(target), capacity(capacity) {}

    // False when the stream does not fit.
    bool Put(std::uint32_t code)
    {
        pending |= code << pendingBits;
        pendingBits += width;
        if (pendingBits >= 16) {
            StoreLE16(out, pending);
            out += 2;
            pending >>= 16;
            pendingBits -= 16;
        }
        return --codesLeft != 0 || CloseGroup();
    }

    // Fills the group under way with `code`; nothing when none is open.
    bool FillGroup(std::uint32_t code)
    {
        while (codesLeft != GROUP_CODES)
            if (!Put(code))
                return false;
        return true;
    }

    void Widen() { ++width; }

    // Stores the last bits and the final byte; the stream's length.
    ULONG Finish()
    {
        if (pendingBits != 0)
            *out++ = static_cast<UCHAR>(pending);
        *out = 0;
        return groupStart + 1;
    }

private:
    bool CloseGroup()
    {
        groupStart += width;
        codesLeft = GROUP_CODES;
        return capacity - groupStart > width;
    }

    UCHAR* out;
    ULONG capacity;
    ULONG groupStart = 0;       // offset of the group under way
    std::uint32_t pending = 0;  // bits not yet stored, lowest first
    unsigned pendingBits = 0;
    unsigned width = FIRST_WIDTH;
    unsigned codesLeft = GROUP_CODES;
};

ULONG Compress(const UCHAR* in, ULONG length, UCHAR* target, ULONG capacity, LzwWorkArea::Tables& tables)
{
    CompressTables& t = tables.compress;
    std::memset(t.pairCode, 0, sizeof t.pairCode);
    std::memset(t.slotWord, 0, sizeof t.slotWord);
    if (tables.overflow.used) {
        std::memset(tables.overflow.key, 0, sizeof tables.overflow.key);
        tables.overflow.used = false;
    }

    CodeWriter writer(target, capacity);
    const ULONG overflow = capacity + 1;
    std::uint32_t nextCode = FIRST_FREE;
    std::uint32_t highest = FIRST_HIGHEST;

    // Puts the code of a string that the next byte does not extend and,
    // unless the dictionary is full, has `file` enter the extended string
    // under the next free code.
    auto endString = [&](std::uint32_t code, auto file) {
        if (!writer.Put(code))
            return false;
        if (nextCode == CODE_LIMIT)
            return true;
        file(static_cast<std::uint16_t>(nextCode));
        if (nextCode > highest) {
            if (!writer.FillGroup(0))
                return false;
            writer.Widen();
            highest = 2 * highest + 1;
        }
        ++nextCode;
        return true;
    };

    // Looks up `key`, the string of a node followed by one byte.
    auto search = [&t, &tables](std::uint32_t key) {
        const std::uint32_t mix = MixKey(key);
        Search s{false, false, mix >> REMAINDER_BITS, TAG_PRESENT | (mix & (TAG_DISTANCE_STEP - 1)), 0};
        while ((s.word = t.slotWord[s.slot]) != 0 && (s.word & 0xFFFF) != s.tag) {
            if (s.tag >= LAST_DISTANCE_TAG) [[unlikely]] {
                const OverflowPlace place = FindInOverflow(tables, key);
                return Search{place.found, true, place.index, 0, place.code << 16};
            }
            s.slot = (s.slot + 1) & (HASH_SLOTS - 1);
            s.tag += TAG_DISTANCE_STEP;
        }
        s.found = s.word != 0;
        return s;
    };
    auto fileAt = [&t, &tables](const Search& s, std::uint32_t key) {
        return [&t, &tables, s, key](std::uint16_t code) {
            if (s.inOverflow) [[unlikely]]
                FileInOverflow(tables, s.slot, key, code);
            else
                t.slotWord[s.slot] = (std::uint32_t{code} << 16) | s.tag;
        };
    };

    const UCHAR* const end = in + length;
    const UCHAR* q = in + 1;    // the next byte to take
    std::uint32_t ent = in[0];  // the code of the string so far
    if (q != end) {
        // At the top a string starts with byte `ent` = q[-1]; `pair` is
        // (q[-1], q[0]) and `pairCode` its code, 0 if it has none.
        std::uint32_t pair = LoadLE16(in);
        std::uint32_t pairCode = t.pairCode[pair];
        for (;;) {
            if (pairCode == 0) {
                if (!endString(ent, [&](std::uint16_t code) { t.pairCode[pair] = code; }))
                    return overflow;
                ent = *q++;
                if (q == end)
                    break;
                pair = LoadLE16(q - 1);
                pairCode = t.pairCode[pair];
                continue;
            }
            std::uint32_t node = PAIR_NODE + pair;
            ent = pairCode;
            ++q;
            // The pair that starts at each byte is looked up with it: when
            // the string ends there, the next string's first lookup is done.
            while (q != end) {
                pair = q + 1 != end ? LoadLE16(q) : *q;
                pairCode = t.pairCode[pair];
                const std::uint32_t key = (node << 8) | *q;
                const Search s = search(key);
                ++q;
                if (!s.found) {
                    if (!endString(ent, fileAt(s, key)))
                        return overflow;
                    ent = q[-1];
                    break;
                }
                node = s.Node();
                ent = s.Code();
            }
            if (q == end)
                break;
        }
    }
    if (!writer.Put(ent) || !writer.FillGroup(END_CODE))
        return overflow;
    return writer.Finish();
}

// ------------------------------------------------------------------ expand

// The eight codes of one group of width W; `p` has W + 2 readable bytes.
template <unsigned W>
inline void UnpackGroup(const UCHAR* p, std::uint32_t* codes)
{
    for (unsigned i = 0; i < GROUP_CODES; ++i)
        codes[i] = (BCL_Load32(p + i * W / 8) >> (i * W % 8)) & ((1u << W) - 1);
}

void Unpack(const UCHAR* p, unsigned width, std::uint32_t* codes)
{
    switch (width) {
    case 9: UnpackGroup<9>(p, codes); break;
    case 10: UnpackGroup<10>(p, codes); break;
    case 11: UnpackGroup<11>(p, codes); break;
    case 12: UnpackGroup<12>(p, codes); break;
    case 13: UnpackGroup<13>(p, codes); break;
    case 14: UnpackGroup<14>(p, codes); break;
    case 15: UnpackGroup<15>(p, codes); break;
    default: UnpackGroup<16>(p, codes); break;
    }
}

// Copies `length` bytes that lie before `to`, in 16-byte blocks: up to 15
// bytes past the end of both ranges are touched, so the caller leaves that
// much room. A block is loaded whole before it is stored, which keeps the
// copy right when the ranges are closer than a block.
inline void CopyEarlier(UCHAR* to, const UCHAR* from, std::uint32_t length)
{
    UCHAR block[16];
    for (;;) {
        std::memcpy(block, from, sizeof block);
        std::memcpy(to, block, sizeof block);
        if (length <= sizeof block)
            return;
        length -= sizeof block;
        to += sizeof block;
        from += sizeof block;
    }
}

// Room the block copy needs past a string.
constexpr std::uint32_t COPY_SLACK = 16;

enum class Outcome { Continue, End, Fail };

// Expansion state: the target and the last string put into it.
class Expander {
public:
    Expander(UCHAR* target, ULONG capacity, ExpandEntry* entry)
        : target(target), capacity(capacity), entry(entry) {}

    ULONG Run(const UCHAR* in, ULONG length);

private:
    Outcome PutCode(std::uint32_t code);
    bool PutString(std::uint32_t from, std::uint32_t length);
    bool PutRepeat();

    UCHAR* target;
    ULONG capacity;
    ExpandEntry* entry;
    ULONG written = 0;
    std::uint32_t lastOffset = 0;  // where the previous code's string starts
    std::uint32_t lastLength = 0;
    std::uint32_t nextCode = FIRST_FREE;
    std::uint32_t highest = FIRST_HIGHEST;
    unsigned width = FIRST_WIDTH;
};

// Puts `length` bytes found at `from` in the target; false when they do not
// all fit (those that do are put).
inline bool Expander::PutString(std::uint32_t from, std::uint32_t length)
{
    const ULONG room = capacity - written;
    if (room >= length + COPY_SLACK) {
        CopyEarlier(target + written, target + from, length);
        return true;
    }
    const bool fits = length <= room;
    std::memmove(target + written, target + from, fits ? length : room);
    return fits;
}

// The code about to be added: the previous string and its first byte.
inline bool Expander::PutRepeat()
{
    if (!PutString(lastOffset, lastLength) || capacity - written == lastLength)
        return false;
    target[written + lastLength] = target[lastOffset];
    return true;
}

inline Outcome Expander::PutCode(std::uint32_t code)
{
    std::uint32_t length;
    if (code < nextCode && (length = entry[code].length) != 0) {
        if (!PutString(entry[code].offset, length))
            return Outcome::Fail;
    } else if (code == nextCode && nextCode < CODE_LIMIT) {
        length = lastLength + 1;
        if (!PutRepeat())
            return Outcome::Fail;
    } else if (code < END_CODE) {
        // A byte not seen before in this stream: later uses copy it.
        if (written == capacity)
            return Outcome::Fail;
        target[written] = static_cast<UCHAR>(code);
        entry[code] = {written, 1};
        length = 1;
    } else {
        return code == END_CODE ? Outcome::End : Outcome::Fail;
    }

    if (nextCode < CODE_LIMIT) {
        entry[nextCode] = {lastOffset, lastLength + 1};
        ++nextCode;
    }
    lastOffset = written;
    lastLength = length;
    written += length;
    return Outcome::Continue;
}

ULONG Expander::Run(const UCHAR* in, ULONG length)
{
    for (unsigned code = 0; code < FIRST_FREE; ++code)
        entry[code].length = 0;

    const UCHAR* const end = in + length;
    std::uint32_t codes[GROUP_CODES];
    unsigned index = 0;
    bool first = true;
    for (;;) {
        // A group is decoded only when at least one byte follows it. A
        // sound stream ends on code 256 or with its final zero byte alone;
        // anything else left over is a stream cut short.
        const ULONG left = static_cast<ULONG>(end - in);
        if (left <= width)
            return left == 1 && *in == 0 && !first ? written : 0;
        if (left >= width + 2) {
            Unpack(in, width, codes);
        } else {
            UCHAR last[18] = {};
            std::memcpy(last, in, left);
            Unpack(last, width, codes);
        }
        in += width;
        index = 0;

        if (first) {
            first = false;
            if (codes[0] >= END_CODE || capacity == 0)
                return 0;
            target[0] = static_cast<UCHAR>(codes[0]);
            entry[codes[0]] = {0, 1};
            lastLength = written = 1;
            index = 1;
        }

        for (; index < GROUP_CODES; ++index) {
            const Outcome outcome = PutCode(codes[index]);
            if (outcome != Outcome::Continue)
                return outcome == Outcome::End ? written : 0;
            if (nextCode > highest) {
                // The rest of the group is filler: the next code opens a
                // group of the new width.
                ++width;
                highest = 2 * highest + 1;
                break;
            }
        }
    }
}

} // namespace

ULONG LzwCompress(const void* source, ULONG sourceLength, void* target, ULONG capacity, LzwWorkArea& area)
{
    if (sourceLength == 0 || capacity < SMALLEST_FITTING_CAPACITY)
        return capacity + 1;
    return Compress(static_cast<const UCHAR*>(source), sourceLength, static_cast<UCHAR*>(target),
                    capacity, area.tables());
}

ULONG LzwExpand(const void* source, ULONG sourceLength, void* target, ULONG capacity, LzwWorkArea& area)
{
    Expander expander(static_cast<UCHAR*>(target), capacity, area.tables().expand.entry);
    return expander.Run(static_cast<const UCHAR*>(source), sourceLength);
}
