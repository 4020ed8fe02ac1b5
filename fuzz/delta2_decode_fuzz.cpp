// DeltaDecoder::DecodeChunk2 (delta stream 2) on arbitrary input: never a
// read or write outside the buffers (ASan), no undefined behaviour (UBSan),
// no base read outside the base, a status that agrees with what it made,
// and a sound run that is the base's bytes. The first 5 bytes choose the
// base's size (up to 64 KiB), the chunk's plain length (up to 64 KiB, 0
// included) and the pieces it is taken in (a run in pieces of 1 to 4096
// bytes, last to first; a coded chunk whole); the rest is split in two at
// its middle: two chunks of one file, the second decoded only after a sound
// first, by the same decoder (each starts afresh, whatever the first left).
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

unsigned char PatternAt(std::uint64_t offset)
{
    return static_cast<unsigned char>(offset * 7 + (offset >> 8));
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
            bytes[i] = PatternAt(offset + i);
        return true;
    }

private:
    std::uint32_t size;
};

// Decodes into buffers of exactly their sizes, so that ASan sees a write past them.
DeltaStatus DecodeInto(DeltaDecoder& decoder, const unsigned char* stored, std::size_t length, std::uint32_t plain,
                       std::uint32_t piece, DeltaBase& base)
{
    std::vector<unsigned char> in(stored, stored + length);
    const bool run = length > 0 && stored[0] == 1;
    if (!run || plain == 0)
        piece = plain ? plain : 1;
    DeltaStatus status = DELTA_OK;
    for (std::uint32_t end = plain; end > 0 && status == DELTA_OK;) {
        const std::uint32_t n = end < piece ? end : piece;
        std::unique_ptr<unsigned char[]> out(new unsigned char[n]);
        status = decoder.DecodeChunk2(in.data(), std::uint32_t(in.size()), plain, end - n, out.get(), n, base);
        if (status == DELTA_OK && run) {
            std::uint64_t offset = 0;
            for (int i = 8; i-- > 0;)
                offset = (offset << 8) | stored[1 + i];
            for (std::uint32_t i = 0; i < n; ++i)
                Check(out[i] == PatternAt(offset + end - n + i));
        }
        end -= n;
    }
    if (plain == 0) {
        unsigned char none[1];
        status = decoder.DecodeChunk2(in.data(), std::uint32_t(in.size()), 0, 0, none, 0, base);
    }
    Check(status == DELTA_OK || status == DELTA_BAD_STREAM);
    Check(status != DELTA_OK || plain > 0);
    return status;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    static std::unique_ptr<DeltaDecoder> decoder = DeltaDecoder::TryCreate();
    Check(decoder != nullptr);
    const std::uint32_t baseSize = std::uint32_t(data[0] | data[1] << 8);
    const std::uint32_t plain = std::uint32_t(data[2] | data[3] << 8);
    const std::uint32_t piece = 1 + std::uint32_t(data[4]) * 16;
    PatternBase base(baseSize);
    const std::uint8_t* stream = data + 5;
    const std::size_t length = size - 5;
    decoder->Begin(baseSize);
    if (DecodeInto(*decoder, stream, length / 2, plain, piece, base) == DELTA_OK)
        DecodeInto(*decoder, stream + length / 2, length - length / 2, plain ^ 0x155, piece, base);
    return 0;
}
