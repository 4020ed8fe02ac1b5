#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bclfile.h"
#include "bclsys.h"
#include "bcltime.h"
#include "crc32.h"
#include "dates.h"
#include "deltapkg.h"
#include "faultfs.h"
#include "patchmem.h"
#include "patchwrt.h"
#include "pkgimage.h"
#include "scratch.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A product folder and a place for the files the package is built from.
class Extract : public testing::Test {
protected:
    // Sources are kept apart from the product folder, so a file that turns up there was not put
    // there by building the package.
    void SetUp() override
    {
        std::filesystem::create_directories(product);
        std::filesystem::create_directories(sources);
    }

    // Builds a package of `files` (name, content) and returns its bytes.
    Bytes Build(const std::vector<std::pair<std::string, Bytes>>& files, const std::string& target = "",
                ULONG accept = 0)
    {
        const std::string package = scratch.File("p.pkg");
        {
            // The writer's scope must end before the package is read back, as no other call
            // finishes the file.
            PatchWriter writer(package.c_str());
            writer.SetTargetName(target.c_str());
            // 0 stands for no accepted checksum, so this helper cannot add a checksum of 0.
            if (accept)
                writer.AddChecksum(accept);
            for (const auto& [name, content] : files) {
                const std::string path = (sources / name).string();
                WriteBytes(path, content);
                // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that
                // returns a value.
                EXPECT_TRUE(writer.AddFile(path.c_str())) << name;
            }
        }
        return ReadBytes(package);
    }

    // Applies every entry as the updater does; the results, one per entry
    // (and, when asked, why each failed), telling `observer` of every chunk.
    std::vector<INT> Apply(const Bytes& image, INT* restart = nullptr, std::vector<ULONG>* errors = nullptr,
                           PatchExtractObserver* observer = nullptr)
    {
        ScopedCwd cwd(product);
        PatchMemoryReader reader(image.data(), image.size());
        reader.SetExtractObserver(observer);
        std::vector<INT> results;
        CHAR name[1024];
        for (CHAR* found = reader.FirstEntry(name); found; found = reader.NextEntry(name)) {
            results.push_back(reader.ExtractEntry());
            if (errors)
                errors->push_back(reader.QueryEntryError());
        }
        if (restart)
            *restart = reader.QueryRestartNeeded();
        return results;
    }

    Bytes Product(const std::string& name) { return ReadBytes((product / name).string()); }

    // Must stay declared before the two paths, which are initialised from it in declaration order.
    ScratchDir scratch;
    std::filesystem::path product = scratch.path / "product";
    std::filesystem::path sources = scratch.path / "sources";
};

TEST_F(Extract, WritesNewAndReplacesExistingFiles)
{
    // Three full chunks and a last one of 77 bytes, so the content has to be joined correctly
    // across chunks.
    const Bytes big = RandomBytes(3 * CHUNK_SIZE + 77, 5, 40);
    const Bytes image = Build({{"new.dat", big}, {"old.txt", {'n', 'e', 'w'}}, {"empty", {}}});
    // The old file is longer than its 3-byte replacement, so writing over it in place would leave
    // old bytes behind and show.
    WriteBytes((product / "old.txt").string(), Bytes(500, 'o'));
    // Starts at a value the check below rejects, so a flag that was never set is noticed.
    INT restart = -1;
    EXPECT_EQ(Apply(image, &restart), (std::vector<INT>{1, 1, 1}));
    EXPECT_EQ(restart, 0);
    EXPECT_EQ(Product("new.dat"), big);
    EXPECT_EQ(Product("old.txt"), (Bytes{'n', 'e', 'w'}));
    EXPECT_TRUE(Product("empty").empty());
    EXPECT_EQ(FolderNames(product), (std::vector<std::string>{"empty", "new.dat", "old.txt"}))
        << "no staging file is left behind";
}

// The plain bytes of each chunk the reader reports done.
class ChunkLog : public PatchExtractObserver {
public:
    // Sizes are kept in one list across entries, with nothing to mark where an entry ends.
    void OnChunkDone(std::uint32_t plainBytes) override { chunks.push_back(plainBytes); }
    std::vector<std::uint32_t> chunks;
};

