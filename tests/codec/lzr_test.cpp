#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "crc32.h"
#include "lzr.h"
#include "lzrenc.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes RandomBytes(std::size_t n, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

Bytes Text(std::size_t n)
{
    static const char* words[] = {"update ", "package ", "chunk ", "the ", "file ", "segment ", "window ", "of "};
    std::mt19937 random(3);
    std::string text;
    while (text.size() < n)
        text += words[random() % 8];
    return Bytes(text.begin(), text.begin() + std::ptrdiff_t(n));
}

// Machine code of a sort: calls (E8) of a few targets from many places,
// between runs of other bytes.
Bytes CodeLike(std::size_t n, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes code(n);
    for (std::size_t at = 0; at + 5 <= n;) {
        for (unsigned i = random() % 6; i > 0 && at + 5 <= n; --i)
            code[at++] = static_cast<unsigned char>(0x40 + random() % 8);
        const std::uint32_t target = 0x1000 + (random() % 16) * 0x400;
        const std::uint32_t rel = target - std::uint32_t(at + 5);
        code[at] = 0xE8;
        std::memcpy(&code[at + 1], &rel, 4);
        at += 5;
    }
    return code;
}

// A real executable: the first 600 KB of a Windows DLL of Wine's (which the
// build needs anyway), the same file on both builds.
Bytes RealPe()
{
    std::ifstream in("/usr/lib/i386-linux-gnu/wine/i386-windows/kernel32.dll", std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(bytes.size(), 600000u);
    bytes.resize(600000);
    return bytes;
}

std::vector<LzrPiece> Encode(const Bytes& data, bool branch = true, unsigned threads = 1)
{
    LzrOptions options;
    options.branchTransform = branch;
    options.threads = threads;
    std::vector<LzrPiece> pieces;
    EXPECT_TRUE(LzrEncode(data.data(), data.size(), options, pieces));
    return pieces;
}

// Decodes every piece in order with one decoder, into `out`; false at the first that does not decode.
bool Decode(const std::vector<LzrPiece>& pieces, const Bytes& data, Bytes& out)
{
    std::unique_ptr<LzrDecoder> decoder = LzrDecoder::TryCreate();
    EXPECT_TRUE(decoder);
    out.clear();
    for (const LzrPiece& piece : pieces) {
        const std::size_t at = out.size();
        out.resize(at + piece.plainLength);
        if (piece.raw) {
            std::memcpy(out.data() + at, data.data() + at, piece.plainLength);
            continue;
        }
        if (decoder->DecodeChunk(piece.stored.data(), std::uint32_t(piece.stored.size()), piece.plainLength,
                                 out.data() + at) != LZR_OK)
            return false;
    }
    return true;
}

std::size_t Stored(const std::vector<LzrPiece>& pieces)
{
    std::size_t n = 0;
    for (const LzrPiece& piece : pieces)
        n += piece.raw ? piece.plainLength : piece.stored.size();
    return n;
}

struct RoundTrip {
    std::string name;
    Bytes data;
    double mostRatio; // stored / plain the encoder must reach (with the branch transform)
};

std::vector<RoundTrip> RoundTrips()
{
    const std::uint32_t C = LZR_CHUNK_MAX;
    Bytes runs(3 * C + 17, 'a');
    for (std::size_t i = 0; i < runs.size(); i += 1000)
        runs[i] = 'b';
    return {
        {"empty", {}, 0},
        {"one byte", {0x42}, 1000},
        {"runs", runs, 0.01},
        {"random", RandomBytes(2 * C + 5, 1), 1.0},
        {"text", Text(300000), 0.2},
        {"code", CodeLike(5 * C, 2), 0.32},
        {"a chunk less one", Text(C - 1), 0.2},
        {"one chunk", Text(C), 0.2},
        {"a chunk and one", Text(C + 1), 0.2},
        {"a segment", CodeLike(LZR_WINDOW, 4), 0.32},
        {"a segment and one", CodeLike(LZR_WINDOW + 1, 5), 0.32},
        {"segments and a half", CodeLike(2 * LZR_WINDOW + LZR_WINDOW / 2, 6), 0.32},
        {"a real executable", RealPe(), 0.5},
    };
}

TEST(LzrRoundTrip, EveryCaseDecodesToItsBytes)
{
    for (const RoundTrip& c : RoundTrips()) {
        SCOPED_TRACE(c.name);
        for (bool branch : {true, false}) {
            const std::vector<LzrPiece> pieces = Encode(c.data, branch);
            std::size_t plain = 0;
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                EXPECT_GT(pieces[i].plainLength, 0u);
                // Every chunk but the last is whole, as the package's chunks are.
                EXPECT_EQ(pieces[i].plainLength, i + 1 < pieces.size() ? LZR_CHUNK_MAX : c.data.size() - plain);
                EXPECT_LT(pieces[i].stored.size(), std::size_t(LZR_CHUNK_MAX));
                plain += pieces[i].plainLength;
            }
            EXPECT_EQ(plain, c.data.size());
            if (branch) {
                EXPECT_LE(double(Stored(pieces)), c.mostRatio * double(c.data.size()) + 8);
            }
            Bytes out;
            ASSERT_TRUE(Decode(pieces, c.data, out));
            EXPECT_TRUE(out == c.data);
        }
    }
}

// The branch transform pays on code: its calls of a few targets become one
// byte string each.
TEST(LzrRoundTrip, TheBranchTransformShrinksCode)
{
    const Bytes code = CodeLike(4 * LZR_CHUNK_MAX, 7);
    EXPECT_LT(double(Stored(Encode(code, true))), 0.8 * double(Stored(Encode(code, false))));
}

