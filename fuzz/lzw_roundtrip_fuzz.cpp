// LzwExpand(LzwCompress(x)) == x on arbitrary x, and the compressor's
// capacity rule on targets of exactly their size, so that a byte stored
// past the end shows up in ASan. The first byte chooses how far below or
// above the needed room the small target is; the rest is x.
#include <cstdint>
#include <cstring>
#include <memory>

#include "lzw.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

std::unique_ptr<UCHAR[]> Buffer(ULONG size)
{
    return std::unique_ptr<UCHAR[]>(new UCHAR[size ? size : 1]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > 0x40000)
        return 0;
    static LzwWorkArea area;  // one for every input, as the package writer has
    const int offset = static_cast<int>(data[0] % 48) - 24;
    const ULONG n = static_cast<ULONG>(size - 1);
    auto input = Buffer(n);
    std::memcpy(input.get(), data + 1, n);

    // With room to spare the stream always fits.
    const ULONG roomy = 2 * n + 64;
    auto stream = Buffer(roomy);
    const ULONG length = LzwCompress(input.get(), n, stream.get(), roomy, area);
    Check(length <= roomy && length >= 10);

    auto back = Buffer(n);
    Check(LzwExpand(stream.get(), length, back.get(), n, area) == n);
    Check(std::memcmp(back.get(), input.get(), n) == 0);
    if (n > 1) {
        auto shortTarget = Buffer(n - 1);
        Check(LzwExpand(stream.get(), length, shortTarget.get(), n - 1, area) == 0);
    }

    // Near the needed room: the same stream, or "does not fit".
    const long wanted = static_cast<long>(length) + offset;
    const ULONG capacity = wanted < 0 ? 0 : static_cast<ULONG>(wanted);
    auto tight = Buffer(capacity);
    const ULONG result = LzwCompress(input.get(), n, tight.get(), capacity, area);
    if (result <= capacity)
        Check(result == length && length + 9 <= capacity && std::memcmp(tight.get(), stream.get(), length) == 0);
    else
        Check(result == capacity + 1 && capacity < length + 16);
    return 0;
}