// The observer hears of each chunk once it is done, with its plain bytes: a
// large file several times, an entry that gets no output too, a damaged
// chunk never.
TEST_F(Extract, ObserverHearsOfEveryChunkWithItsPlainBytes)
{
    ChunkLog log;
    const Bytes big = RandomBytes(3 * CHUNK_SIZE + 77, 5, 40);
    EXPECT_EQ(Apply(Build({{"big.dat", big}, {"small.txt", {'a', 'b', 'c'}}}), nullptr, nullptr, &log),
              (std::vector<INT>{1, 1}));
    // The big file gives three full chunks and 77 bytes; the 3 is the whole of small.txt.
    EXPECT_EQ(log.chunks, (std::vector<std::uint32_t>{CHUNK_SIZE, CHUNK_SIZE, CHUNK_SIZE, 77, 3}));

    // The log keeps adding across runs, so the first package's chunks have to go.
    log.chunks.clear();
    PackageImage image;
    image.StoredFile("CON", "payload").StoredFile("fine.txt", "ok");
    // The chunk claims 10 bytes but 9 remain after pop_back, so it is never done and adds nothing
    // to the log.
    image.Record("cut.txt").Chunk(Bytes(10, 'x'), 0, 10, true).bytes.pop_back();
    EXPECT_EQ(Apply(image.bytes, nullptr, nullptr, &log), (std::vector<INT>{0, 1, 0}));
    // 7 is "payload", read through although CON is refused as a name; 2 is "ok".
    EXPECT_EQ(log.chunks, (std::vector<std::uint32_t>{7, 2}));
}

TEST_F(Extract, RestoresTheLastWriteDate)
{
    const std::string source = (sources / "dated.txt").string();
    WriteBytes(source, {'d'});
    BCL_FileInfo info(source.c_str());
    BCL_DateTime when;
    when.SetMonth(BMONTH(7));
    when.SetDay(14);
    when.SetYear(2021);
    when.SetHour(9);
    when.SetMinute(26);
    when.SetSecond(53);
    info.SetDate(when, BFILEDATE_WRITE);
    info.SetDate(when, BFILEDATE_ACCESS);
    // The dates have to be on the source file before the writer adds it, because the package takes
    // them from there.
    ASSERT_TRUE(info.Write());

    const std::string package = scratch.File("p.pkg");
    {
        PatchWriter writer(package.c_str());
        ASSERT_TRUE(writer.AddFile(source.c_str()));
    }
    EXPECT_EQ(Apply(ReadBytes(package)), (std::vector<INT>{1}));
    BCL_FileInfo written((product / "dated.txt").string().c_str());
    ASSERT_TRUE(written.IsValid());
    EXPECT_TRUE(written.QueryDate(BFILEDATE_WRITE) == when);
    // Looking at the hour by itself makes a shift between local time and UTC easy to recognise in
    // a failure.
    EXPECT_EQ(written.QueryDate(BFILEDATE_WRITE).QueryHour(), 9);
}

// A read-only entry arrives read-only and with its dates: both are given to
// the staged file, the dates first, before it replaces the product file.
// Its access date is its write date: a package leaves out when its file
// was last read.
TEST_F(Extract, AReadOnlyEntryGetsItsDatesAndStaysReadOnly)
{
    const std::string source = (sources / "locked.dll").string();
    WriteBytes(source, {'r', 'o'});
    BCL_DateTime written = Date(2019, 3, 2, 17, 5, 1);
    BCL_DateTime accessed = Date(2020, 1, 2, 3, 4, 5);
    {
        BCL_FileInfo info(source.c_str());
        info.SetAttrs(BATTR_ARCHIVE | BATTR_READONLY);
        info.SetDate(written, BFILEDATE_WRITE);
        info.SetDate(accessed, BFILEDATE_ACCESS);
        ASSERT_TRUE(info.Write());
    }
    const std::string package = scratch.File("p.pkg");
    {
        PatchWriter writer(package.c_str());
        ASSERT_TRUE(writer.AddFile(source.c_str()));
    }
    WriteBytes((product / "locked.dll").string(), Bytes(40, 'o'));
    EXPECT_EQ(Apply(ReadBytes(package)), (std::vector<INT>{1}));

    const std::string installed = (product / "locked.dll").string();
    BCL_FileInfo result(installed.c_str());
    EXPECT_EQ(result.QueryAttrs(), BATTR_ARCHIVE | BATTR_READONLY);
    EXPECT_EQ(result.QueryDate(BFILEDATE_WRITE).QueryHour(), 17);
    EXPECT_TRUE(result.QueryDate(BFILEDATE_WRITE) == written);
    EXPECT_TRUE(result.QueryDate(BFILEDATE_ACCESS) == written);
    EXPECT_EQ(Product("locked.dll"), (Bytes{'r', 'o'}));
    for (const std::string& name : {source, installed}) {
        BCL_FileInfo unlock(name.c_str()); // let the scratch folder go
        unlock.SetAttrs(BATTR_ARCHIVE);
        unlock.Write();
    }
}

