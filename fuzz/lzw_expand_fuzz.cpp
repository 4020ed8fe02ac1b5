// LzwExpand on arbitrary input: never a read or write outside the buffers
// (ASan), no undefined behaviour (UBSan), and results that agree with each
// other. The first two bytes choose the target capacity; the rest is the
// stream, in a buffer of exactly its size.
#include <cstdint>
#include <cstring>
#include <memory>

#include "lzw.h"

namespace {

constexpr ULONG CHUNK = 0x20000;

// Expands into a fresh target of exactly `capacity` bytes. Every input is
// expanded in one area, as a reader expands all its chunks.
ULONG ExpandInto(const UCHAR* stream, ULONG length, ULONG capacity, std::unique_ptr<UCHAR[]>& target)
{
    static LzwWorkArea area;
    target.reset(new UCHAR[capacity ? capacity : 1]);
    return LzwExpand(stream, length, target.get(), capacity, area);
}

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > CHUNK)
        return 0;
    const ULONG small = data[0] | (data[1] << 8);
    const ULONG length = static_cast<ULONG>(size - 2);
    std::unique_ptr<UCHAR[]> stream(new UCHAR[length ? length : 1]);
    std::memcpy(stream.get(), data + 2, length);

    std::unique_ptr<UCHAR[]> full, exact, cut;
    const ULONG produced = ExpandInto(stream.get(), length, CHUNK, full);
    Check(produced <= CHUNK);

    // A small target holds what fitted of the same output.
    std::unique_ptr<UCHAR[]> part;
    const ULONG partial = ExpandInto(stream.get(), length, small, part);
    Check(partial <= small);
    if (produced != 0 && produced <= small)
        Check(partial == produced);
    if (produced != 0 && partial == 0)
        Check(std::memcmp(part.get(), full.get(), small) == 0);

    // Output that ends exactly at the capacity succeeds; one byte less fails.
    if (produced != 0) {
        Check(ExpandInto(stream.get(), length, produced, exact) == produced);
        Check(std::memcmp(exact.get(), full.get(), produced) == 0);
        Check(ExpandInto(stream.get(), length, produced - 1, cut) == 0);
    }
    return 0;
}
