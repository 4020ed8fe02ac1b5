// Test data for the codec: inputs of several characters and a packer that
// lays out any list of codes as a stream, independent of the codec.
#ifndef TEST_LZW_DATA_H
#define TEST_LZW_DATA_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

enum class Kind { Random, FewValues, Runs, Text, Zeros };

inline const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::Random: return "random";
    case Kind::FewValues: return "few values";
    case Kind::Runs: return "runs";
    case Kind::Text: return "text";
    case Kind::Zeros: return "zeros";
    }
    return "?";
}

constexpr Kind ALL_KINDS[] = {Kind::Random, Kind::FewValues, Kind::Runs, Kind::Text, Kind::Zeros};

inline Bytes MakeData(Kind kind, std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes data;
    data.reserve(size);
    static const char* const words[] = {"the ", "patch ", "file ", "of ", "Quillon ", "update ",
                                        "folder\r\n", "and ", "version ", "a ", "chunk, "};
    while (data.size() < size) {
        switch (kind) {
        case Kind::Random: data.push_back(static_cast<std::uint8_t>(random())); break;
        case Kind::FewValues: data.push_back(static_cast<std::uint8_t>('A' + random() % 5)); break;
        case Kind::Runs: data.insert(data.end(), 1 + random() % 40, static_cast<std::uint8_t>(random() % 4)); break;
        case Kind::Text: {
            const std::string word = words[random() % std::size(words)];
            data.insert(data.end(), word.begin(), word.end());
            break;
        }
        case Kind::Zeros: data.push_back(0); break;
        }
    }
    data.resize(size);
    return data;
}

// `size` bytes drawn from `values` distinct byte values.
inline Bytes FewDistinct(std::size_t size, unsigned values, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes data(size);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random() % values);
    return data;
}

// Lays out `codes` as a stream: groups of eight, the width growing where an
// expander adds its entries (one per code after the first, up to code
// 61439), the last group filled with code 256 and the final zero byte.
inline Bytes PackCodes(const std::vector<unsigned>& codes)
{
    Bytes out;
    unsigned width = 9, highest = 511, next = 259, inGroup = 0;
    std::size_t groupStart = 0;
    auto put = [&](unsigned code) {
        if (inGroup == 0) {
            groupStart = out.size();
            out.resize(out.size() + width, 0);
        }
        for (unsigned b = 0; b < width; ++b)
            if (code & (1u << b)) {
                const std::size_t bit = inGroup * width + b;
                out[groupStart + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
            }
        inGroup = (inGroup + 1) % 8;
    };
    for (std::size_t i = 0; i < codes.size(); ++i) {
        put(codes[i]);
        if (i > 0 && next < 61440 && ++next > highest) {
            ++width;
            highest = 2 * highest + 1;
            inGroup = 0;
        }
    }
    while (inGroup != 0)
        put(256);
    out.push_back(0);
    return out;
}

#endif
