// Random access to stored bytes, for the readers of stored formats: every
// read names its offset and length, and is refused unless all of it lies
// inside what is stored.
#ifndef BCLBYTES_H
#define BCLBYTES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "bcltypes.h"

class BCL_ByteSource {
public:
    virtual ~BCL_ByteSource() = default;
    virtual std::uint64_t QuerySize() const = 0;
    // Copies exactly `count` bytes from `offset`: 0 when any of them lies
    // beyond the end, or when they cannot be read.
    virtual INT ReadAt(std::uint64_t offset, void* destination, std::size_t count) = 0;

protected:
    // 1 when [offset, offset + count) lies inside the size, without overflow.
    static INT Inside(std::uint64_t offset, std::uint64_t count, std::uint64_t size)
    {
        return count <= size && offset <= size - count;
    }
};

// Bytes in memory, borrowed.
class BCL_MemoryBytes : public BCL_ByteSource {
public:
    BCL_MemoryBytes(const void* data, std::size_t size);
    std::uint64_t QuerySize() const override { return size; }
    INT ReadAt(std::uint64_t offset, void* destination, std::size_t count) override;

private:
    const unsigned char* data;
    std::uint64_t size;
};

// The bytes of an open binary input stream (borrowed; its position moves),
// as long as its file was when this object was made.
class BCL_StreamBytes : public BCL_ByteSource {
public:
    // IsValid gives 0 when the size of the stream's file cannot be told.
    explicit BCL_StreamBytes(std::FILE* stream);
    INT IsValid() const { return valid; }
    std::uint64_t QuerySize() const override { return size; }
    INT ReadAt(std::uint64_t offset, void* destination, std::size_t count) override;

private:
    std::FILE* stream;
    std::uint64_t size = 0;
    INT valid = 0;
};

#endif