// A damaged chunk fails its entry, keeps the existing file as it was, and
// ends the package there.
TEST_F(Extract, DamagedChunksLeaveTheProductFileAlone)
{
    using Image = PackageImage;
    const Bytes lzwOfAbc = {0x61, 0xC4, 0x8C, 0x01, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00};
    // Each `chunks` adds its damage after the record of keep.txt. In "cut inside a chunk header",
    // for example, a sound chunk that is not the last is followed by 4 zero bytes, fewer than the
    // 10 a header takes.
    const struct {
        const char* what;
        std::function<void(Image&)> chunks;
        bool cut; // the package ends there; otherwise an entry follows
    } cases[] = {
        {"cut inside the data of a chunk that is not the last",
         [](Image& i) { i.Chunk(Bytes(CHUNK_SIZE, 'x'), 0, CHUNK_SIZE, false); i.bytes.resize(i.bytes.size() - 9); }, true},
        {"cut inside the last chunk's data", [](Image& i) { i.Chunk(Bytes(10, 'x'), 0, 10, true); i.bytes.pop_back(); }, true},
        {"cut inside a chunk header", [](Image& i) { i.Chunk(Bytes(10, 'x'), 0, 10, false); i.bytes.resize(i.bytes.size() + 4); }, true},
        {"no last chunk", [](Image& i) { i.Chunk(Bytes(10, 'x'), 0, 10, false); }, true},
        {"unknown method", [](Image& i) { i.Chunk(Bytes(3, 'x'), 2, 3, true); }, false},
        {"stored lengths differ", [](Image& i) { i.Chunk(Bytes(3, 'x'), 0, 4, true); }, false},
        {"LZW expands short of plainLength", [&](Image& i) { i.Chunk(lzwOfAbc, 1, 4, true); }, false},
        {"LZW stream damaged", [](Image& i) { i.Chunk({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, 1, 3, true); }, false},
    };
    for (const auto& c : cases) {
        // Written afresh for each case, so one that wrongly changed the file cannot affect the
        // next.
        WriteBytes((product / "keep.txt").string(), Bytes(100, 'k'));
        Image image;
        image.Record("keep.txt");
        c.chunks(image);
        if (!c.cut)
            image.StoredFile("after.txt", "never reached");
        // A single result even where after.txt follows: the reader cannot tell where the next
        // record starts once a chunk is damaged.
        EXPECT_EQ(Apply(image.bytes), (std::vector<INT>{0})) << c.what;
        EXPECT_EQ(Product("keep.txt"), Bytes(100, 'k')) << c.what;
        EXPECT_EQ(FolderNames(product), (std::vector<std::string>{"keep.txt"})) << c.what;
    }
}

// Why an entry failed, as the updater's log reports it: a code for each kind
// of fault in the package, and 0 again for a sound entry after it.
TEST_F(Extract, TellsWhyAnEntryFailed)
{
    constexpr std::size_t FIRST_RECORD = 2556;
    // The length of `errors` matters as well: it says how many entries the walk should reach.
    const struct {
        const char* what;
        PackageImage image;
        std::vector<ULONG> errors;
    } cases[] = {
        {"a name that is not plain", PackageImage().StoredFile("..\\up.txt", "x").StoredFile("fine.txt", "ok"),
         {ENTRY_ERROR_INVALID_NAME, 0}},
        {"content that misses its CRC-32",
         PackageImage().StoredFile("a.txt", "content").RecordCrc(FIRST_RECORD, Crc32Update("other", 5, 0))
             .StoredFile("fine.txt", "ok"),
         {ENTRY_ERROR_CRC, 0}},
        // The package ends at a damaged chunk: no entry follows.
        {"a chunk of an unknown method", PackageImage().Record("a.txt").Chunk(Bytes(3, 'x'), 2, 3, true),
         {ENTRY_ERROR_INVALID_DATA}},
        {"written", PackageImage().StoredFile("fine.txt", "ok"), {0}},
    };
    for (const auto& c : cases) {
        std::vector<ULONG> errors;
        Apply(c.image.bytes, nullptr, &errors);
        EXPECT_EQ(errors, c.errors) << c.what;
        // Clears the output for the next case; remove simply returns false where no fine.txt was
        // written.
        std::filesystem::remove(product / "fine.txt");
    }
}

TEST_F(Extract, NamesThatAreNotPlainWriteNothingAnywhere)
{
    // Covers both separators, a drive prefix, the dot names, devices in any case and with an
    // extension, wildcards and a control character.
    const char* const names[] = {"../escape.txt", "sub/x.txt", "sub\\x.txt", "C:x.txt", ".", "..",
                                 "CON", "nul.txt", "Com1", "lpt9.log", "a*b", "q?.txt", "tab\tname"};
    for (const char* bad : names) {
        PackageImage image;
        image.StoredFile(bad, "payload").StoredFile("fine.txt", "ok");
        // Unlike a damaged chunk, a refused name does not end the walk: its chunks can still be
        // read, so the entry after it is written.
        EXPECT_EQ(Apply(image.bytes), (std::vector<INT>{0, 1})) << bad;
        EXPECT_EQ(FolderNames(product), (std::vector<std::string>{"fine.txt"})) << bad;
        // "../escape.txt" would land here, one level above the product folder.
        EXPECT_EQ(FolderNames(scratch.path), (std::vector<std::string>{"product", "sources"})) << bad;
        std::filesystem::remove(product / "fine.txt");
    }
}

// Staging names start at the tick count; names that exist already, such as
// those a run before left for a pending restart, are passed over.
TEST_F(Extract, StagingNeverOverwritesAnExistingFile)
{
    const Bytes image = Build({{"QNII.EXE", {'n', 'e', 'w'}}});
    constexpr ULONG kTaken = 1024;
    // Read after Build, so the time spent building does not use up the range of taken names.
    const ULONG start = BCL_QueryTicks() & 0xFFFF;
    for (ULONG i = 0; i < kTaken; ++i) {
        char name[16];
        // The mask wraps the number as a four-digit name must: with a start of 0xFFFF, the second
        // name is USE0000.NEW.
        std::snprintf(name, sizeof name, "USE%04lx.NEW", static_cast<unsigned long>((start + i) & 0xFFFF));
        WriteBytes((product / name).string(), {'k', 'e', 'e', 'p'});
    }
    EXPECT_EQ(Apply(image), (std::vector<INT>{1}));
    EXPECT_EQ(Product("QNII.EXE"), (Bytes{'n', 'e', 'w'}));
    const auto names = FolderNames(product);
    // The taken names plus QNII.EXE: a lower count means one was lost, a higher one that a staging
    // file stayed behind.
    EXPECT_EQ(names.size(), kTaken + 1);
    for (const std::string& n : names) {
        if (n != "QNII.EXE") {
            ASSERT_EQ(Product(n), (Bytes{'k', 'e', 'e', 'p'})) << n;
        }
    }
}

TEST_F(Extract, TargetCheckComparesTheInstalledFile)
{
    const Bytes installed = {'v', '1'};
    // The CRC is taken from a copy outside the product folder, because the first check needs the
    // target to be absent.
    WriteBytes((sources / "probe").string(), installed);
    ULONG crc = 0;
    ASSERT_TRUE(FileCrc32((sources / "probe").string().c_str(), crc));

    PackageImage image;
    // The matching value sits in slot 3, behind two slots left unset, so a search that stopped at
    // the first empty slot would miss it.
    image.TargetName("QNII.EXE").Checksum(0, 1).Checksum(3, crc).Checksum(7, 2);
    ScopedCwd cwd(product);
    // One reader serves all three checks, so each CheckTarget has to read the file again rather
    // than remember its last answer.
    PatchMemoryReader reader(image.bytes.data(), image.bytes.size());
    EXPECT_EQ(reader.CheckTarget(), 0) << "target absent";
    WriteBytes("QNII.EXE", installed);
    EXPECT_EQ(reader.CheckTarget(), 1) << "accepted in slot 3";
    WriteBytes("QNII.EXE", {'v', '2'});
    EXPECT_EQ(reader.CheckTarget(), 0);
    EXPECT_EQ(reader.QueryChecksumList().QueryError(), BERR_CNR_NOT_FOUND);
}

// ExtractEntry, the folder's sync after the walk and CheckTarget act on the
// folder only through the reader's file system: a failure there is theirs.
TEST_F(Extract, OneEntryOperationsGoThroughTheFileSystemSeam)
{
    const Bytes installed = {'v', '1'};
    WriteBytes((sources / "probe").string(), installed);
    ULONG crc = 0;
    ASSERT_TRUE(FileCrc32((sources / "probe").string().c_str(), crc));
    PackageImage image;
    image.TargetName("QNII.EXE").Checksum(0, crc).StoredFile("QNII.EXE", "v2").StoredFile("b.txt", "b");
    ScopedCwd cwd(product);
    WriteBytes("QNII.EXE", installed);

    FaultyFileSystem counting;
    {
        PatchMemoryReader reader(image.bytes.data(), image.bytes.size());
        reader.SetFileSystem(&counting);
        EXPECT_EQ(reader.CheckTarget(), 1);
        EXPECT_GT(counting.Count(FaultyFileSystem::READ), 0) << "the target read through the seam";
        CHAR name[1024];
        ASSERT_TRUE(reader.FirstEntry(name));
        EXPECT_EQ(reader.ExtractEntry(), 1);
        EXPECT_EQ(counting.Count(FaultyFileSystem::WRITE), 1);
        EXPECT_EQ(counting.Count(FaultyFileSystem::MOVE), 1);
        EXPECT_EQ(reader.NextEntry(name), name);
        EXPECT_EQ(reader.ExtractEntry(), 1);
        EXPECT_EQ(reader.NextEntry(name), nullptr);
        EXPECT_EQ(counting.Count(FaultyFileSystem::SYNC), 1) << "the folder synced once, at the walk's end";
    }
    EXPECT_EQ(Product("QNII.EXE"), (Bytes{'v', '2'}));

    WriteBytes("QNII.EXE", installed);
    std::filesystem::remove("b.txt");
    const struct {
        int op;
        INT target;       // CheckTarget's result
        INT firstEntry;   // ExtractEntry's result for QNII.EXE
    } cases[] = {
        {FaultyFileSystem::READ, 0, 1},
        {FaultyFileSystem::WRITE, 1, 0},
        {FaultyFileSystem::MOVE, 1, 0},
    };
    for (const auto& c : cases) {
        FaultyFileSystem faulty;
        faulty.FailAt(c.op, 1, 5);
        PatchMemoryReader reader(image.bytes.data(), image.bytes.size());
        reader.SetFileSystem(&faulty);
        EXPECT_EQ(reader.CheckTarget(), c.target) << FaultyFileSystem::NameOf(c.op);
        CHAR name[1024];
        ASSERT_TRUE(reader.FirstEntry(name));
        EXPECT_EQ(reader.ExtractEntry(), c.firstEntry) << FaultyFileSystem::NameOf(c.op);
        if (!c.firstEntry) {
            EXPECT_EQ(reader.QueryEntryError(), 5u) << FaultyFileSystem::NameOf(c.op);
            EXPECT_EQ(Product("QNII.EXE"), installed) << FaultyFileSystem::NameOf(c.op);
            EXPECT_EQ(FolderNames(product), (std::vector<std::string>{"QNII.EXE"})) << FaultyFileSystem::NameOf(c.op);
        }
        WriteBytes("QNII.EXE", installed);
    }
}

// Every product file is afterwards its old content or its new content,
// byte for byte, wherever the package was cut.
TEST_F(Extract, TruncatedPackagesNeverMixOldAndNew)
{
    const std::vector<std::pair<std::string, Bytes>> update = {
        {"a.dll", RandomBytes(CHUNK_SIZE + 3000, 11, 30)},
        {"b.txt", Bytes(5000, 'b')},
        {"c.exe", RandomBytes(2 * CHUNK_SIZE + 10, 12)},
    };
    const std::vector<std::pair<std::string, Bytes>> installed = {
        {"a.dll", Bytes(70000, 'A')}, {"b.txt", Bytes(10, 'B')}, {"c.exe", Bytes(9, 'C')}};
    const Bytes image = Build(update);

    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < image.size(); at += 1009)
        cuts.push_back(at);
    for (std::size_t at = 2556; at < 2556 + 80; ++at) // in and around the first record
        cuts.push_back(at);
    cuts.push_back(image.size() - 1);

    for (std::size_t cut : cuts) {
        for (const auto& [name, content] : installed)
            WriteBytes((product / name).string(), content);
        const Bytes truncated(image.begin(), image.begin() + static_cast<long>(cut));
        Apply(truncated); // cut inside the header: a reader without entries
        for (std::size_t i = 0; i < update.size(); ++i) {
            const Bytes now = Product(update[i].first);
            EXPECT_TRUE(now == update[i].second || now == installed[i].second)
                << update[i].first << " mixed after a cut at " << cut;
        }
        EXPECT_EQ(FolderNames(product).size(), 3u) << "staging files left after a cut at " << cut;
    }
}

