// Lays out package bytes by hand, field by field, so that tests can make
// sound and damaged packages without the writer.
#ifndef TEST_PKGIMAGE_H
#define TEST_PKGIMAGE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "crc32.h"

class PackageImage {
public:
    using Bytes = std::vector<std::uint8_t>;

    // A cleared 2556-byte header with the given size word.
    explicit PackageImage(std::uint32_t sizeWord = 2556) : bytes(2556, 0) { Put32(0, sizeWord); }

    PackageImage& Checksum(unsigned slot, std::uint32_t value) { return Put32(12 + 4 * slot, value); }
    PackageImage& TargetName(const std::string& s) { return PutText(268, s); }
    PackageImage& SecondName(const std::string& s) { return PutText(1292, s); }
    PackageImage& Description(const std::string& s) { return PutText(2316, s); }

    // An entry record: length word 37 + n unless given, zero dates.
    PackageImage& Record(const std::string& name, std::uint32_t attributes = 0x10,
                         std::int64_t lengthWord = -1)
    {
        std::uint32_t length = lengthWord < 0 ? static_cast<std::uint32_t>(37 + name.size())
                                              : static_cast<std::uint32_t>(lengthWord);
        Append32(length);
        Append32(0);
        Append32(attributes);
        for (int i = 0; i < 24; ++i)
            bytes.push_back(0);
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.push_back(0);
        return *this;
    }

    // A chunk header followed by `data` as stored.
    PackageImage& Chunk(const Bytes& data, std::uint8_t method, std::uint32_t plainLength,
                        bool last)
    {
        bytes.push_back(last ? 1 : 0);
        bytes.push_back(method);
        Append32(static_cast<std::uint32_t>(data.size()));
        Append32(plainLength);
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }

    // A whole entry stored uncompressed in one last chunk.
    PackageImage& StoredFile(const std::string& name, const std::string& content)
    {
        Record(name);
        return Chunk(Bytes(content.begin(), content.end()), 0,
                     static_cast<std::uint32_t>(content.size()), true);
    }

    PackageImage& Raw(const Bytes& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }

    PackageImage& Put32(std::size_t offset, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.at(offset + i) = static_cast<std::uint8_t>(v >> (8 * i));
        return *this;
    }

    Bytes Cut(std::size_t length) const { return Bytes(bytes.begin(), bytes.begin() + length); }

    // Records the package's length and CRC-32 in its header, as the writer
    // does once the package is complete: call it last.
    PackageImage& Seal()
    {
        Put32(8, static_cast<std::uint32_t>(bytes.size()));
        Put32(4, 0);
        return Put32(4, Crc32Update(bytes.data(), static_cast<ULONG>(bytes.size()), 0));
    }

    // The CRC-32 word of the record that starts at `offset`.
    PackageImage& RecordCrc(std::size_t offset, std::uint32_t crc) { return Put32(offset + 4, crc); }

    Bytes bytes;

private:
    PackageImage& PutText(std::size_t offset, const std::string& s)
    {
        std::memcpy(&bytes.at(offset), s.c_str(), s.size() + 1);
        return *this;
    }
    void Append32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
};

#endif
