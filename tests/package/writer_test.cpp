/*
 * Packs scratch files with PatchWriter and reads the package back, as raw bytes or through the
 * file and memory readers. The fixture gives a test its own folder and one package path. Sources
 * are written there and added to a writer, and the package is read only after the writer's block
 * has ended, so that it is complete. Header fields are checked through the reader's queries,
 * content chunk by chunk through ChunksOf.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crc32.h"
#include "patchmem.h"
#include "patchwalk.h"
#include "patchrdr.h"
#include "patchwrt.h"
#include "scratch.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// How the writer cut and packed one chunk. In the cases below flags 1 marks the last chunk of an
// entry, method 0 content stored as it is and method 1 content packed by LZW.
struct ChunkShape {
    std::uint8_t flags, method;
    std::uint32_t plainLength;
    bool operator==(const ChunkShape&) const = default;
};

// Reads the chunks of the entry just reached, checking the data against
// what the writer was given.
std::vector<ChunkShape> ChunksOf(PatchFileReader& reader, Bytes* content)
{
    std::vector<ChunkShape> shapes;
    std::vector<unsigned char> data(CHUNK_SIZE), expanded(CHUNK_SIZE);
    LzwWorkArea area;
    for (;;) {
        ChunkHeader chunk;
        // DecodeChunk points this at the chunk's content, which is copied out before the next
        // round reuses the buffers.
        const unsigned char* plain = nullptr;
        if (reader.ReadChunk(chunk, data.data()) != CHUNK_OK
            || DecodeChunk(chunk, data.data(), expanded.data(), &plain, area) != CHUNK_OK) {
            ADD_FAILURE() << "damaged chunk";
            return shapes;
        }
        shapes.push_back({chunk.flags, chunk.method, chunk.plainLength});
        if (content)
            content->insert(content->end(), plain, plain + chunk.plainLength);
        // Every entry ends in a flagged chunk, even an empty file's, so the loop needs no length
        // and leaves the reader behind the entry's data.
        if (chunk.flags & CHUNK_LAST)
            return shapes;
    }
}

class Writer : public testing::Test {
protected:
    std::string Source(const std::string& leaf, const Bytes& content)
    {
        std::string name = scratch.File(leaf);
        WriteBytes(name, content);
        return name;
    }
    // Declared before package, whose initializer calls scratch.File: members are built in the
    // order of declaration.
    ScratchDir scratch;
    std::string package = scratch.File("out.pkg");
};

TEST_F(Writer, ChunkingFollowsThePieceSizes)
{
    // Each piece of CHUNK_SIZE bytes picks its own method, so one entry can mix packed and stored
    // chunks. A file that ends just on a piece boundary, as the two whole chunks do, closes with
    // an empty flagged chunk.
    const struct {
        const char* what;
        Bytes content;
        std::vector<ChunkShape> chunks;
    } cases[] = {
        {"empty file", {}, {{1, 0, 0}}},
        {"abc: its stream is not shorter", {'a', 'b', 'c'}, {{1, 0, 3}}},
        {"one byte more than a chunk", RandomBytes(CHUNK_SIZE + 1, 1), {{0, 0, CHUNK_SIZE}, {1, 0, 1}}},
        {"1.5 chunks of equal bytes", Bytes(CHUNK_SIZE + 0x10000, 0x41), {{0, 1, CHUNK_SIZE}, {1, 1, 0x10000}}},
        {"two whole chunks", Bytes(2 * CHUNK_SIZE, 0), {{0, 1, CHUNK_SIZE}, {0, 1, CHUNK_SIZE}, {1, 0, 0}}},
        {"two chunks and five bytes", RandomBytes(2 * CHUNK_SIZE + 5, 2, 16),
         {{0, 1, CHUNK_SIZE}, {0, 1, CHUNK_SIZE}, {1, 0, 5}}},
    };
    for (const auto& c : cases) {
        {
            PatchWriter writer(package.c_str());
            ASSERT_TRUE(writer.AddFile(Source("f.bin", c.content).c_str())) << c.what;
        }
        // The same bytes read alike from a file and from memory.
        const Bytes image = ReadBytes(package);
        PatchFileReader fromFile(package.c_str());
        PatchMemoryReader fromMemory(image.data(), image.size());
        for (PatchFileReader* reader : {static_cast<PatchFileReader*>(&fromFile),
                                        static_cast<PatchFileReader*>(&fromMemory)}) {
            CHAR name[1024];
            ASSERT_TRUE(reader->FirstEntry(name)) << c.what;
            EXPECT_STREQ(name, "f.bin");
            Bytes content;
            EXPECT_EQ(ChunksOf(*reader, &content), c.chunks) << c.what;
            EXPECT_EQ(content, c.content) << c.what;
            EXPECT_EQ(reader->NextEntry(name), nullptr) << c.what;
        }
    }
}

TEST_F(Writer, HeaderHoldsTheFinalTextsAndChecksums)
{
    {
        PatchWriter writer(package.c_str());
        writer.SetTargetName("first.exe");
        writer.AddChecksum(0x11);
        writer.AddChecksum(0x22);
        writer.AddChecksum(0x33);
        writer.SetDescription("Quillon II 2.1");
        writer.SetTargetName("QNII.EXE"); // the last one wins
    }
    const Bytes image = ReadBytes(package);
    // 2556 is the header's full size, which its own size field repeats below; the first record of
    // a package with files starts at that offset.
    ASSERT_EQ(image.size(), 2556u) << "a writer without files makes the header alone";
    PatchMemoryReader reader(image.data(), image.size());
    EXPECT_STREQ(reader.QueryTargetName(nullptr), "QNII.EXE");
    EXPECT_STREQ(reader.QueryDescription(nullptr), "Quillon II 2.1");
    const PackageHeader& h = reader.QueryHeader();
    EXPECT_EQ(h.size, 2556u);
    EXPECT_EQ((std::vector<std::uint32_t>{h.checksums[0], h.checksums[1], h.checksums[2], h.checksums[3]}),
              (std::vector<std::uint32_t>{0x11, 0x22, 0x33, 0}));
    for (unsigned slot = 3; slot < 64; ++slot)
        EXPECT_EQ(h.checksums[slot], 0u);
}

TEST_F(Writer, SixtyFifthChecksumIsRefused)
{
    {
        PatchWriter writer(package.c_str());
        // Values 1 to 64 go to slots 0 to 63, so the last accepted one is found in slot 63, and a
        // refused 65 must leave it untouched.
        for (ULONG v = 1; v <= 64; ++v)
            ASSERT_TRUE(writer.AddChecksum(v));
        EXPECT_FALSE(writer.AddChecksum(65));
    }
    const Bytes image = ReadBytes(package);
    PatchMemoryReader reader(image.data(), image.size());
    EXPECT_EQ(reader.QueryHeader().checksums[63], 64u);
    EXPECT_FALSE(reader.FindChecksum(65));
}

TEST_F(Writer, EntryNameIsThePartAfterAnySeparator)
{
    std::filesystem::create_directories(scratch.path / "dir");
    const std::string nested = Source("dir/a.txt", {'x'});
    {
        PatchWriter writer(package.c_str());
        ASSERT_TRUE(writer.AddFile(nested.c_str()));
    }
    const Bytes image = ReadBytes(package);
    PatchMemoryReader reader(image.data(), image.size());
    CHAR name[1024];
    ASSERT_TRUE(reader.FirstEntry(name));
    EXPECT_STREQ(name, "a.txt");
    // The record begins right after the header with its length, 16 bits, low byte first; the shift
    // binds tighter than the or. The 5 is the length of a.txt alone, so the folder part added
    // nothing.
    EXPECT_EQ(image[2556] | image[2557] << 8, 42) << "record length 37 + 5";
}

TEST_F(Writer, FilesThatCannotBeReadAddNothing)
{
    std::filesystem::create_directories(scratch.path / "folder");
    const std::string good = Source("good.txt", {'g'});
    // Starts at -1 so that the 1 expected below can only have come from the writer. It is read
    // after the writer is gone, so it must outlive the block.
    INT sound = -1;
    {
        PatchWriter writer(package.c_str(), &sound);
        EXPECT_FALSE(writer.AddFile(scratch.File("missing.txt").c_str()));
        EXPECT_FALSE(writer.AddFile(scratch.File("folder").c_str()));
        EXPECT_TRUE(writer.AddFile(good.c_str()));
    }
    EXPECT_EQ(sound, 1) << "refused files are no write failure";
    const Bytes image = ReadBytes(package);
    PatchMemoryReader reader(image.data(), image.size());
    CHAR name[1024];
    ASSERT_TRUE(reader.FirstEntry(name));
    EXPECT_STREQ(name, "good.txt");
    ChunksOf(reader, nullptr);
    EXPECT_EQ(reader.NextEntry(name), nullptr);
}

TEST_F(Writer, UncreatablePackageRaisesErrno)
{
    try {
        PatchWriter writer(scratch.File("no/such/folder/p.pkg").c_str());
        FAIL() << "constructed";
    } catch (int e) {
        EXPECT_NE(e, 0);
        EXPECT_NE(e, -1);
    }
}

TEST_F(Writer, EntriesKeepTheOrderOfAdding)
{
    {
        PatchWriter writer(package.c_str());
        // Each file holds just the first letter of its name, so the check below also catches
        // content attached to the wrong entry.
        for (const char* leaf : {"c.txt", "a.txt", "b.txt"})
            ASSERT_TRUE(writer.AddFile(Source(leaf, {static_cast<std::uint8_t>(leaf[0])}).c_str()));
    }
    PatchFileReader reader(package.c_str());
    std::vector<std::string> names;
    CHAR name[1024];
    for (CHAR* n = reader.FirstEntry(name); n; n = reader.NextEntry(name)) {
        names.push_back(n);
        Bytes content;
        ChunksOf(reader, &content);
        EXPECT_EQ(content, Bytes{static_cast<std::uint8_t>(n[0])});
    }
    EXPECT_EQ(names, (std::vector<std::string>{"c.txt", "a.txt", "b.txt"}));
}

TEST_F(Writer, ClearedWriterTakesSixtyFourChecksumsAgain)
{
    PatchWriter writer(package.c_str());
    for (ULONG v = 1; v <= MAX_CHECKSUMS; ++v)
        ASSERT_TRUE(writer.AddChecksum(v));
    writer.Clear();
    // A full second round shows that Clear reset the count; the refusal after it shows that the
    // limit still stands.
    for (ULONG v = 1; v <= MAX_CHECKSUMS; ++v)
        ASSERT_TRUE(writer.AddChecksum(v)) << v;
    EXPECT_FALSE(writer.AddChecksum(65));
}

} // namespace

namespace {

// The CRC-32 of an entry's chunks (headers and stored bytes), which follow
// the package's first record.
std::uint32_t ChunksCrc(const Bytes& package)
{
    // The length counts the record from its own first byte, so adding it to the header size lands
    // on the first chunk.
    const std::uint32_t record = std::uint32_t(package[PACKAGE_HEADER_SIZE]) | package[PACKAGE_HEADER_SIZE + 1] << 8;
    const std::size_t at = PACKAGE_HEADER_SIZE + record;
    // Runs to the end of the package, so the result stands for one entry's chunks only when the
    // package holds a single entry.
    return Crc32Update(package.data() + at, static_cast<ULONG>(package.size() - at), 0);
}

} // namespace

// The LZW method writes the chunks every writer before it wrote: the value
// is that of a package built by the patchtool before LZR of the same file.
TEST_F(Writer, TheLzwMethodWritesTheChunksOfEveryWriterBefore)
{
    const std::string source = Source("QNII.DIC", RandomBytes(3 * CHUNK_SIZE + 77, 5, 40));
    // The first round leaves the method unset, the second sets it: both must give the same sum, so
    // LZW is also the default.
    for (bool set : {false, true}) {
        {
            PatchWriter writer(package.c_str());
            if (set)
                writer.SetMethod(PatchMethod::Lzw);
            ASSERT_TRUE(writer.AddFile(source.c_str()));
        }
        EXPECT_EQ(ChunksCrc(ReadBytes(package)), 0xF8E4512Au);
    }
}

// The other methods read back to the same content, and LZR packs smaller.
TEST_F(Writer, LzrAndSmallestPackTheSameContent)
{
    const Bytes content = RandomBytes(2 * LZR_WINDOW + 5000, 6, 40);
    const std::string source = Source("QNII.DIC", content);
    std::size_t lzwSize = 0;
    // Lzw comes first because its size is the mark the other two must stay under; with lzwSize
    // still 0 their check could not pass.
    for (PatchMethod method : {PatchMethod::Lzw, PatchMethod::Lzr, PatchMethod::Smallest}) {
        {
            PatchWriter writer(package.c_str());
            writer.SetMethod(method);
            writer.SetThreads(2);
            ASSERT_TRUE(writer.AddFile(source.c_str()));
        }
        const Bytes bytes = ReadBytes(package);
        if (method == PatchMethod::Lzw)
            lzwSize = bytes.size();
        else
            EXPECT_LT(bytes.size(), lzwSize);
        PatchMemoryReader reader(bytes.data(), bytes.size());
        EXPECT_TRUE(CheckPackage(reader, PATCH_CHECK_CONTENT).sound);
    }
}
