// Writing an executable file front to back, with the header checksum summed
// over the bytes on the way, so that no byte has to be read twice.
#ifndef BCLPEOUT_H
#define BCLPEOUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "bclbytes.h"

// The checksum of an executable's header: the 16-bit little-endian words of
// the file summed with the carries folded back in, plus the file's length.
// The checksum field itself counts as zero: pass it as zeros.
class BCL_PeChecksum {
public:
    // Adds the next bytes of the file; any split of the file works.
    void Add(const unsigned char* bytes, std::size_t count);
    std::uint32_t Value() const;

private:
    std::uint64_t sum = 0;
    std::uint64_t length = 0;
};

class BCL_ImageWriter {
public:
    // Writes to `out` (borrowed) from its current position, which counts
    // as offset 0.
    explicit BCL_ImageWriter(std::FILE* out);

    // Each returns 0 once a write has failed; the writer stays failed.
    INT Write(const void* bytes, std::size_t count);
    INT Zeros(std::uint64_t count);
    // Copies [offset, offset + count) of `source`.
    INT Copy(BCL_ByteSource& source, std::uint64_t offset, std::uint64_t count);

    std::uint64_t QueryPosition() const { return position; }
    std::uint32_t QueryChecksum() const { return checksum.Value(); }
    INT IsFailed() const { return failed; }
    // 1 when the failure was a read of a Copy's source, not a write.
    INT IsReadFailure() const { return readFailed; }

private:
    std::FILE* out;
    std::uint64_t position = 0;
    BCL_PeChecksum checksum;
    INT failed = 0;
    INT readFailed = 0;
};

#endif
