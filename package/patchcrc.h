// The CRC-32 a package records of itself, in its header's packageCrc word:
// the CRC-32 of every byte of the package in order, the four bytes of that
// word counted as zeros. The writer computes it as it finishes a package,
// the check as it reads one; both feed the bytes through this one rule.
#ifndef PATCHCRC_H
#define PATCHCRC_H

#include <cstddef>
#include <cstdint>

#include "bcltypes.h"

class PackageCrc {
public:
    // The next `count` bytes of the package, from the start on.
    void Add(const void* data, std::size_t count);
    std::uint32_t Value() const { return crc; }
    // How many bytes have been added.
    std::uint64_t Length() const { return length; }

private:
    std::uint64_t length = 0;
    ULONG crc = 0;
};

#endif