// A delta entry of either stream is rebuilt from the file of its name; one
// made from another file writes nothing and says why.
TEST_F(Extract, RebuildsDeltasOfBothStreamsFromTheFileOfTheirName)
{
    const Bytes old = RandomBytes(5 * CHUNK_SIZE, 21, 200);
    Bytes changed(old);
    changed[100] ^= 1;
    changed[4 * CHUNK_SIZE] ^= 1;
    changed.insert(changed.begin() + 3000, 50, 'x');
    Bytes other(old);
    other[4 * CHUNK_SIZE] ^= 0x40;
    for (std::uint8_t method : {METHOD_DELTA, METHOD_DELTA2}) {
        SCOPED_TRACE(int(method));
        PackageImage image;
        AddDeltaEntry(image, "a.bin", old, changed, method).Seal();
        WriteBytes((product / "a.bin").string(), old);
        EXPECT_EQ(Apply(image.bytes), (std::vector<INT>{1}));
        EXPECT_TRUE(Product("a.bin") == changed);

        WriteBytes((product / "a.bin").string(), other);
        std::vector<ULONG> errors;
        EXPECT_EQ(Apply(image.bytes, nullptr, &errors), (std::vector<INT>{0}));
        EXPECT_TRUE(errors[0] == ENTRY_ERROR_CRC || errors[0] == ENTRY_ERROR_INVALID_DATA) << errors[0];
        EXPECT_TRUE(Product("a.bin") == other);
    }
}

