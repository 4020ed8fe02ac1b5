// LzrDecoder on arbitrary input: never a read or write outside the buffers
// (ASan), no undefined behaviour (UBSan), and a status that agrees with
// what it made. The first 2 bytes choose the chunks' plain length (up to
// 4 KiB); the rest is split in three: chunks of one segment in turn, with
// and without an output buffer, by one decoder (each later one only after
// a sound one before), then Finish.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "lzr.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    static std::unique_ptr<LzrDecoder> decoder = LzrDecoder::TryCreate();
    Check(decoder != nullptr);
    const std::uint32_t plain = std::uint32_t(data[0] | (data[1] & 0x0F) << 8);
    const std::uint8_t* stream = data + 2;
    const std::size_t length = size - 2;
    const std::size_t cut[4] = {0, length / 3, 2 * length / 3, length};
    for (int i = 0; i < 3; ++i) {
        // Exactly their sizes, so that ASan sees a read or write past them.
        std::vector<unsigned char> in(stream + cut[i], stream + cut[i + 1]);
        std::unique_ptr<unsigned char[]> out(new unsigned char[plain ? plain : 1]);
        const LzrStatus status =
            decoder->DecodeChunk(in.data(), std::uint32_t(in.size()), plain, i == 1 ? nullptr : out.get());
        Check(status == LZR_OK || status == LZR_BAD_STREAM);
        Check(status != LZR_OK || plain > 0);
        if (status != LZR_OK) {
            Check(decoder->ChunksLeft() == 0);
            return 0;
        }
    }
    if (decoder->ChunksLeft() == 0)
        Check(decoder->Finish() != nullptr);
    return 0;
}
