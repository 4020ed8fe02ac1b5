/*
 * Checks the first delta format: what DeltaEncode makes of a base and a target must decode to that
 * target, stay within a stored size, and be refused when damaged. Generated inputs go through
 * Encode to a list of chunks, and Decode rebuilds the target from them in order, reading the base
 * through a DeltaBase. DecodeChunk takes a chunk whole, with its exact plain length, after Begin
 * has told the decoder the base's size. Chunks do not depend on each other, which one test shows
 * by decoding them last to first. The damage tests start from Small, a stream of one chunk with
 * known edits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crc32.h"
#include "delta.h"
#include "deltaenc.h"
#include "deltafixture.h"

namespace {

using namespace deltafixture;

// An encoder failure is recorded, not fatal, so callers may get an incomplete list and check it
// themselves.
std::vector<DeltaChunk> Encode(const Bytes& base, const Bytes& target)
{
    std::vector<DeltaChunk> chunks;
    EXPECT_TRUE(DeltaEncode(base.data(), base.size(), target.data(), target.size(), chunks));
    return chunks;
}

// Counts stored bytes only. The plain lengths that go with the chunks are not part of the sizes
// the tests limit.
std::size_t StoredBytes(const std::vector<DeltaChunk>& chunks)
{
    std::size_t n = 0;
    for (const DeltaChunk& chunk : chunks)
        n += chunk.stored.size();
    return n;
}

// Decodes every chunk in order; the first status that is not DELTA_OK ends it.
DeltaStatus Decode(const std::vector<DeltaChunk>& chunks, std::uint64_t baseSize, DeltaBase& base, Bytes& out)
{
    std::unique_ptr<DeltaDecoder> decoder = DeltaDecoder::TryCreate();
    EXPECT_TRUE(decoder);
    decoder->Begin(baseSize);
    out.clear();
    for (const DeltaChunk& chunk : chunks) {
        const std::size_t made = out.size();
        // Room for the chunk is made before out.data() is read, because resize may move the
        // buffer. When a chunk fails, its bytes remain at the end of out.
        out.resize(made + chunk.plainLength);
        const DeltaStatus status = decoder->DecodeChunk(chunk.stored.data(), std::uint32_t(chunk.stored.size()),
                                                        out.data() + made, chunk.plainLength, base);
        if (status != DELTA_OK)
            return status;
    }
    return DELTA_OK;
}

struct RoundTrip {
    std::string name;
    Bytes base;
    Bytes target;
    std::size_t mostStored;  // what the matcher must at least achieve
    std::size_t leastChunks;
};

std::vector<RoundTrip> RoundTrips()
{
    const Bytes text = RandomBytes(40000, 1);
    Bytes edited(text);
    // Changes 14 single bytes, from 100 to 39113, and the case allows 400 stored bytes for them,
    // about 28 for each edit and the copy after it.
    for (std::size_t at = 100; at < edited.size(); at += 3001)
        edited[at] ^= 0x5A;
    Bytes inserted(text);
    // Inserts at 37000, 28000, 19000 and 10000, highest first so that earlier insertions do not
    // shift later ones. The 200 new bytes must be stored, which leaves 600 of the 800 allowed for
    // everything else.
    for (std::size_t at = 37000; at > 1000; at -= 9000) {
        const Bytes block = RandomBytes(50, std::uint32_t(at));
        inserted.insert(inserted.begin() + std::ptrdiff_t(at), block.begin(), block.end());
    }
    const Bytes code = CodeLike(200000, 2);
    // More than three full chunks of plain bytes, so at least four chunks are needed whatever the
    // encoder finds.
    const Bytes large = RandomBytes(3 * DELTA_MAX_PLAIN + 12345, 3);
    Bytes largeEdited(large);
    largeEdited[DELTA_MAX_PLAIN] ^= 1;
    // Columns are name, base, target, most stored bytes and fewest chunks. The random target is
    // one byte over DELTA_MAX_PLAIN and so needs two chunks. The relocated code is 201000 bytes
    // and must shrink to less than a fifth.
    return {
        {"empty target", text, {}, 0, 0},
        {"empty base", {}, text, text.size() + text.size() / 8, 1},
        {"identical", text, text, 200, 1},
        {"small edits", text, edited, 400, 1},
        {"insertions", text, inserted, 4 * 50 + 600, 1},
        // Relocated code: the shifted addresses must cost far less than the code.
        {"relocated code", code, Relocated(code, 1000, 4), 40000, 2},
        {"several chunks", large, largeEdited, 600, 4},
        {"random", RandomBytes(5000, 5), RandomBytes(DELTA_MAX_PLAIN + 1, 6), DELTA_MAX_PLAIN + DELTA_MAX_PLAIN / 8, 2},
    };
}

TEST(DeltaRoundTrip, EveryCaseDecodesToItsTarget)
{
    for (const RoundTrip& c : RoundTrips()) {
        SCOPED_TRACE(c.name);
        const std::vector<DeltaChunk> chunks = Encode(c.base, c.target);
        std::size_t plain = 0;
        for (const DeltaChunk& chunk : chunks) {
            // The decoder refuses a plain length of 0, so the encoder must not make such a chunk;
            // an empty target gives no chunks at all.
            EXPECT_GT(chunk.plainLength, 0u);
            EXPECT_LE(chunk.plainLength, DELTA_MAX_PLAIN);
            EXPECT_LE(chunk.stored.size(), DELTA_MAX_STORED);
            plain += chunk.plainLength;
        }
        EXPECT_EQ(plain, c.target.size());
        EXPECT_GE(chunks.size(), c.leastChunks);
        EXPECT_LE(StoredBytes(chunks), c.mostStored);
        MemoryBase base(c.base);
        Bytes out;
        ASSERT_EQ(Decode(chunks, c.base.size(), base, out), DELTA_OK);
        EXPECT_TRUE(out == c.target);
    }
}

// Every chunk decodes alone to what it decodes to in order: by a fresh
// decoder of its own, and by one decoder that takes them last to first.
TEST(DeltaRoundTrip, EachChunkDecodesAlone)
{
    const Bytes code = CodeLike(5 * DELTA_MAX_PLAIN, 10);
    const Bytes target = Relocated(code, 2000, 11);
    const std::vector<DeltaChunk> chunks = Encode(code, target);
    ASSERT_GE(chunks.size(), 4u);
    MemoryBase base(code);
    Bytes inOrder;
    ASSERT_EQ(Decode(chunks, code.size(), base, inOrder), DELTA_OK);
    ASSERT_TRUE(inOrder == target);

    std::vector<std::size_t> starts;
    // Start offsets are running sums of the plain lengths, as chunks need not be equally long.
    // Lengths 100, 50 and 30 give 0, 100 and 150.
    for (std::size_t i = 0, at = 0; i < chunks.size(); at += chunks[i++].plainLength)
        starts.push_back(at);
    std::unique_ptr<DeltaDecoder> backwards = DeltaDecoder::TryCreate();
    ASSERT_TRUE(backwards);
    // One Begin serves the whole backward pass, so leftover state from a later chunk would spoil
    // an earlier one and be seen.
    backwards->Begin(code.size());
    for (std::size_t i = chunks.size(); i-- > 0;) {
        SCOPED_TRACE(i);
        const DeltaChunk& chunk = chunks[i];
        const Bytes expected(inOrder.begin() + std::ptrdiff_t(starts[i]),
                             inOrder.begin() + std::ptrdiff_t(starts[i] + chunk.plainLength));
        Bytes alone;
        ASSERT_EQ(Decode({chunk}, code.size(), base, alone), DELTA_OK);
        EXPECT_TRUE(alone == expected);
        Bytes out(chunk.plainLength);
        ASSERT_EQ(backwards->DecodeChunk(chunk.stored.data(), std::uint32_t(chunk.stored.size()), out.data(),
                                         chunk.plainLength, base), DELTA_OK);
        EXPECT_TRUE(out == expected);
    }
}

// One fixed input and the CRC-32 of its chunks: the same on every build.
TEST(DeltaRoundTrip, TheStreamIsTheSameOnEveryBuild)
{
    const Bytes code = CodeLike(300000, 7);
    Bytes all;
    for (const DeltaChunk& chunk : Encode(code, Relocated(code, 3000, 8))) {
        // Putting each plain length before its stored bytes makes the checksum depend on where
        // chunks end, not only on their contents.
        Bytes length(4);
        Put32(length, 0, chunk.plainLength);
        all.insert(all.end(), length.begin(), length.end());
        all.insert(all.end(), chunk.stored.begin(), chunk.stored.end());
    }
    // The generators feed this value too, so changing CodeLike or Relocated changes it just as a
    // change to the encoder does.
    EXPECT_EQ(Crc32Update(all.data(), ULONG(all.size()), 0), 0xF3DB438Eu) << all.size() << " bytes";
}

// A small stream of one chunk, to damage.
struct Small {
    Bytes base = RandomBytes(3000, 9);
    Bytes target;
    DeltaChunk chunk;

    Small()
    {
        target = base;
        target.insert(target.begin() + 1000, 40, 'x');
        // Flips 11 bytes, from 7 to 3017 of 3040. The 22 bytes after the last flip match the end
        // of the base, so the final copy can reach the base's last byte, which the shorter-base
        // test relies on.
        for (std::size_t at = 7; at < target.size(); at += 301)
            target[at] ^= 0x21;
        const std::vector<DeltaChunk> chunks = Encode(base, target);
        // A constructor cannot use ASSERT, so the failure is only recorded and the check below
        // guards the access to the first chunk.
        EXPECT_EQ(chunks.size(), 1u);
        if (!chunks.empty())
            chunk = chunks[0];
    }

    // Keeps the chunk's plain length and swaps in other stored bytes or another base size. The
    // leading :: reaches the free function, which this member hides.
    DeltaStatus Decode(const Bytes& stored, Bytes& out, std::uint64_t baseSize) const
    {
        MemoryBase from(base);
        return ::Decode({DeltaChunk{chunk.plainLength, stored}}, baseSize, from, out);
    }
};

TEST(DeltaDamage, EveryFlippedByteIsBadOrGivesAnotherResult)
{
    const Small s;
    ASSERT_GT(s.chunk.stored.size(), 8u);
    for (std::size_t at = 0; at < s.chunk.stored.size(); ++at) {
        Bytes stored(s.chunk.stored);
        stored[at] ^= 0xFF;
        Bytes out;
        const DeltaStatus status = s.Decode(stored, out, s.base.size());
        // MemoryBase fails only for reads outside its bytes, so this status would mean a damaged
        // copy got past the decoder's range check.
        ASSERT_NE(status, DELTA_BASE_READ_ERROR) << at;
        if (status == DELTA_OK) {  // then the entry's CRC-32 finds it
            EXPECT_NE(Crc32Update(out.data(), ULONG(out.size()), 0),
                      Crc32Update(s.target.data(), ULONG(s.target.size()), 0)) << at;
        }
    }
}

TEST(DeltaDamage, TruncatedOrExtendedStreamsAreBad)
{
    const Small s;
    Bytes out;
    // Starts at length 0, so an empty stream is covered along with every other cut.
    for (std::size_t length = 0; length < s.chunk.stored.size(); ++length)
        EXPECT_EQ(s.Decode(Bytes(s.chunk.stored.begin(), s.chunk.stored.begin() + std::ptrdiff_t(length)), out,
                           s.base.size()), DELTA_BAD_STREAM) << length;
    for (unsigned char last : {0x00, 0x80, 0xFF}) {
        Bytes longer(s.chunk.stored);
        longer.push_back(last);
        EXPECT_EQ(s.Decode(longer, out, s.base.size()), DELTA_BAD_STREAM) << int(last);
    }
}

TEST(DeltaDamage, ACopyOutsideTheBaseIsRefused)
{
    const Small s;
    Bytes out;
    // The stream copies from the whole base: against a shorter one its copies reach past the end.
    EXPECT_EQ(s.Decode(s.chunk.stored, out, s.base.size() / 2), DELTA_BAD_STREAM);
    // Its last copy ends on the base's last byte: a base one byte shorter is too short.
    EXPECT_EQ(s.Decode(s.chunk.stored, out, s.base.size() - 1), DELTA_BAD_STREAM);
    // The same bytes decode with the true size, so the refusals around this line come from the
    // base size alone.
    EXPECT_EQ(s.Decode(s.chunk.stored, out, s.base.size()), DELTA_OK);
    EXPECT_EQ(s.Decode(s.chunk.stored, out, 0), DELTA_BAD_STREAM);
}

TEST(DeltaDamage, ABaseThatCannotBeReadIsAReadError)
{
    const Small s;
    FailingBase failing;
    Bytes out;
    // The size passed is the real one, so copies pass the range check and the reader's refusal
    // must come back as its own status, not as a bad stream.
    EXPECT_EQ(Decode({s.chunk}, s.base.size(), failing, out), DELTA_BASE_READ_ERROR);
}

TEST(DeltaDamage, PlainAndStoredLengthsBeyondTheLimitsAreBad)
{
    const Small s;
    std::unique_ptr<DeltaDecoder> decoder = DeltaDecoder::TryCreate();
    ASSERT_TRUE(decoder);
    MemoryBase base(s.base);
    // Large enough for the over-long case below, which asks for DELTA_MAX_PLAIN + 1 bytes.
    Bytes out(DELTA_MAX_PLAIN + 1);
    const Bytes tooLong(DELTA_MAX_STORED + 1);
    // Begin comes before each case, so that none of them is refused merely because the one before
    // it failed.
    decoder->Begin(s.base.size());
    EXPECT_EQ(decoder->DecodeChunk(s.chunk.stored.data(), std::uint32_t(s.chunk.stored.size()), out.data(), 0, base),
              DELTA_BAD_STREAM);
    decoder->Begin(s.base.size());
    EXPECT_EQ(decoder->DecodeChunk(s.chunk.stored.data(), std::uint32_t(s.chunk.stored.size()), out.data(),
                                   DELTA_MAX_PLAIN + 1, base), DELTA_BAD_STREAM);
    decoder->Begin(s.base.size());
    EXPECT_EQ(decoder->DecodeChunk(tooLong.data(), std::uint32_t(tooLong.size()), out.data(), s.chunk.plainLength, base),
              DELTA_BAD_STREAM);
    // One byte more or fewer than the stream makes is bad too.
    for (std::uint32_t plain : {s.chunk.plainLength - 1, s.chunk.plainLength + 1}) {
        // The stream has to end exactly where the plain bytes do: one fewer leaves part of it
        // unused, and one more asks for a byte it does not make.
        decoder->Begin(s.base.size());
        EXPECT_EQ(decoder->DecodeChunk(s.chunk.stored.data(), std::uint32_t(s.chunk.stored.size()), out.data(), plain,
                                       base), DELTA_BAD_STREAM) << plain;
    }
}

} // namespace
