// The compressor built once more with a distance limit of 0: every key
// whose home slot holds another key then lives in the overflow table, a
// path that the real limit practically never takes. Its streams must not
// change.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "lzw.h"
#include "lzw_data.h"
#include "lzwtables.h"  // here, so that the copy below shares the area's layout

#define LZW_MAX_DISTANCE 0
namespace narrow {
#include "lzw.cpp"
}

namespace {

TEST(LzwOverflowTable, GivesTheSameStreams)
{
    // One call after another in one area: the table must also be cleared in
    // between.
    LzwWorkArea area, narrowArea;
    const Bytes inputs[] = {MakeData(Kind::Text, 0x20000, 1), FewDistinct(0x20000, 56, 2),
                            MakeData(Kind::Random, 0x20000, 3), MakeData(Kind::Runs, 0x20000, 4),
                            MakeData(Kind::Text, 5000, 5), FewDistinct(0x20000, 3, 6)};
    for (const Bytes& in : inputs) {
        const ULONG capacity = 2 * static_cast<ULONG>(in.size()) + 64;
        Bytes expected(capacity), got(capacity);
        const ULONG n = static_cast<ULONG>(in.size());
        const ULONG length = LzwCompress(in.data(), n, expected.data(), capacity, area);
        ASSERT_LE(length, capacity);
        ASSERT_EQ(narrow::LzwCompress(in.data(), n, got.data(), capacity, narrowArea), length) << in.size();
        EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + length, got.begin())) << in.size();
    }
}

} // namespace