// A delta whose base chunk names another file is rebuilt from that one; a
// base name that is no plain path reads nothing and writes nothing.
TEST_F(Extract, RebuildsADeltaFromTheFileItsBaseChunkNames)
{
    const Bytes old = RandomBytes(3 * CHUNK_SIZE, 22, 200);
    Bytes changed(old);
    changed[1000] ^= 1;
    WriteBytes((product / "old.bin").string(), old);
    PackageImage image;
    AddDeltaEntry(image, "new.bin", old, changed, METHOD_DELTA2, "old.bin").Seal();
    EXPECT_EQ(Apply(image.bytes), (std::vector<INT>{1}));
    EXPECT_TRUE(Product("new.bin") == changed);
    EXPECT_TRUE(Product("old.bin") == old);

    std::filesystem::remove(product / "new.bin");
    PackageImage outside;
    AddDeltaEntry(outside, "new.bin", old, changed, METHOD_DELTA2, "..\\old.bin").Seal();
    std::vector<ULONG> errors;
    EXPECT_EQ(Apply(outside.bytes, nullptr, &errors), (std::vector<INT>{0}));
    EXPECT_EQ(errors[0], static_cast<ULONG>(ENTRY_ERROR_INVALID_NAME));
    EXPECT_FALSE(std::filesystem::exists(product / "new.bin"));
}

} // namespace
