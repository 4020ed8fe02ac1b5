// DeltaDecoder on arbitrary input: never a read or write outside the
// buffers (ASan), no undefined behaviour (UBSan), no base read outside the
// base, and a status that agrees with what it made. The first 4 bytes
// choose the base's size (up to 64 KiB) and the first chunk's plain length
// (up to 4 KiB, 0 included); the rest is split in two at its middle: two
// chunks of one file, the second decoded only after a sound first, by the
// same decoder (each starts afresh, whatever the first left in it).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "delta.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// A base of a fixed pattern that traps on a read the decoder should not make.
class PatternBase : public DeltaBase {
public:
    explicit PatternBase(std::uint32_t size) : size(size) {}
    bool Read(std::uint64_t offset, void* into, std::uint32_t length) override
    {
        Check(offset <= size && length <= size - offset);
        auto* bytes = static_cast<unsigned char*>(into);
        for (std::uint32_t i = 0; i < length; ++i)
            bytes[i] = static_cast<unsigned char>((offset + i) * 7 + ((offset + i) >> 8));
        return true;
    }

private:
    std::uint32_t size;
};

// Decodes into a buffer of exactly `plain` bytes, so that ASan sees a write past it.
DeltaStatus DecodeInto(DeltaDecoder& decoder, const unsigned char* stored, std::size_t length, std::uint32_t plain,
                       DeltaBase& base)
{
    std::vector<unsigned char> in(stored, stored + length);  // exactly its size, for the same reason
    std::unique_ptr<unsigned char[]> out(new unsigned char[plain ? plain : 1]);
    const DeltaStatus status = decoder.DecodeChunk(in.data(), std::uint32_t(in.size()), out.get(), plain, base);
    Check(status == DELTA_OK || status == DELTA_BAD_STREAM);
    Check(status != DELTA_OK || plain > 0);
    return status;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    static std::unique_ptr<DeltaDecoder> decoder = DeltaDecoder::TryCreate();
    Check(decoder != nullptr);
    const std::uint32_t baseSize = std::uint32_t(data[0] | data[1] << 8);
    const std::uint32_t plain = std::uint32_t(data[2] | (data[3] & 0x0F) << 8);
    PatternBase base(baseSize);
    const std::uint8_t* stream = data + 4;
    const std::size_t length = size - 4;
    decoder->Begin(baseSize);
    if (DecodeInto(*decoder, stream, length / 2, plain, base) == DELTA_OK)
        DecodeInto(*decoder, stream + length / 2, length - length / 2, plain ^ 0x155, base);
    return 0;
}
