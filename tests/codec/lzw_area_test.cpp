// Work areas: threads that each have one compress and expand at the same
// time without disturbing each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "lzw.h"
#include "lzw_data.h"

namespace {

ULONG Size(const Bytes& b)
{
    return static_cast<ULONG>(b.size());
}

// Round trips of one input in one area: each stream must be `stream`, each
// expansion the input again. The number of rounds that went wrong.
int RoundTrips(const Bytes& in, const Bytes& stream, LzwWorkArea& area, int rounds)
{
    const ULONG capacity = 2 * Size(in) + 64;
    Bytes packed(capacity), back(Size(in));
    int wrong = 0;
    for (int round = 0; round < rounds; ++round) {
        const ULONG length = LzwCompress(in.data(), Size(in), packed.data(), capacity, area);
        const bool sameStream = length == Size(stream) && std::equal(stream.begin(), stream.end(), packed.begin());
        const bool sameBytes = LzwExpand(stream.data(), Size(stream), back.data(), Size(in), area) == Size(in)
                               && back == in;
        wrong += !sameStream || !sameBytes;
    }
    return wrong;
}

TEST(LzwWorkArea, ThreadsWithAnAreaEachGetTheRightBytes)
{
    // Different strings, so that tables shared by mistake would mix them.
    const Bytes inputs[2] = {MakeData(Kind::Text, 40000, 31), MakeData(Kind::Runs, 40000, 32)};
    Bytes streams[2];
    LzwWorkArea first;  // the throwing form, and the other one
    std::unique_ptr<LzwWorkArea> second = LzwWorkArea::TryCreate();
    ASSERT_TRUE(second);
    LzwWorkArea* areas[2] = {&first, second.get()};
    for (int i = 0; i < 2; ++i) {
        Bytes packed(2 * Size(inputs[i]) + 64);
        const ULONG length = LzwCompress(inputs[i].data(), Size(inputs[i]), packed.data(), Size(packed), *areas[i]);
        ASSERT_LE(length, Size(packed));
        streams[i].assign(packed.begin(), packed.begin() + length);
    }

    constexpr int ROUNDS = 300;
    int wrong[2] = {-1, -1};
    std::thread threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = std::thread([&, i] { wrong[i] = RoundTrips(inputs[i], streams[i], *areas[i], ROUNDS); });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong[0], 0) << "of " << ROUNDS << " rounds";
    EXPECT_EQ(wrong[1], 0) << "of " << ROUNDS << " rounds";
}

} // namespace
