#include "bclpeout.h"

#include <memory>
#include <new>

void BCL_PeChecksum::Add(const unsigned char* bytes, std::size_t count)
{
    std::size_t i = 0;
    // A byte at an odd offset of the file is the high half of its word.
    if ((length & 1) && count > 0) {
        sum += std::uint64_t(bytes[0]) << 8;
        i = 1;
    }
    for (; i + 1 < count; i += 2)
        sum += bytes[i] | std::uint64_t(bytes[i + 1]) << 8;
    if (i < count)
        sum += bytes[i];
    length += count;
}

std::uint32_t BCL_PeChecksum::Value() const
{
    // Folding the carries once at the end gives what folding after every
    // word gives: both keep the sum modulo 0xFFFF, and neither reaches 0
    // from a sum that is not.
    std::uint64_t folded = sum;
    while (folded > 0xFFFF)
        folded = (folded & 0xFFFF) + (folded >> 16);
    return static_cast<std::uint32_t>(folded + length);
}

BCL_ImageWriter::BCL_ImageWriter(std::FILE* stream)
    : out(stream)
{
}

INT BCL_ImageWriter::Write(const void* bytes, std::size_t count)
{
    if (failed)
        return 0;
    if (count && std::fwrite(bytes, 1, count, out) != count) {
        failed = 1;
        return 0;
    }
    checksum.Add(static_cast<const unsigned char*>(bytes), count);
    position += count;
    return 1;
}

INT BCL_ImageWriter::Zeros(std::uint64_t count)
{
    static const unsigned char zeros[4096] = {};
    while (count > 0 && !failed) {
        const std::size_t n = count < sizeof zeros ? static_cast<std::size_t>(count) : sizeof zeros;
        Write(zeros, n);
        count -= n;
    }
    return !failed;
}

INT BCL_ImageWriter::Copy(BCL_ByteSource& source, std::uint64_t offset, std::uint64_t count)
{
    constexpr std::size_t BLOCK = 1 << 20;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[BLOCK]);
    if (!block)
        failed = 1;
    while (count > 0 && !failed) {
        const std::size_t n = count < BLOCK ? static_cast<std::size_t>(count) : BLOCK;
        if (!source.ReadAt(offset, block.get(), n)) {
            failed = readFailed = 1;
            break;
        }
        Write(block.get(), n);
        offset += n;
        count -= n;
    }
    return !failed;
}
