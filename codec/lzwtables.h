// The layout of LzwWorkArea::Tables, shared by the codec (lzw.cpp, which
// says what the tables mean) and the area's allocation (lzwarea.cpp).
// Nothing else uses it.
#ifndef LZWTABLES_H
#define LZWTABLES_H

#include <cstdint>

#include "lzw.h"

namespace lzwtables {

constexpr unsigned CODE_LIMIT = 61440;
constexpr unsigned HASH_BITS = 17;
constexpr std::uint32_t HASH_SLOTS = 1u << HASH_BITS;
constexpr std::uint32_t OVERFLOW_SLOTS = 0x10000;  // more than all codes

// The compressor's dictionary, cleared at the start of each compression.
struct CompressTables {
    std::uint16_t pairCode[0x10000];  // indexed by first | second << 8; 0 = none
    std::uint32_t slotWord[HASH_SLOTS];
};

// Keys whose search runs past the last distance, stored whole. It is
// cleared only before a compression that follows one that used it.
struct OverflowTable {
    std::uint32_t key[OVERFLOW_SLOTS];  // key | KEY_STORED; 0 = empty
    std::uint16_t code[OVERFLOW_SLOTS];
    bool used = true;  // in a new area the keys are whatever the heap held
};

// Where in the target each code's string was last written and how long it
// is (length 0: not usable yet).
struct ExpandEntry {
    std::uint32_t offset;
    std::uint32_t length;
};

struct ExpandTables {
    ExpandEntry entry[CODE_LIMIT];
};

} // namespace lzwtables

// A compression and an expansion never run in one area at the same time,
// so they share its memory. The overflow table stays apart: an expansion
// would leave it to be cleared again.
struct LzwWorkArea::Tables {
    union {
        lzwtables::CompressTables compress;
        lzwtables::ExpandTables expand;
    };
    lzwtables::OverflowTable overflow;
};

#endif
