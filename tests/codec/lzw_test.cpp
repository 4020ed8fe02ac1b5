#include <gtest/gtest.h>

#include <algorithm>

#include "lzw.h"
#include "lzw_data.h"
#include "lzw_reference.h"

namespace {

constexpr ULONG CHUNK = 0x20000;
constexpr std::uint8_t GUARD = 0xA5;
constexpr std::size_t GUARD_BYTES = 32;

ULONG Size(const Bytes& b)
{
    return static_cast<ULONG>(b.size());
}

// One area for every call of these tests, compressions and expansions
// mixed: nothing one call leaves in it may change the next.
LzwWorkArea& Area()
{
    static LzwWorkArea area;
    return area;
}

// Our compressor into a target of `capacity` followed by guard bytes.
struct Compressed {
    ULONG result;
    Bytes stream;      // the stream when it fits
    bool guardIntact;
};

Compressed Compress(const Bytes& in, ULONG capacity)
{
    Bytes target(capacity + GUARD_BYTES, GUARD);
    Compressed c;
    c.result = LzwCompress(in.data(), Size(in), target.data(), capacity, Area());
    c.guardIntact = std::all_of(target.begin() + capacity, target.end(), [](auto b) { return b == GUARD; });
    if (c.result <= capacity)
        c.stream.assign(target.begin(), target.begin() + c.result);
    return c;
}

struct ReferenceStream {
    reference::CompressResult result;
    Bytes stream;
};

ReferenceStream ReferenceCompress(const Bytes& in, ULONG capacity)
{
    Bytes target(capacity + GUARD_BYTES, 0);
    ReferenceStream r{reference::Compress(in, target.data(), capacity), {}};
    if (r.result.length <= capacity)
        r.stream.assign(target.begin(), target.begin() + r.result.length);
    return r;
}

// Our expander into an exact-size target: the result and what it holds.
struct Expanded {
    ULONG result;
    Bytes output;
};

Expanded Expand(const Bytes& stream, ULONG capacity)
{
    Bytes source(stream);  // exact size: nothing readable past its end
    Bytes target(capacity, 0);
    Expanded e{LzwExpand(source.data(), Size(source), target.data(), capacity, Area()), target};
    return e;
}

Bytes StreamOf(const Bytes& in)
{
    Compressed c = Compress(in, 2 * Size(in) + 64);
    EXPECT_LE(c.result, 2 * Size(in) + 64);
    return c.stream;
}

TEST(LzwStream, KnownStreams)
{
    const struct {
        const char* what;
        Bytes input;
        Bytes stream;
    } cases[] = {
        {"abc", {'a', 'b', 'c'}, {0x61, 0xC4, 0x8C, 0x01, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00}},
        {"ten bytes 0x61", Bytes(10, 0x61), {0x61, 0x06, 0x12, 0x2C, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00}},
        {"one byte", {0x7F}, {0x7F, 0x00, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00}},
    };
    for (const auto& c : cases) {
        Compressed out = Compress(c.input, CHUNK);
        EXPECT_EQ(out.stream, c.stream) << c.what;
        Expanded back = Expand(c.stream, CHUNK);
        EXPECT_EQ(back.result, Size(c.input)) << c.what;
        EXPECT_TRUE(std::equal(c.input.begin(), c.input.end(), back.output.begin())) << c.what;
    }
}

TEST(LzwCompress, MatchesTheReference)
{
    std::vector<std::size_t> sizes;
    for (std::size_t n = 1; n <= 300; ++n)
        sizes.push_back(n);
    for (std::size_t n = 301; n <= 6000; n += 97)
        sizes.push_back(n);
    sizes.push_back(0x10000);
    sizes.push_back(CHUNK);
    std::uint32_t seed = 1;
    for (Kind kind : ALL_KINDS) {
        for (std::size_t n : sizes) {
            const Bytes in = MakeData(kind, n, seed++);
            const ReferenceStream expected = ReferenceCompress(in, CHUNK);
            const Compressed got = Compress(in, CHUNK);
            ASSERT_EQ(got.result, expected.result.length) << KindName(kind) << " " << n;
            ASSERT_EQ(got.stream, expected.stream) << KindName(kind) << " " << n;
        }
    }
}

// Every capacity from 0 to past the stream: the same verdict as the plain
// method, and never a byte stored past the capacity, also where a width
// change makes the next group one byte wider than the room the check left.
TEST(LzwCompress, EveryCapacityKeepsInsideTheTarget)
{
    const Bytes inputs[] = {MakeData(Kind::Random, 1000, 7), MakeData(Kind::Text, 3000, 8), Bytes(1, 'x'),
                            Bytes{'a', 'b', 'c'}};
    for (const Bytes& in : inputs) {
        const ULONG length = ReferenceCompress(in, CHUNK).result.length;
        ASSERT_LT(length, CHUNK);
        for (ULONG capacity = 0; capacity <= length + 24; ++capacity) {
            const ReferenceStream expected = ReferenceCompress(in, capacity);
            const Compressed got = Compress(in, capacity);
            ASSERT_TRUE(got.guardIntact) << "input " << in.size() << " capacity " << capacity;
            ASSERT_EQ(got.result, expected.result.length) << "input " << in.size() << " capacity " << capacity;
            ASSERT_EQ(got.stream, expected.stream) << "input " << in.size() << " capacity " << capacity;
            // The room left after a fitting stream is at least its last width.
            if (got.result <= capacity) {
                EXPECT_LE(got.result + expected.result.width, capacity);
            }
        }
    }
}

TEST(LzwCompress, RandomChunkDoesNotFit)
{
    const Compressed got = Compress(MakeData(Kind::Random, CHUNK, 99), CHUNK);
    EXPECT_EQ(got.result, CHUNK + 1);
    EXPECT_TRUE(got.guardIntact);
}

TEST(LzwCompress, EmptySourceDoesNotFit)
{
    const Compressed got = Compress(Bytes{}, 64);
    EXPECT_EQ(got.result, 65u);
    EXPECT_TRUE(got.guardIntact);
}

// More strings than the dictionary holds: it ends at code 61439 with width
// 16 and stays that way, and the stream still expands exactly.
TEST(LzwCompress, FullDictionaryStaysFrozen)
{
    for (unsigned values : {56u, 64u}) {
        const Bytes in = FewDistinct(CHUNK, values, values);
        const ReferenceStream expected = ReferenceCompress(in, CHUNK);
        EXPECT_EQ(expected.result.nextCode, 61440u) << values;
        EXPECT_EQ(expected.result.width, 16u) << values;
        const Compressed got = Compress(in, CHUNK);
        ASSERT_EQ(got.stream, expected.stream) << values;
        const Expanded back = Expand(got.stream, CHUNK);
        EXPECT_EQ(back.result, CHUNK) << values;
        EXPECT_EQ(back.output, in) << values;
    }
}

TEST(LzwRoundTrip, ManySizesAndKinds)
{
    std::vector<std::size_t> sizes;
    for (std::size_t n = 1; n <= 600; ++n)
        sizes.push_back(n);
    for (std::size_t n = 601; n <= 20000; n += 331)
        sizes.push_back(n);
    sizes.push_back(CHUNK - 1);
    sizes.push_back(CHUNK);
    sizes.push_back(3 * CHUNK + 5);  // the codec is not limited to chunks
    std::uint32_t seed = 1000;
    for (Kind kind : ALL_KINDS) {
        for (std::size_t n : sizes) {
            const Bytes in = MakeData(kind, n, seed++);
            const Bytes stream = StreamOf(in);
            const Expanded back = Expand(stream, Size(in));
            ASSERT_EQ(back.result, Size(in)) << KindName(kind) << " " << n;
            ASSERT_EQ(back.output, in) << KindName(kind) << " " << n;
        }
    }
}

// Output that fits exactly succeeds; with less room the result is 0 and
// the target holds what fitted, as with the plain method; nothing past the
// capacity is touched.
TEST(LzwExpand, CapacityFollowsThePlainMethod)
{
    const Bytes inputs[] = {MakeData(Kind::Text, 5000, 3), MakeData(Kind::Runs, 5000, 4),
                            MakeData(Kind::Random, 700, 5), Bytes(10, 0x61)};
    for (const Bytes& in : inputs) {
        const Bytes stream = StreamOf(in);
        const ULONG n = Size(in);
        for (ULONG capacity : {n, n - 1, n - 2, n / 2, n / 3 + 1, ULONG{17}, ULONG{16}, ULONG{15}, ULONG{1}, ULONG{0}}) {
            Bytes target(capacity + GUARD_BYTES, GUARD);
            const ULONG result = LzwExpand(stream.data(), Size(stream), target.data(), capacity, Area());
            const auto expected = reference::Expand(stream, capacity);
            ASSERT_TRUE(expected);
            EXPECT_EQ(result, expected->result) << n << " into " << capacity;
            EXPECT_EQ(result, capacity >= n ? n : 0u) << n << " into " << capacity;
            EXPECT_TRUE(std::equal(expected->output.begin(), expected->output.end(), target.begin()))
                << n << " into " << capacity;
            EXPECT_TRUE(std::all_of(target.begin() + capacity, target.end(), [](auto b) { return b == GUARD; }))
                << n << " into " << capacity;
        }
    }
}

TEST(LzwExpand, IgnoresInputAfterTheEndCode)
{
    Bytes stream = StreamOf(Bytes{'a', 'b', 'c'});
    stream.insert(stream.end(), {0xFF, 0xFF, 0xFF, 0x13});
    EXPECT_EQ(Expand(stream, 3).result, 3u);
}

std::vector<unsigned> Repeat(unsigned code, std::size_t count, std::vector<unsigned> tail)
{
    std::vector<unsigned> codes(count, code);
    codes.insert(codes.end(), tail.begin(), tail.end());
    return codes;
}

TEST(LzwExpand, DamagedStreamsFail)
{
    // After 61182 literal codes the dictionary is full; each of its
    // entries is "aa" here.
    constexpr std::size_t FILL = 61182;
    const struct {
        const char* what;
        Bytes stream;
        ULONG expected;
    } cases[] = {
        {"empty", {}, 0},
        {"a group without the final byte", Bytes(9, 0), 0},
        {"shorter than one group", {0x61, 0x00, 0x02}, 0},
        {"first code 256", PackCodes({256}), 0},
        {"first code above 255", PackCodes({259, 0x61}), 0},
        {"code 257", PackCodes({0x61, 257}), 0},
        {"code 258", PackCodes({0x61, 0x62, 258}), 0},
        {"code past the next free one", PackCodes({0x61, 260}), 0},
        {"code past the next free one, later", PackCodes({0x61, 0x62, 0x63, 263}), 0},
        {"code equal to the next free one", PackCodes({0x61, 259, 260}), 6},
        {"last code of a full dictionary", PackCodes(Repeat(0x61, FILL, {61439})), FILL + 2},
        {"code past a full dictionary", PackCodes(Repeat(0x61, FILL, {61440})), 0},
    };
    for (const auto& c : cases) {
        Expanded got = Expand(c.stream, CHUNK);
        EXPECT_EQ(got.result, c.expected) << c.what;
    }
}

// A stream cut anywhere inside its last group, or missing its final byte,
// is not mistaken for a shorter sound one.
TEST(LzwExpand, StreamsCutShortFail)
{
    for (Kind kind : {Kind::Random, Kind::Text}) {
        const Bytes in = MakeData(kind, 4000, 11);
        const ReferenceStream full = ReferenceCompress(in, CHUNK);
        ASSERT_EQ(Expand(full.stream, CHUNK).result, Size(in));
        const unsigned lastWidth = full.result.width;
        for (unsigned cut = 1; cut < lastWidth; ++cut) {
            const Bytes stream(full.stream.begin(), full.stream.end() - cut);
            EXPECT_EQ(Expand(stream, CHUNK).result, 0u) << KindName(kind) << " cut by " << cut;
        }
    }
    // Without code 256 in it, the last group is ended by the final byte only.
    Bytes eight = PackCodes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
    ASSERT_EQ(eight.size(), 10u);
    EXPECT_EQ(Expand(eight, CHUNK).result, 8u);
    eight.back() = 0x01;
    EXPECT_EQ(Expand(eight, CHUNK).result, 0u) << "a final byte that is not 0";
}

} // namespace
