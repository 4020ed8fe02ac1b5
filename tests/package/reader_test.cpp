/*
 * Checks how a package is opened and read: the header with its texts and checksums, the walk over
 * the entry records, and the chunks behind a record. The parameterized tests build a package image
 * in memory, often damage it on purpose, and pass it to the fixture, which opens it through one of
 * three byte sources and expects the same results from each. Opening does not throw; it leaves an
 * error code in the reader, -1 for a bad header or an errno value. The tests after the
 * parameterized ones cover file ranges, file names and a source that fails on demand.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "patchmem.h"
#include "patchrdr.h"
#include "patchspan.h"
#include "pkgimage.h"
#include "scratch.h"

namespace {

using Bytes = PackageImage::Bytes;

// Every case runs over a file, over the middle of a file (as an executable
// carries a package) and over memory: the package logic must not depend on
// the byte source.
enum class Source { File, Range, Memory };

// The bytes around a package read as a range of its file: never read.
const Bytes kBefore(777, 0xEE), kAfter(333, 0x11);

// The fixture turns package bytes into an open reader for the source under test. A test calls
// Make, asserts that it got a reader, and then walks it with Names or by hand.
class Reader : public testing::TestWithParam<Source> {
protected:
    // Builds a reader over `bytes`; a construction that fails gives no
    // reader and its QueryOpenError in `failed` (0 when none), or, without
    // `failed`, a failure of the test.
    std::unique_ptr<PatchFileReader> Make(const Bytes& bytes, int* failed = nullptr)
    {
        if (failed)
            *failed = 0;
        if (GetParam() == Source::Memory) {
            // The caller's bytes are often a temporary, while the memory reader gets a pointer.
            // Keeping them in the fixture lets them outlive the reader; a second Make in the same
            // test replaces them.
            held = bytes;
            return Opened(std::make_unique<PatchMemoryReader>(held.data(), held.size()), failed);
        }
        std::string name = scratch.File("p.pkg");
        if (GetParam() == Source::Range) {
            // The package starts at byte 777 of this file and 333 foreign bytes follow it, so a
            // wrong start or a read past the end shows up as wrong data.
            Bytes file = kBefore;
            file.insert(file.end(), bytes.begin(), bytes.end());
            file.insert(file.end(), kAfter.begin(), kAfter.end());
            WriteBytes(name, file);
            return Opened(std::make_unique<PatchFileReader>(name.c_str(), kBefore.size(), bytes.size()), failed);
        }
        WriteBytes(name, bytes);
        return Opened(std::make_unique<PatchFileReader>(name.c_str()), failed);
    }

    // Without `failed` an error is recorded as a test failure and null is returned, so the
    // caller's ASSERT_TRUE stops the test before the reader is used.
    static std::unique_ptr<PatchFileReader> Opened(std::unique_ptr<PatchFileReader> reader, int* failed)
    {
        const int error = reader->QueryOpenError();
        if (!error)
            return reader;
        if (failed)
            *failed = error;
        else
            ADD_FAILURE() << "construction failed with " << error;
        return nullptr;
    }

    // Reads records only and no chunks, so it suits packages whose entries carry no content.
    std::vector<std::string> Names(PatchFileReader& reader)
    {
        std::vector<std::string> names;
        CHAR name[1024];
        for (CHAR* n = reader.FirstEntry(name); n; n = reader.NextEntry(name))
            names.push_back(n);
        return names;
    }

    ScratchDir scratch;
    Bytes held;
};

TEST_P(Reader, HeaderOnlyPackageHasNoEntries)
{
    auto reader = Make(PackageImage().TargetName("qn2.exe").Description("Release 2.1").bytes);
    ASSERT_TRUE(reader);
    EXPECT_STREQ(reader->QueryTargetName(nullptr), "qn2.exe");
    CHAR text[240];
    EXPECT_EQ(reader->QueryDescription(text), text);
    EXPECT_STREQ(text, "Release 2.1");
    // Given a buffer, the call copies the text and returns that buffer; given null, it returns the
    // header's own field.
    EXPECT_EQ(reader->QueryDescription(nullptr), reader->QueryHeader().description);
    CHAR name[1024];
    EXPECT_EQ(reader->FirstEntry(name), nullptr);
    EXPECT_EQ(reader->QueryRestartNeeded(), 0);
}

TEST_P(Reader, ChecksumSlotsAreTakenInOrderSkippingEmptyOnes)
{
    // Only slots 0 and 5 are filled, and the four between them must not show up as values.
    auto reader = Make(PackageImage().Checksum(0, 0x11111111).Checksum(5, 0x55555555).bytes);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->QueryChecksumValues(), (std::vector<ULONG>{0x11111111, 0x55555555}));
    // The order matters: the search that finds nothing comes last, so the error queried next is
    // the state after a miss.
    EXPECT_TRUE(reader->FindChecksum(0x55555555));
    EXPECT_FALSE(reader->FindChecksum(0x12345678));
    EXPECT_EQ(reader->QueryChecksumList().QueryError(), BERR_CNR_NOT_FOUND);
}

TEST_P(Reader, NoChecksumsAcceptNothing)
{
    auto reader = Make(PackageImage().bytes);
    ASSERT_TRUE(reader);
    // Searching for 0 shows that an unused slot does not count as a checksum of 0, which would
    // accept a file nobody listed.
    EXPECT_FALSE(reader->FindChecksum(0));
    EXPECT_EQ(reader->QueryChecksumList().QueryError(), BERR_CNR_NOT_FOUND);
}

TEST_P(Reader, WalksEntriesAndStartsAgainFromTheFirst)
{
    PackageImage image;
    image.Checksum(3, 7).Record("a.txt").Record("quillon.exe", 0x13).Record("b");
    auto reader = Make(image.bytes);
    ASSERT_TRUE(reader);
    const std::vector<std::string> expected{"a.txt", "quillon.exe", "b"};
    EXPECT_EQ(Names(*reader), expected);
    // The second walk must go back to the first record by itself, without adding the header's
    // checksum to the list again.
    EXPECT_EQ(Names(*reader), expected) << "FirstEntry after a complete walk";
    EXPECT_EQ(reader->QueryChecksumValues(), (std::vector<ULONG>{7})) << "checksums are added once";

    CHAR name[1024];
    ASSERT_TRUE(reader->FirstEntry(name));
    ASSERT_TRUE(reader->NextEntry(name));
    EXPECT_EQ(reader->QueryEntryRecord().attributes, 0x13u);
    EXPECT_EQ(reader->QueryEntryRecord().length, 0u) << "the length word is not kept";
}

TEST_P(Reader, ConstructionFailures)
{
    // The short cases hold the beginning of a correct size word (FC 09 00 00 is 2556 in
    // little-endian order), so they fail for their length alone. The others have a whole size word
    // outside 1 to 2556.
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty package", {}},
        {"one byte", {0xFC}},
        {"three bytes", {0xFC, 0x09, 0x00}},
        {"size word 0", PackageImage(0).bytes},
        {"size over 2556", PackageImage(2557).bytes},
        {"size far over 2556", PackageImage(0xFFFFFFFF).bytes},
    };
    for (const auto& c : cases) {
        int raised = 0;
        auto reader = Make(c.bytes, &raised);
        EXPECT_FALSE(reader) << c.what;
        EXPECT_EQ(raised, -1) << c.what;
    }
}

TEST_P(Reader, SmallerHeaderSizeStartsTheEntriesEarlier)
{
    // The size word says where the entries begin. With 16, the record follows at byte 16; the
    // checksum lies before that and is kept, while the target name lies beyond it and must read as
    // empty, not as bytes of the record.
    PackageImage image(16);
    image.Checksum(0, 0xAABBCCDD);
    image.bytes.resize(16);
    image.Record("early.dat");
    auto reader = Make(image.bytes);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->QueryChecksumValues(), (std::vector<ULONG>{0xAABBCCDD}));
    EXPECT_STREQ(reader->QueryTargetName(nullptr), "");
    EXPECT_EQ(Names(*reader), (std::vector<std::string>{"early.dat"}));
}

TEST_P(Reader, HeaderCutShortIsLoadedButYieldsNoEntries)
{
    // The size word still says 2556 but only 100 bytes exist. Slot 0 lies within them, so its
    // checksum is loaded, while the entries would start past the end and the walk is empty.
    auto reader = Make(PackageImage().Checksum(0, 9).Cut(100));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->QueryChecksumValues(), (std::vector<ULONG>{9}));
    EXPECT_TRUE(Names(*reader).empty());
}

TEST_P(Reader, DamagedRecordsEndTheEntries)
{
    // The sound record in front shows that damage ends the walk without costing the entries before
    // it.
    const auto withTail = [](const std::function<void(PackageImage&)>& tail) {
        PackageImage image;
        image.Record("good");
        tail(image);
        return image.bytes;
    };
    // A record's length is 36 fixed bytes plus the name and its NUL: 37 is an empty name and 1060
    // the longest allowed. For "abcdef" 42 leaves no room for the NUL (43 would), and for "abc" 41
    // is one more than the 40 it needs. A length of 3 less 36 would wrap to 4294967263 in 32
    // unsigned bits.
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"record cut short", [&] { auto b = withTail([](PackageImage& i) { i.Record("cut.txt"); }); b.resize(b.size() - 3); return b; }()},
        {"two stray bytes", withTail([](PackageImage& i) { i.Raw({1, 2}); })},
        {"length 37: empty name", withTail([](PackageImage& i) { i.Record("", 0x10, 37); })},
        {"length under 37 must not wrap", withTail([](PackageImage& i) { i.Record("x", 0x10, 3); })},
        {"length 0", withTail([](PackageImage& i) { i.Record("x", 0x10, 0); })},
        {"length over 1060", withTail([](PackageImage& i) { i.Record(std::string(1024, 'n'), 0x10, 1061); })},
        {"name without NUL", withTail([](PackageImage& i) { i.Record("abcdef", 0x10, 42); i.bytes.push_back('g'); })},
        {"name shorter than its length", withTail([](PackageImage& i) { i.Record("abc", 0x10, 41); i.bytes.push_back(0); })},
    };
    for (const auto& c : cases) {
        auto reader = Make(c.bytes);
        ASSERT_TRUE(reader) << c.what;
        EXPECT_EQ(Names(*reader), (std::vector<std::string>{"good"})) << c.what;
    }
}

TEST_P(Reader, LongestNameIsAccepted)
{
    // 1023 characters and the NUL fill a 1024-byte buffer exactly and give the record length 36 +
    // 1024 = 1060.
    const std::string longest(1023, 'q');
    auto reader = Make(PackageImage().Record(longest).bytes);
    ASSERT_TRUE(reader);
    EXPECT_EQ(Names(*reader), (std::vector<std::string>{longest}));
}

TEST_P(Reader, TextFieldsWithoutNulAreTerminatedInsideTheField)
{
    PackageImage image;
    // The description takes bytes 2316 to 2555, the end of the header. Filled with 240 letters it
    // has no NUL, so the reader must give up the last letter for one, leaving 239.
    for (std::size_t i = 0; i < 240; ++i)
        image.bytes[2316 + i] = 'd';
    auto reader = Make(image.bytes);
    ASSERT_TRUE(reader);
    EXPECT_EQ(std::string(reader->QueryDescription(nullptr)), std::string(239, 'd'));
}

TEST_P(Reader, ByteSourceOperations)
{
    auto reader = Make(PackageImage().bytes);
    ASSERT_TRUE(reader);
    unsigned char buffer[8];
    ULONG got = 77;
    // A count of 0 returns 0, as a failed read does, and leaves the byte count at 77.
    EXPECT_EQ(reader->Read(buffer, 0, &got), 0) << "count 0";
    EXPECT_EQ(got, 77u);
    ASSERT_TRUE(reader->Rewind());
    ASSERT_TRUE(reader->Read(buffer, 4, &got));
    EXPECT_EQ(got, 4u);
    // FC and 09 give 252 + 9 * 256 = 2556, the size word. This proves that Rewind goes to the
    // start of the package, which for a range is not the start of the file.
    EXPECT_EQ(buffer[0] | buffer[1] << 8, 2556);

    ASSERT_TRUE(reader->Close());
    // On a closed reader each of these calls fails with 0 or null, a second Close included.
    EXPECT_EQ(reader->Close(), 0);
    EXPECT_EQ(reader->Rewind(), 0);
    EXPECT_EQ(reader->Read(buffer, 4, &got), 0);
    EXPECT_EQ(reader->LoadHeader(), 0);
    CHAR name[1024];
    EXPECT_EQ(reader->FirstEntry(name), nullptr);
    EXPECT_EQ(reader->NextEntry(name), nullptr);

    ASSERT_TRUE(reader->Open()) << "Close then Open starts again";
    ASSERT_TRUE(reader->Read(buffer, 4, &got));
    EXPECT_EQ(buffer[0] | buffer[1] << 8, 2556);
}

TEST_P(Reader, ReadReturnsWhatIsLeftThenFails)
{
    auto reader = Make(PackageImage().Raw({0xAB, 0xCD}).bytes);
    ASSERT_TRUE(reader);
    unsigned char buffer[4] = {};
    ULONG got = 0;
    // Opening leaves the position right behind the header, where two bytes remain: a request for 4
    // succeeds with 2. In the range case the file goes on after them, and those bytes must not be
    // returned.
    ASSERT_TRUE(reader->Read(buffer, 4, &got)); // positioned after the header
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(buffer[1], 0xCD);
    got = 99;
    EXPECT_EQ(reader->Read(buffer, 4, &got), 0);
    // A failed read leaves the caller's count alone, so it must not be used after a 0.
    EXPECT_EQ(got, 99u);
}

TEST_P(Reader, ReadChunkChecksTheLimits)
{
    const struct {
        const char* what;
        std::uint8_t method;
        std::uint32_t stored, plain;
        PATCH_CHUNK_FAULT fault;
    } cases[] = {
        {"stored", 0, 5, 5, CHUNK_OK},
        {"lzw", 1, 5, 9, CHUNK_OK},
        {"empty last chunk", 0, 0, 0, CHUNK_OK},
        {"stored lengths differ", 0, 5, 6, CHUNK_LENGTHS_DIFFER},
        {"unknown method", 200, 5, 5, CHUNK_BAD_METHOD},
        {"lzr", METHOD_LZR, 5, 9, CHUNK_OK},
        {"lzr without data", METHOD_LZR, 0, 9, CHUNK_LZW_ONE_SIDED},
        {"lzr yielding nothing", METHOD_LZR, 3, 0, CHUNK_LZW_ONE_SIDED},
        {"delta base", METHOD_DELTA_BASE, DELTA_BASE_SIZE, 0, CHUNK_OK},
        {"delta base of another length", METHOD_DELTA_BASE, DELTA_BASE_SIZE - 1, 0, CHUNK_BAD_SHAPE},
        {"delta base with plain bytes", METHOD_DELTA_BASE, DELTA_BASE_SIZE, 1, CHUNK_BAD_SHAPE},
        {"delta", METHOD_DELTA, 3, 900, CHUNK_OK},
        {"delta yielding nothing", METHOD_DELTA, 3, 0, CHUNK_BAD_SHAPE},
        {"delta without data", METHOD_DELTA, 0, 9, CHUNK_BAD_SHAPE},
        {"delta over CHUNK_SIZE", METHOD_DELTA, 3, CHUNK_SIZE + 1, CHUNK_PLAIN_TOO_LONG},
        {"delta2", METHOD_DELTA2, 3, 900, CHUNK_OK},
        {"delta2 run over CHUNK_SIZE", METHOD_DELTA2, 9, 0xFFFFFFFFu, CHUNK_OK},
        {"delta2 yielding nothing", METHOD_DELTA2, 3, 0, CHUNK_BAD_SHAPE},
        {"delta2 without data", METHOD_DELTA2, 0, 9, CHUNK_BAD_SHAPE},
        {"delta2 stored over CHUNK_SIZE", METHOD_DELTA2, CHUNK_SIZE + 1, 9, CHUNK_STORED_TOO_LONG},
        {"removal", METHOD_REMOVE, 0, 0, CHUNK_OK},
        {"removal with data", METHOD_REMOVE, 1, 0, CHUNK_BAD_SHAPE},
        {"stored over CHUNK_SIZE", 1, CHUNK_SIZE + 1, 5, CHUNK_STORED_TOO_LONG},
        {"plain over CHUNK_SIZE", 1, 5, CHUNK_SIZE + 1, CHUNK_PLAIN_TOO_LONG},
        {"data cut short", 1, 17, 40, CHUNK_DATA_CUT},
    };
    std::vector<unsigned char> data(CHUNK_SIZE);
    for (const auto& c : cases) {
        PackageImage image;
        image.Record("f");
        // At most 16 bytes of data are written, whatever length the case declares. A length over
        // CHUNK_SIZE must therefore be reported before the data is read, or the fault would be
        // CHUNK_DATA_CUT, as it is for the declared 17.
        Bytes payload(c.stored <= 16 ? c.stored : 16, 0x5A);
        image.Chunk(payload, c.method, c.plain, true);
        // Overwrites the stored length, which sits 8 bytes before the data, with the one the case
        // declares.
        image.Put32(image.bytes.size() - payload.size() - 8, c.stored);
        auto reader = Make(image.bytes);
        ASSERT_TRUE(reader);
        CHAR name[1024];
        ASSERT_TRUE(reader->FirstEntry(name));
        ChunkHeader chunk;
        EXPECT_EQ(reader->ReadChunk(chunk, data.data()), c.fault) << c.what;
    }
}

TEST_P(Reader, ReadChunkFailsOnDataCutShort)
{
    PackageImage image;
    image.Record("f").Chunk(Bytes(10, 1), 0, 10, true);
    auto reader = Make(image.Cut(image.bytes.size() - 1));
    ASSERT_TRUE(reader);
    CHAR name[1024];
    ASSERT_TRUE(reader->FirstEntry(name));
    std::vector<unsigned char> data(CHUNK_SIZE);
    ChunkHeader chunk;
    EXPECT_EQ(reader->ReadChunk(chunk, data.data()), CHUNK_DATA_CUT);
    // The failed read used up the 9 bytes that were left, so the next call finds no chunk header.
    EXPECT_EQ(reader->ReadChunk(chunk, data.data()), CHUNK_HEADER_CUT);
}

// Runs each TEST_P once per source; the function makes the source's name the suffix of the test's
// name.
INSTANTIATE_TEST_SUITE_P(Sources, Reader, testing::Values(Source::File, Source::Range, Source::Memory),
                         [](const auto& info) {
                             return info.param == Source::File ? "File" : info.param == Source::Range ? "Range" : "Memory";
                         });

TEST(FileReader, ARangeBeyondTheEndOfItsFileRaisesEinval)
{
    ScratchDir scratch;
    const std::string name = scratch.File("short.exe");
    WriteBytes(name, Bytes(5000, 0));
    // With 2556 bytes wanted from a file of 5000, start 4000 would end at 6556. The last start is
    // -4096 as a signed offset, so a signed comparison would place the range's end before byte
    // 5000 and accept it.
    for (std::uint64_t start : {0ull, 4000ull, 0xFFFFFFFFFFFFF000ull}) {
        PatchFileReader reader(name.c_str(), start, 2556);
        // At 0 the bytes are there: no header in them.
        EXPECT_EQ(reader.QueryOpenError(), start == 0 ? -1 : EINVAL) << start;
        CHAR entry[NAME_FIELD_SIZE];
        EXPECT_EQ(reader.FirstEntry(entry), nullptr);
    }
}

TEST(FileReader, MissingFileRaisesErrno)
{
    ScratchDir scratch;
    PatchFileReader reader(scratch.File("absent.pkg").c_str());
    EXPECT_EQ(reader.QueryOpenError(), ENOENT);
}

TEST(FileReader, OverlongNameIsRefusedNotCut)
{
    const std::string name(1024, 'a');
    // A name cut to fit could open a different file, so the reader must report the length instead.
    PatchFileReader reader(name.c_str());
    EXPECT_EQ(reader.QueryOpenError(), ENAMETOOLONG);
}

// A source that fails as told: its Open (with an errno or none), or every
// read from byte `failFrom` on.
class ToldSource : public PatchMemorySource {
public:
    ToldSource(const Bytes& bytes, int openErrno, bool openFails, std::uint64_t failFrom)
        : PatchMemorySource(bytes.data(), static_cast<ULONG>(bytes.size())), openErrno(openErrno),
          openFails(openFails), failFrom(failFrom)
    {
    }
    INT Open() override
    {
        // `served` counts the bytes since the last Open or Rewind, so `failFrom` is a position in
        // the package and a repeated walk fails at the same place.
        served = 0;
        if (!openFails)
            return PatchMemorySource::Open();
        // The errno is set even when it is 0, so that no older value is taken for the reason.
        errno = openErrno;
        return 0;
    }
    INT Rewind() override
    {
        served = 0;
        return PatchMemorySource::Rewind();
    }
    INT Read(void* destination, ULONG count, ULONG* bytesRead) override
    {
        // A read fails as a whole if it would reach past `failFrom`: with 100 and 98 bytes served,
        // a request for 4 fails. The flag is set anew by each read, which tells an error from the
        // plain end of the data, where the base class returns 0 too.
        readFailed = served + count > failFrom;
        if (readFailed)
            return 0;
        const INT read = PatchMemorySource::Read(destination, count, bytesRead);
        if (read)
            served += *bytesRead;
        return read;
    }

private:
    int openErrno;
    bool openFails;
    std::uint64_t failFrom, served = 0;
};

// A reader takes what its source tells: why it cannot be opened (EIO when
// it says nothing), and a read error in the walk, which the cursor learns
// from the source itself.
TEST(SourceReader, TellsWhatItsSourceTells)
{
    const Bytes image = PackageImage().StoredFile("a.txt", "content").StoredFile("b.txt", "more").bytes;
    // A limit of ~0 is never reached. With 100 the header cannot be loaded, hence -1; 20 bytes
    // before the end, "a.txt" is still read in full and the walk stops at the second record.
    const struct {
        const char* what;
        int openErrno;
        bool openFails;
        std::uint64_t failFrom;
        int openError;
        std::vector<std::string> entries;
        INT readFailed;
    } cases[] = {
        {"sound", 0, false, ~0ull, 0, {"a.txt", "b.txt"}, 0},
        {"open fails with EACCES", EACCES, true, ~0ull, EACCES, {}, 0},
        {"open fails saying nothing", 0, true, ~0ull, EIO, {}, 0},
        {"reads fail inside the header", 0, false, 100, -1, {}, 1},
        {"reads fail inside the second record", 0, false, image.size() - 20, 0, {"a.txt"}, 1},
    };
    for (const auto& c : cases) {
        PatchFileReader reader(std::make_unique<ToldSource>(image, c.openErrno, c.openFails, c.failFrom));
        EXPECT_EQ(reader.QueryOpenError(), c.openError) << c.what;
        std::vector<std::string> entries;
        CHAR name[NAME_FIELD_SIZE];
        for (CHAR* found = reader.FirstEntry(name); found; found = reader.NextEntry(name)) {
            entries.push_back(found);
            ChunkHeader chunk;
            std::vector<unsigned char> data(CHUNK_SIZE);
            // Reads up to the last chunk, or to the first fault, so that the walk passes over
            // content as well as records.
            while (reader.ReadChunk(chunk, data.data()) == CHUNK_OK && !(chunk.flags & CHUNK_LAST)) {
            }
        }
        EXPECT_EQ(entries, c.entries) << c.what;
        EXPECT_EQ(reader.QueryCursor().ReadFailed(), c.readFailed) << c.what;
    }
}

} // namespace
