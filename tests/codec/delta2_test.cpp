/*
 * Checks the second delta format by encoding a target against a base, decoding the chunks and
 * comparing bytes and stored sizes, then by feeding the decoder streams that it must refuse.
 * Inputs come from seeded generators or data files; DeltaEncode2 turns them into chunks, and
 * DecodeChunk2 rebuilds the target while reading the base through a DeltaBase. A chunk is either a
 * run, nine stored bytes naming a stretch of the base to copy, or a coded chunk, which has to be
 * decoded whole. A decoder needs Begin with the base's size first; after that its chunks may come
 * in any order. The damage tests share Small, whose single chunk they alter or pair with a wrong
 * base size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crc32.h"
#include "delta.h"
#include "deltaenc.h"
#include "deltafixture.h"

namespace {

using namespace deltafixture;

// A failed encode is recorded as a test failure but does not stop the caller, which goes on with
// whatever chunks were made.
std::vector<DeltaChunk> Encode(const Bytes& base, const Bytes& target)
{
    std::vector<DeltaChunk> chunks;
    EXPECT_TRUE(DeltaEncode2(base.data(), base.size(), target.data(), target.size(), chunks));
    return chunks;
}

std::size_t StoredBytes(const std::vector<DeltaChunk>& chunks)
{
    std::size_t n = 0;
    for (const DeltaChunk& chunk : chunks)
        n += chunk.stored.size();
    return n;
}

// The first stored byte is the chunk's kind, and 1 marks a run. The empty check comes first
// because a chunk without stored bytes has no kind to read.
bool IsRun(const DeltaChunk& chunk)
{
    return !chunk.stored.empty() && chunk.stored[0] == 1;
}

// One chunk's plain bytes, in pieces of at most DELTA_MAX_PLAIN as the apply takes them.
DeltaStatus DecodeOne(DeltaDecoder& decoder, const DeltaChunk& chunk, DeltaBase& base, Bytes& out)
{
    // A coded chunk is no longer than DELTA_MAX_PLAIN, so it takes one pass with at = 0, the only
    // way the decoder accepts it. A longer run takes several passes, each naming its offset within
    // the run.
    for (std::uint32_t at = 0; at < chunk.plainLength;) {
        const std::uint32_t piece = std::min(DELTA_MAX_PLAIN, chunk.plainLength - at);
        const std::size_t made = out.size();
        // The buffer grows before the output pointer is taken, since resize may move the bytes.
        // After a failure the piece just added stays in out.
        out.resize(made + piece);
        const DeltaStatus status = decoder.DecodeChunk2(chunk.stored.data(), std::uint32_t(chunk.stored.size()),
                                                        chunk.plainLength, at, out.data() + made, piece, base);
        if (status != DELTA_OK)
            return status;
        at += piece;
    }
    return DELTA_OK;
}

// Decodes every chunk in order; the first status that is not DELTA_OK ends it.
DeltaStatus Decode(const std::vector<DeltaChunk>& chunks, std::uint64_t baseSize, DeltaBase& base, Bytes& out)
{
    std::unique_ptr<DeltaDecoder> decoder = DeltaDecoder::TryCreate();
    EXPECT_TRUE(decoder);
    // The size given here is what the decoder checks copies against. It is separate from the base
    // reader, so the damage tests can state a size that the reader does not have.
    decoder->Begin(baseSize);
    out.clear();
    // The condition is true for a nonzero status, so it relies on DELTA_OK being 0.
    for (const DeltaChunk& chunk : chunks)
        if (const DeltaStatus status = DecodeOne(*decoder, chunk, base, out))
            return status;
    return DELTA_OK;
}

struct RoundTrip {
    std::string name;
    Bytes base;
    Bytes target;
    std::size_t mostStored;  // what the encoder must at least achieve
    std::size_t leastRuns;   // run chunks it must make
};

std::vector<RoundTrip> RoundTrips()
{
    // Random bytes hold next to nothing to compress, so a small stored size can only come from
    // copying the base.
    const Bytes text = RandomBytes(40000, 1);
    Bytes oneByte(text);
    oneByte[20000] ^= 0x40;
    Bytes blocks(text);
    // Edits go in at 37000, 28000, 19000 and 10000. Working from the back keeps the lower
    // positions unshifted by the edits already made.
    for (std::size_t at = 37000; at > 1000; at -= 9000) {
        const Bytes block = RandomBytes(50, std::uint32_t(at));
        blocks.insert(blocks.begin() + std::ptrdiff_t(at), block.begin(), block.end());
        // The 100 bytes removed lie wholly before the 50 just inserted, so the new block stays
        // intact. Each step shortens the target by 50 bytes, from 40000 to 39800 in all.
        blocks.erase(blocks.begin() + std::ptrdiff_t(at - 500), blocks.begin() + std::ptrdiff_t(at - 400));
    }
    // A program whose second half moved before its first: copies from anywhere in the base.
    const Bytes code = CodeLike(200000, 2);
    Bytes swapped(code.begin() + 100000, code.end());
    swapped.insert(swapped.end(), code.begin(), code.begin() + 100000);
    // New bytes that repeat themselves: copies of the chunk's own history.
    Bytes repeated(text);
    // The ten copies add 30000 bytes, yet the case allows only 3000 + 750 = 3750 stored. That can
    // be met only if the later copies refer back to the first.
    const Bytes motif = RandomBytes(3000, 7);
    for (int i = 0; i < 10; ++i)
        repeated.insert(repeated.end(), motif.begin(), motif.end());
    const Bytes large = RandomBytes(10 * DELTA_MAX_PLAIN + 12345, 3);
    Bytes largeEdited(large);
    // One changed byte in the middle leaves a long unchanged stretch on either side, hence the two
    // runs the case asks for.
    largeEdited[5 * DELTA_MAX_PLAIN] ^= 1;
    const Calls calls = CallsLike(300000, 4);
    // A PE base whose section claims bytes past the file's end: the reader
    // refuses it, and it is coded as any other file.
    Bytes crafted = PeOf(calls.code, true);
    // 0x58 is where PeOf puts the optional header, 240 is that header's size for x64, and 16 is
    // the offset of the raw data size within the section header that follows.
    Put32(crafted, 0x58 + 240 + 16, 0x7FFFFFFF);
    // Each row gives name, base, target, most stored bytes and fewest runs. With an empty base
    // nothing can be copied, so 40000 random bytes may grow by an eighth, to 45000.
    return {
        {"empty target", text, {}, 0, 0},
        {"empty base", {}, text, text.size() + text.size() / 8, 0},
        {"identical", text, text, 40, 0},
        {"one byte changed", text, oneByte, 60, 0},
        {"blocks inserted and removed", text, blocks, 4 * 50 + 300, 0},
        {"code moved", code, swapped, 400, 0},
        {"its own history", text, repeated, 3000 + 3000 / 4, 0},
        // An unchanged stretch of many chunks is one run chunk: a few bytes for 1.3 MB.
        {"large, one byte changed", large, largeEdited, 200, 2},
        {"calls moved (x86 PE)", PeOf(calls.code, false), PeOf(CallsMoved(calls, 50000, 700, 5), false), 2000, 0},
        {"a real PE pair", DataFile("calls-1.exe"), DataFile("calls-2.exe"), 2100, 0},
        {"a crafted PE base", crafted, PeOf(CallsMoved(calls, 50000, 700, 5), true), 5000, 0},
        {"random", RandomBytes(5000, 5), RandomBytes(DELTA_MAX_PLAIN + 1, 6), DELTA_MAX_PLAIN + DELTA_MAX_PLAIN / 8, 0},
    };
}

TEST(Delta2RoundTrip, EveryCaseDecodesToItsTarget)
{
    for (const RoundTrip& c : RoundTrips()) {
        SCOPED_TRACE(c.name);
        // DataFile returns an empty vector when it cannot read a file, and two empty inputs would
        // pass the checks below without testing anything.
        ASSERT_FALSE(c.name == "a real PE pair" && (c.base.empty() || c.target.empty())) << "test data missing";
        const std::vector<DeltaChunk> chunks = Encode(c.base, c.target);
        std::size_t plain = 0, runs = 0;
        for (const DeltaChunk& chunk : chunks) {
            EXPECT_GT(chunk.plainLength, 0u);
            EXPECT_LE(chunk.stored.size(), DELTA_MAX_STORED);
            // Runs are exempt from the plain length limit, because one run may cover a stretch of
            // many chunks.
            if (IsRun(chunk))
                ++runs;
            else
                EXPECT_LE(chunk.plainLength, DELTA_MAX_PLAIN);
            plain += chunk.plainLength;
        }
        // The chunks cover the target without gaps or overlaps, so their plain lengths add up to
        // its size.
        EXPECT_EQ(plain, c.target.size());
        EXPECT_GE(runs, c.leastRuns);
        EXPECT_LE(StoredBytes(chunks), c.mostStored) << StoredBytes(chunks);
        MemoryBase base(c.base);
        Bytes out;
        ASSERT_EQ(Decode(chunks, c.base.size(), base, out), DELTA_OK);
        EXPECT_TRUE(out == c.target);
    }
}

// The references of moved x86 code, predicted: far smaller than the first
// stream, which codes the same regions' differences the same way but
// predicts nothing.
TEST(Delta2RoundTrip, MovedCallsCostFarLessWithTheirReferencesPredicted)
{
    const Calls calls = CallsLike(400000, 8);
    // A call that crosses the insertion changes its displacement: one behind it that calls a
    // function before it ends up 64 lower. Calls with both ends on the same side keep theirs.
    const Bytes base = PeOf(calls.code, false), target = PeOf(CallsMoved(calls, 30000, 64, 9), false);
    const std::size_t predicted = StoredBytes(Encode(base, target));
    std::vector<DeltaChunk> first;
    ASSERT_TRUE(DeltaEncode(base.data(), base.size(), target.data(), target.size(), first));
    const std::size_t plain = StoredBytes(first);
    // The first stream must be more than three times as large: against 9000 bytes there, 2999 pass
    // here and 3000 fail.
    EXPECT_LT(predicted * 3, plain) << predicted << " against " << plain;
}

// Every chunk decodes alone to what it decodes to in order: by a fresh
// decoder of its own, by one decoder that takes them last to first, and a
// run's pieces in any order.
TEST(Delta2RoundTrip, EachChunkDecodesAlone)
{
    const Calls calls = CallsLike(6 * DELTA_MAX_PLAIN, 10);
    Bytes target = CallsMoved(calls, 100000, 2000, 11);
    // The same random tail ends both files, which gives the encoder a long unchanged stretch to
    // store as a run. The assertion on IsRun below confirms that it did.
    const Bytes tail = RandomBytes(3 * DELTA_MAX_PLAIN, 12);
    Bytes base = PeOf(calls.code, true);
    base.insert(base.end(), tail.begin(), tail.end());
    target = PeOf(target, true);
    target.insert(target.end(), tail.begin(), tail.end());
    // A run copies the base as it is, so this changed byte cannot be part of one.
    target[target.size() - 10] ^= 1;
    const std::vector<DeltaChunk> chunks = Encode(base, target);
    ASSERT_GE(chunks.size(), 4u);
    ASSERT_TRUE(std::any_of(chunks.begin(), chunks.end(), IsRun));
    MemoryBase from(base);
    Bytes inOrder;
    ASSERT_EQ(Decode(chunks, base.size(), from, inOrder), DELTA_OK);
    ASSERT_TRUE(inOrder == target);

    std::unique_ptr<DeltaDecoder> backwards = DeltaDecoder::TryCreate();
    ASSERT_TRUE(backwards);
    // Begin is called once for the whole backward pass, so anything the decoder wrongly carried
    // over from one chunk to the next would show up as different bytes.
    backwards->Begin(base.size());
    // Chunk lengths vary, so positions are found by walking down from the end. Lengths 100, 50 and
    // 30 give the ranges 150 to 180, 100 to 150 and 0 to 100.
    std::size_t end = target.size();
    for (std::size_t i = chunks.size(); i-- > 0;) {
        SCOPED_TRACE(i);
        const DeltaChunk& chunk = chunks[i];
        const std::size_t start = end - chunk.plainLength;
        const Bytes expected(inOrder.begin() + std::ptrdiff_t(start), inOrder.begin() + std::ptrdiff_t(end));
        Bytes alone;
        // Decode makes a new decoder for this one chunk, so nothing decoded earlier can help it.
        ASSERT_EQ(Decode({chunk}, base.size(), from, alone), DELTA_OK);
        EXPECT_TRUE(alone == expected);
        Bytes out;
        ASSERT_EQ(DecodeOne(*backwards, chunk, from, out), DELTA_OK);
        EXPECT_TRUE(out == expected);
        if (IsRun(chunk)) {
            // Asks for the run's last 1000 bytes again, after the whole run has been decoded, to
            // show that pieces need no order. The run has to be at least 1000 bytes long, as the
            // subtraction is unsigned.
            const std::uint32_t at = chunk.plainLength - 1000;
            Bytes piece(1000);
            ASSERT_EQ(backwards->DecodeChunk2(chunk.stored.data(), 9, chunk.plainLength, at, piece.data(), 1000, from),
                      DELTA_OK);
            EXPECT_TRUE(std::equal(piece.begin(), piece.end(), expected.begin() + at));
        }
        end = start;
    }
}

// Fixed inputs and the CRC-32 of their chunks: the same on every build.
TEST(Delta2RoundTrip, TheStreamIsTheSameOnEveryBuild)
{
    const Calls calls = CallsLike(300000, 7);
    const Bytes code = CodeLike(200000, 8);
    Bytes base = PeOf(calls.code, false), target = PeOf(CallsMoved(calls, 70000, 3000, 8), false);
    base.insert(base.end(), code.begin(), code.end());
    const Bytes moved = Relocated(code, 3000, 9);
    target.insert(target.end(), moved.begin(), moved.end());
    Bytes all;
    for (const DeltaChunk& chunk : Encode(base, target)) {
        // The plain length goes in as four little-endian bytes ahead of the stored ones, so the
        // checksum also covers where the encoder ends each chunk.
        Bytes length(4);
        Put32(length, 0, chunk.plainLength);
        all.insert(all.end(), length.begin(), length.end());
        all.insert(all.end(), chunk.stored.begin(), chunk.stored.end());
    }
    // The value pins the fixtures as well as the encoder: a change to either one's output bytes
    // changes it.
    EXPECT_EQ(Crc32Update(all.data(), ULONG(all.size()), 0), 0x96F8600Au) << all.size() << " bytes";
}

// A small coded chunk of x86 code, and a run, to damage.
struct Small {
    Bytes base;
    Bytes target;
    DeltaChunk chunk;

    Small()
    {
        const Calls calls = CallsLike(3000, 9);
        base = PeOf(calls.code, false);
        target = PeOf(CallsMoved(calls, 1000, 40, 10), false);
        // Flips 12 bytes, at 7, 308, 609 and so on up to 3318 of 3584, so that the stream has to
        // carry new bytes between its copies.
        for (std::size_t at = 7; at < target.size(); at += 301)
            target[at] ^= 0x21;
        const std::vector<DeltaChunk> chunks = Encode(base, target);
        // ASSERT macros return from the function and cannot be used in a constructor. This only
        // records the failure, and the check below keeps an empty result from being indexed.
        EXPECT_EQ(chunks.size(), 1u);
        if (!chunks.empty())
            chunk = chunks[0];
    }

    // Decodes altered stored bytes against this base with a stated base size. A plain of 0 stands
    // for the chunk's own length. The qualified call is needed because this member hides the free
    // function of the same name.
    DeltaStatus Decode(const Bytes& stored, Bytes& out, std::uint64_t baseSize, std::uint32_t plain = 0) const
    {
        MemoryBase from(base);
        return ::Decode({DeltaChunk{plain ? plain : chunk.plainLength, stored}}, baseSize, from, out);
    }
};

// Builds the nine bytes of a run by hand: kind 1, then the base offset with its low byte first.
// Offset 0x0102 gives 01 02 01 followed by six zero bytes. The length is kept beside the stored
// bytes, not in them.
DeltaChunk RunOf(std::uint64_t offset, std::uint32_t length)
{
    DeltaChunk run{length, Bytes(9, 0)};
    run.stored[0] = 1;
    for (int i = 0; i < 8; ++i)
        run.stored[1 + i] = static_cast<unsigned char>(offset >> (8 * i));
    return run;
}

TEST(Delta2Damage, EveryFlippedByteIsBadOrGivesAnotherResult)
{
    const Small s;
    ASSERT_GT(s.chunk.stored.size(), 8u);
    const ULONG crc = Crc32Update(s.target.data(), ULONG(s.target.size()), 0);
    for (std::size_t at = 0; at < s.chunk.stored.size(); ++at) {
        // Tries the lowest bit, the highest bit and all eight bits of each stored byte.
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            Bytes stored(s.chunk.stored);
            stored[at] ^= flip;
            Bytes out;
            const DeltaStatus status = s.Decode(stored, out, s.base.size());
            // The stated size is the real one and MemoryBase refuses only reads outside its bytes,
            // so a read error would mean the decoder asked for a range it had not checked.
            ASSERT_NE(status, DELTA_BASE_READ_ERROR) << at;
            if (status == DELTA_OK) {  // then the entry's CRC-32 finds it
                EXPECT_NE(Crc32Update(out.data(), ULONG(out.size()), 0), crc) << at << " " << int(flip);
            }
        }
    }
}

TEST(Delta2Damage, TruncatedOrExtendedStreamsAreBad)
{
    const Small s;
    Bytes out;
    // Tries every proper prefix, the empty one included, while still asking for the full plain
    // length.
    for (std::size_t length = 0; length < s.chunk.stored.size(); ++length)
        EXPECT_EQ(s.Decode(Bytes(s.chunk.stored.begin(), s.chunk.stored.begin() + std::ptrdiff_t(length)), out,
                           s.base.size()), DELTA_BAD_STREAM) << length;
    // The decoder has to use up the stored bytes exactly, whatever value the extra one has.
    for (unsigned char last : {0x00, 0x80, 0xFF}) {
        Bytes longer(s.chunk.stored);
        longer.push_back(last);
        EXPECT_EQ(s.Decode(longer, out, s.base.size()), DELTA_BAD_STREAM) << int(last);
    }
}

TEST(Delta2Damage, CopiesOutsideTheBaseAreRefused)
{
    const Small s;
    Bytes out;
    // The stream copies from the whole base: against a shorter one its copies reach past the end.
    EXPECT_EQ(s.Decode(s.chunk.stored, out, s.base.size() / 2), DELTA_BAD_STREAM);
    EXPECT_EQ(s.Decode(s.chunk.stored, out, 0), DELTA_BAD_STREAM);
    MemoryBase base(s.base);
    const std::uint64_t size = s.base.size();
    // A run over the whole base ends exactly on its last byte and is still allowed.
    EXPECT_EQ(Decode({RunOf(0, std::uint32_t(size))}, size, base, out), DELTA_OK);
    // The first ends one byte past the base and the second starts at its end. In the third, offset
    // plus length wraps to 1 in 64 bits, so a plain comparison of the sum would accept it. The
    // fourth offset would be negative if taken as signed.
    for (const DeltaChunk& run : {RunOf(1, std::uint32_t(size)), RunOf(size, 1), RunOf(~std::uint64_t(0), 2),
                                  RunOf(std::uint64_t(1) << 63, 1)})
        EXPECT_EQ(Decode({run}, size, base, out), DELTA_BAD_STREAM);
}

TEST(Delta2Damage, ABaseThatCannotBeReadIsAReadError)
{
    const Small s;
    // The stated base size is right, so the range checks pass and the failure comes from the read
    // itself.
    FailingBase failing;
    Bytes out;
    EXPECT_EQ(Decode({s.chunk}, s.base.size(), failing, out), DELTA_BASE_READ_ERROR);
    EXPECT_EQ(Decode({RunOf(0, 100)}, s.base.size(), failing, out), DELTA_BASE_READ_ERROR);
}

// Kinds, lengths and pieces that break the stream's rules.
TEST(Delta2Damage, ShapesOutsideTheRulesAreBad)
{
    const Small s;
    std::unique_ptr<DeltaDecoder> decoder = DeltaDecoder::TryCreate();
    ASSERT_TRUE(decoder);
    MemoryBase base(s.base);
    decoder->Begin(s.base.size());
    // One byte over the limit, because a case below asks for a piece of that size.
    Bytes out(DELTA_MAX_PLAIN + 1);
    const Bytes& stored = s.chunk.stored;
    const std::uint32_t plain = s.chunk.plainLength;
    // All cases go through one decoder, so the good run further down also shows that refused
    // chunks do not spoil later ones.
    auto decode = [&](const Bytes& bytes, std::uint64_t whole, std::uint64_t at, std::uint32_t piece) {
        return decoder->DecodeChunk2(bytes.data(), std::uint32_t(bytes.size()), whole, at, out.data(), piece, base);
    };
    // The unaltered chunk must decode first, so that the refusals after it can be put down to what
    // each case changes.
    EXPECT_EQ(decode(stored, plain, 0, plain), DELTA_OK);
    // A coded chunk is taken whole: from its start, all of it, one byte more or fewer is bad.
    EXPECT_EQ(decode(stored, plain, 1, plain - 1), DELTA_BAD_STREAM);
    EXPECT_EQ(decode(stored, plain, 0, plain - 1), DELTA_BAD_STREAM);
    for (std::uint32_t other : {plain - 1, plain + 1})
        EXPECT_EQ(decode(stored, other, 0, other), DELTA_BAD_STREAM) << other;
    EXPECT_EQ(decode(stored, DELTA_MAX_PLAIN + 1, 0, DELTA_MAX_PLAIN + 1), DELTA_BAD_STREAM);
    EXPECT_EQ(decode(Bytes(), plain, 0, plain), DELTA_BAD_STREAM);
    EXPECT_EQ(decode(Bytes(DELTA_MAX_STORED + 1), plain, 0, plain), DELTA_BAD_STREAM);
    // Unknown kinds; a run of another length.
    for (unsigned char kind : {2, 0x80, 0xFF}) {
        Bytes other(stored);
        other[0] = kind;
        EXPECT_EQ(decode(other, plain, 0, plain), DELTA_BAD_STREAM) << int(kind);
    }
    Bytes run = RunOf(0, 100).stored;
    EXPECT_EQ(decode(run, 100, 0, 100), DELTA_OK);
    // 50 + 51 reaches 101, one past the run's 100 bytes. The base has more bytes there, so it is
    // the run's length that sets the limit.
    EXPECT_EQ(decode(run, 100, 50, 51), DELTA_BAD_STREAM);
    EXPECT_EQ(decode(run, 100, 0, 0), DELTA_BAD_STREAM);
    // A run is exactly nine stored bytes, so a tenth makes it bad even though the first nine are
    // valid.
    run.push_back(0);
    EXPECT_EQ(decode(run, 100, 0, 100), DELTA_BAD_STREAM);
}

} // namespace
