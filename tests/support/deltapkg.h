// A delta entry laid out by hand, of either delta stream (METHOD_DELTA, as
// older packages carry it, or METHOD_DELTA2): its record with the result's
// CRC-32, its base chunk (naming `baseName` when it is given), and the
// encoder's chunks.
#ifndef TEST_DELTAPKG_H
#define TEST_DELTAPKG_H

#include <string>
#include <vector>

#include "crc32.h"
#include "deltaenc.h"
#include "patchfmt.h"
#include "pkgimage.h"

inline PackageImage& AddDeltaEntry(PackageImage& image, const std::string& name, const std::vector<std::uint8_t>& base,
                                   const std::vector<std::uint8_t>& target, std::uint8_t method,
                                   const std::string& baseName = "")
{
    std::vector<DeltaChunk> chunks;
    const bool encoded = method == METHOD_DELTA
                             ? DeltaEncode(base.data(), base.size(), target.data(), target.size(), chunks)
                             : DeltaEncode2(base.data(), base.size(), target.data(), target.size(), chunks);
    if (!encoded)
        chunks.clear();
    const std::size_t record = image.bytes.size();
    image.Record(name).RecordCrc(record, Crc32Update(target.data(), static_cast<ULONG>(target.size()), 0));
    DeltaBaseInfo info;
    info.size = base.size();
    info.crc = Crc32Update(base.data(), static_cast<ULONG>(base.size()), 0);
    std::vector<std::uint8_t> baseBytes(DELTA_BASE_NAMED_MAX);
    baseBytes.resize(EncodeDeltaBaseChunk(info, baseName, baseBytes.data()));
    image.Chunk(baseBytes, METHOD_DELTA_BASE, 0, chunks.empty());
    for (std::size_t i = 0; i < chunks.size(); ++i)
        image.Chunk(chunks[i].stored, method, chunks[i].plainLength, i + 1 == chunks.size());
    return image;
}

#endif