// The bytes depend on nothing but the input: not on the threads, not on
// the build (the pinned CRC-32 is the same on the host and under Wine).
TEST(LzrRoundTrip, TheStreamIsTheSameOnEveryBuild)
{
    Bytes data = CodeLike(2 * LZR_WINDOW + 3 * LZR_CHUNK_MAX + 99, 8);
    const Bytes text = Text(200000);
    data.insert(data.begin() + 500000, text.begin(), text.end());
    Bytes all;
    for (unsigned threads : {1u, 3u}) {
        Bytes these;
        for (const LzrPiece& piece : Encode(data, true, threads)) {
            these.push_back(piece.raw);
            these.insert(these.end(), piece.stored.begin(), piece.stored.end());
        }
        if (threads == 1)
            all = these;
        else
            EXPECT_TRUE(these == all);
    }
    EXPECT_EQ(Crc32Update(all.data(), ULONG(all.size()), 0), 0xCC28BF42u) << all.size() << " bytes";
}

// Each segment decodes alone: a decoder that has decoded nothing, or the
// segments before in another order, decodes it to the same bytes.
TEST(LzrRoundTrip, EachSegmentDecodesAlone)
{
    const Bytes data = CodeLike(3 * LZR_WINDOW, 9);
    const std::vector<LzrPiece> pieces = Encode(data);
    ASSERT_EQ(pieces.size(), 3 * LZR_SEGMENT_CHUNKS);
    std::unique_ptr<LzrDecoder> decoder = LzrDecoder::TryCreate();
    for (std::size_t segment : {2u, 0u, 1u}) {
        SCOPED_TRACE(segment);
        Bytes window(LZR_WINDOW);
        for (std::size_t i = 0; i < LZR_SEGMENT_CHUNKS; ++i) {
            const LzrPiece& piece = pieces[segment * LZR_SEGMENT_CHUNKS + i];
            ASSERT_EQ(decoder->DecodeChunk(piece.stored.data(), std::uint32_t(piece.stored.size()), piece.plainLength,
                                           nullptr), LZR_OK);
        }
        ASSERT_EQ(decoder->ChunksLeft(), 0u);
        const unsigned char* plain = decoder->Finish();
        ASSERT_TRUE(plain);
        EXPECT_EQ(std::memcmp(plain, data.data() + segment * LZR_WINDOW, LZR_WINDOW), 0);
    }
}

// Damaged streams are bad streams, never a read or write outside the
// buffers (the fuzz target and the sanitizers watch that part).
TEST(LzrDamaged, EveryDamageIsFound)
{
    const Bytes data = Text(2 * LZR_CHUNK_MAX);
    const std::vector<LzrPiece> pieces = Encode(data);
    ASSERT_EQ(pieces.size(), 2u);
    const LzrPiece& first = pieces[0];
    const LzrPiece& second = pieces[1];
    struct Case {
        std::string what;
        Bytes stored;
        std::uint32_t plain;
    };
    std::vector<Case> cases;
    cases.push_back({"truncated", Bytes(first.stored.begin(), first.stored.end() - 3), first.plainLength});
    cases.push_back({"a byte more", first.stored, first.plainLength});
    cases.back().stored.push_back(0);
    for (std::size_t at : {std::size_t(1), std::size_t(7), first.stored.size() / 2, first.stored.size() - 1}) {
        cases.push_back({"flipped byte " + std::to_string(at), first.stored, first.plainLength});
        cases.back().stored[at] ^= 0x10;
    }
    cases.push_back({"one plain byte fewer", first.stored, first.plainLength - 1});
    cases.push_back({"one plain byte more", first.stored, first.plainLength + 1});
    cases.push_back({"plain length 0", first.stored, 0});
    cases.push_back({"over a chunk", first.stored, LZR_CHUNK_MAX + 1});
    cases.push_back({"empty", {}, first.plainLength});
    cases.push_back({"continues no segment", second.stored, second.plainLength});
    cases.push_back({"unknown first byte", first.stored, first.plainLength});
    cases.back().stored[0] |= 0x20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<LzrDecoder> decoder = LzrDecoder::TryCreate();
        Bytes out(LZR_CHUNK_MAX + 1);
        const LzrStatus status = decoder->DecodeChunk(c.stored.data(), std::uint32_t(c.stored.size()), c.plain,
                                                      out.data());
        // A flip may leave a stream that decodes: then to other bytes, which the entry's CRC-32 finds.
        if (status == LZR_OK)
            EXPECT_NE(std::memcmp(out.data(), data.data(), first.plainLength), 0);
        else
            EXPECT_EQ(decoder->ChunksLeft(), 0u);
        // After a bad chunk the segment's next chunk is bad too.
        if (status != LZR_OK) {
            EXPECT_EQ(decoder->DecodeChunk(second.stored.data(), std::uint32_t(second.stored.size()),
                                           second.plainLength, out.data()), LZR_BAD_STREAM);
        }
    }
    // A segment's chunk beyond its count.
    std::unique_ptr<LzrDecoder> decoder = LzrDecoder::TryCreate();
    Bytes out(LZR_CHUNK_MAX);
    ASSERT_EQ(decoder->DecodeChunk(first.stored.data(), std::uint32_t(first.stored.size()), first.plainLength,
                                   out.data()), LZR_OK);
    ASSERT_EQ(decoder->DecodeChunk(second.stored.data(), std::uint32_t(second.stored.size()), second.plainLength,
                                   out.data()), LZR_OK);
    EXPECT_EQ(decoder->DecodeChunk(second.stored.data(), std::uint32_t(second.stored.size()), second.plainLength,
                                   out.data()), LZR_BAD_STREAM);
}

} // namespace
