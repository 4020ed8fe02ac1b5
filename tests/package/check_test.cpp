// The rule for a sound package: every way a package can be damaged is
// found before anything is written, and older packages without integrity
// words still pass.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "crc32.h"
#include "patchmem.h"
#include "patchname.h"
#include "patchwalk.h"
#include "patchwrt.h"
#include "pkgimage.h"
#include "scratch.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The verdict on a package held in memory; a package whose reader cannot
// even be made is not sound either.
PatchWalkResult Check(const Bytes& bytes, PATCH_CHECK depth = PATCH_CHECK_STANDARD)
{
    // The open error is asked for before the walk, because a constructor cannot return a verdict.
    // The refusal gets the same shape as a walk's result, so callers compare `sound` and `fault`
    // alike for both.
    PatchMemoryReader reader(bytes.data(), bytes.size());
    if (reader.QueryOpenError()) {
        PatchWalkResult refused;
        refused.sound = 0;
        refused.fault = "no readable header";
        return refused;
    }
    return CheckPackage(reader, depth);
}

std::uint32_t CrcOf(const std::string& text)
{
    return Crc32Update(text.data(), static_cast<ULONG>(text.size()), 0);
}

// Entries are written in the order given, so `second` is judged against `first`. The order decides
// the fault: "bin\lib" before "BIN\LIB\a.dll" puts the second below an entry, while the reverse
// makes it a folder of one.
Bytes TwoFiles(const std::string& first, const std::string& second)
{
    PackageImage image;
    image.StoredFile(first, "one").StoredFile(second, "two");
    return image.bytes;
}

// The one entry is harmless, so the verdict depends on the target name alone.
Bytes WithTarget(const std::string& target)
{
    PackageImage image;
    image.TargetName(target).StoredFile("a.txt", "a");
    return image.bytes;
}

// Offset of the first record of a PackageImage.
constexpr std::size_t FIRST_RECORD = 2556;

// `name` and `fault` are kept as bare pointers and outlive the function that fills them in, so
// they must point to string literals. `name` also becomes part of a test's name, where gtest
// accepts only letters, digits and underscores.
struct DamagedCase {
    const char* name;
    Bytes bytes;
    const char* fault; // a part of the fault's text
};

// Runs while gtest registers the tests, before any test body, so it only builds images and asserts
// nothing. Each image should carry one kind of damage, or another fault may be reported in place
// of the expected one.
std::vector<DamagedCase> DamagedCases()
{
    std::vector<DamagedCase> cases;
    PackageImage sealed;
    sealed.StoredFile("a.txt", "content");
    sealed.Seal();

    // The byte is added after sealing, so the length word is one less than the real size. The
    // length is the fault expected here, not the CRC.
    Bytes longer = sealed.bytes;
    longer.push_back(0);
    cases.push_back({"LengthWordDisagrees", longer, "bytes long"});
    PackageImage crcWrong = sealed;
    // Only the first byte of the stored CRC is read: the new word is that byte with bit 0 flipped,
    // and zeros above it.
    crcWrong.Put32(4, crcWrong.bytes[4] ^ 1u);
    cases.push_back({"CrcWordDisagrees", crcWrong.bytes, "CRC-32"});
    PackageImage lengthOnly;
    // The CRC word stays 0 here. A length word that is not 0 must be compared even so, and 1 is
    // not this image's length.
    lengthOnly.StoredFile("a.txt", "content").Put32(8, 1);
    cases.push_back({"LengthWithoutItsCrc", lengthOnly.bytes, "bytes long"});

    // One character over the limit for a component; the folder before it does not count towards
    // the 256. The string needs a name of its own because the table below holds a pointer into it.
    const std::string longComponent = std::string("d\\") + std::string(256, 'x');
    // The bad name stands sometimes first and sometimes second, so a check that looked at one
    // entry only would fail. The bytes B9, B2 and B3 are the superscript digits of code page 1252,
    // which Windows also takes as device numbers. A hex escape swallows every hex digit after it,
    // so take care when a letter from a to f follows one.
    const struct {
        const char* what;
        const char *first, *second;
        const char* fault;
    } names[] = {
        {"NameEndingInADot", "a.txt.", "b.txt", "plain relative path"},
        {"NameEndingInASpace", "a.txt ", "b.txt", "plain relative path"},
        {"SuperscriptOneDevice", "COM\xB9", "b.txt", "plain relative path"},
        {"SuperscriptTwoDevice", "lpt\xB2.txt", "b.txt", "plain relative path"},
        {"SuperscriptThreeDevice", "b.txt", "Com\xB3.log", "plain relative path"},
        {"DeviceAsAFolder", "bin\\nul\\a.txt", "b.txt", "plain relative path"},
        {"DeviceOfDigitZero", "COM0", "b.txt", "plain relative path"},
        {"DeviceOfDigitZeroWithExtension", "b.txt", "lpt0.dat", "plain relative path"},
        {"TheUpdatesFolder", "qnupdate.tmp\\QNUPDATE.JNL", "b.txt", "plain relative path"},
        {"TheJournal", "Qnupdate.jnl", "b.txt", "plain relative path"},
        {"AStagingName", "USE0001.NEW", "b.txt", "plain relative path"},
        {"AStagingNameInLowerCase", "b.txt", "use0001.new", "plain relative path"},
        {"AnOldCopysNameInAFolder", "bin\\use12345678.Old", "b.txt", "plain relative path"},
        {"ParentComponent", "bin\\..\\..\\a.txt", "b.txt", "plain relative path"},
        {"EmptyComponent", "bin\\\\a.txt", "b.txt", "plain relative path"},
        {"LeadingSeparator", "\\a.txt", "b.txt", "plain relative path"},
        {"TrailingSeparator", "bin\\", "b.txt", "plain relative path"},
        {"SlashSeparator", "bin/a.txt", "b.txt", "plain relative path"},
        {"DriveInAComponent", "bin\\C:a.txt", "b.txt", "plain relative path"},
        {"ComponentOver255", longComponent.c_str(), "b.txt", "plain relative path"},
        {"SameNameInOtherCase", "README.TXT", "readme.txt", "same path"},
        {"SameAccentedNameInOtherCase", "\xE9t\xE9.txt", "\xC9T\xC9.TXT", "same path"},
        {"SamePathInOtherCase", "Bin\\Data\\a.txt", "BIN\\data\\A.TXT", "same path"},
        {"FileIsAFolderOfALaterEntry", "bin\\lib", "BIN\\LIB\\a.dll", "below an earlier entry"},
        {"FileIsAFolderOfAnEarlierEntry", "bin\\lib\\a.dll", "Bin\\Lib", "a folder of an earlier entry"},
    };
    for (const auto& n : names)
        cases.push_back({n.what, TwoFiles(n.first, n.second), n.fault});

    // Each kind of entry keeps to its own chunks.
    const Bytes base(DELTA_BASE_SIZE, 0);
    const std::size_t record = FIRST_RECORD;
    PackageImage baseOnly;
    // The arguments of Chunk are the data, the method, the plain length and whether it is the
    // entry's last chunk. The made-up result CRC of 1 keeps the case clear of the fault for a
    // delta that records none.
    baseOnly.Record("a.dll").RecordCrc(record, 1).Chunk(base, METHOD_DELTA_BASE, 0, true);
    cases.push_back({"DeltaWithoutDeltaChunks", baseOnly.bytes, "without delta chunks"});
    PackageImage storedInDelta;
    // The stored chunk is sound in itself, two bytes declared as two; only its place after a delta
    // base is wrong.
    storedInDelta.Record("a.dll").RecordCrc(record, 1).Chunk(base, METHOD_DELTA_BASE, 0, false).Chunk(
        {1, 2}, METHOD_STORED, 2, true);
    cases.push_back({"StoredChunkInsideADelta", storedInDelta.bytes, "another method inside a delta"});
    PackageImage deltaInFile;
    // The stored chunk comes first and makes the entry a plain file, so the delta chunk after it
    // is the one out of place.
    deltaInFile.Record("a.dll").Chunk({1, 2}, METHOD_STORED, 2, false).Chunk({1, 2, 3}, METHOD_DELTA, 9, true);
    cases.push_back({"DeltaChunkInsideAFile", deltaInFile.bytes, "inside a file's chunks"});
    PackageImage bothStreams;
    bothStreams.Record("a.dll").RecordCrc(record, 1).Chunk(base, METHOD_DELTA_BASE, 0, false).Chunk(
        {1, 2, 3}, METHOD_DELTA, 9, false).Chunk({0, 2, 3}, METHOD_DELTA2, 9, true);
    cases.push_back({"ChunksOfBothDeltaStreamsInOneDelta", bothStreams.bytes, "both delta streams"});
    PackageImage delta2InFile;
    delta2InFile.Record("a.dll").Chunk({1, 2}, METHOD_STORED, 2, false).Chunk({0, 2, 3}, METHOD_DELTA2, 9, true);
    cases.push_back({"Delta2ChunkInsideAFile", delta2InFile.bytes, "inside a file's chunks"});
    // A base named by another path: the name must be whole and plain.
    auto namedBase = [&](const std::string& name, std::uint16_t lengthWord) {
        // A named base is the fixed part, a 16-bit length with its low byte first, then the name
        // without a terminator: "b.dll" with length 5 adds 05 00 and five bytes. The length is
        // passed separately so that it can disagree with the name.
        Bytes stored(DELTA_BASE_SIZE, 0);
        stored.push_back(static_cast<std::uint8_t>(lengthWord));
        stored.push_back(static_cast<std::uint8_t>(lengthWord >> 8));
        stored.insert(stored.end(), name.begin(), name.end());
        PackageImage image;
        image.Record("a.dll").RecordCrc(record, 1).Chunk(stored, METHOD_DELTA_BASE, 0, false).Chunk(
            {0, 2, 3}, METHOD_DELTA2, 9, true);
        return image.bytes;
    };
    // In turn: a parent folder, a drive, a device below a folder, the updater's own journal and a
    // trailing separator. Each length word is right, so the name alone is at fault.
    for (const char* name : {"..\\b.dll", "C:\\b.dll", "bin\\NUL", "QNUPDATE.TMP\\QNUPDATE.JNL", "b\\"})
        cases.push_back({"NamedBaseNotAPlainPath", namedBase(name, static_cast<std::uint16_t>(std::strlen(name))),
                         "base is named by no plain relative path"});
    // The name has five bytes and the word claims six, so the name would end beyond the chunk's
    // data.
    cases.push_back({"NamedBaseLengthBeyondItsBytes", namedBase("b.dll", 6), "base is named by no plain"});
    // The explicit count of 7 keeps the bytes after the NUL; without it the string would stop at
    // "b". The length word agrees with the bytes, and read as a C string the name would pass for
    // the plain name "b".
    cases.push_back({"NamedBaseWithANul", namedBase(std::string("b\0c.dll", 7), 7), "base is named by no plain"});
    PackageImage uncheckedDelta;
    // RecordCrc is left out on purpose: this is the fault under test, which the delta cases above
    // avoid.
    uncheckedDelta.Record("a.dll").Chunk(base, METHOD_DELTA_BASE, 0, false).Chunk({1, 2, 3}, METHOD_DELTA, 9, true);
    cases.push_back({"DeltaWithoutResultCrc", uncheckedDelta.bytes, "no CRC-32 of its result"});
    PackageImage twoRemovals;
    // Either chunk would make a valid removal alone; the first is marked as not the last, so both
    // belong to one entry.
    twoRemovals.Record("a.dll").Chunk({}, METHOD_REMOVE, 0, false).Chunk({}, METHOD_REMOVE, 0, true);
    cases.push_back({"RemovalWithTwoChunks", twoRemovals.bytes, "more than one chunk"});
    PackageImage removalAsFolder;
    // A removal is held to the same path rules as a file: "BIN" is already the folder of
    // "bin\a.dll", in another case.
    removalAsFolder.StoredFile("bin\\a.dll", "a").Record("BIN").Chunk({}, METHOD_REMOVE, 0, true);
    cases.push_back({"RemovalOfAFolderOfAnEntry", removalAsFolder.bytes, "a folder of an earlier entry"});

    PackageImage emptyWithData;
    // Plain length and data must be empty together. Here 12 bytes of data claim to expand to
    // nothing; the next case claims 5 bytes from no data.
    emptyWithData.Record("a.txt").Chunk(Bytes(12, 0x55), 1, 0, true);
    cases.push_back({"CompressedChunkOfNoBytesCarriesData", emptyWithData.bytes, "no plain bytes"});
    PackageImage bytesWithoutData;
    bytesWithoutData.Record("a.txt").Chunk({}, 1, 5, true);
    cases.push_back({"CompressedChunkWithoutData", bytesWithoutData.bytes, "no plain bytes"});

    for (const char* target : {"/dev/zero", "\\Windows\\win.ini", "C:QNII.EXE", "C:\\QNII.EXE",
                               "\\\\server\\share\\QNII.EXE", "..\\QNII.EXE", "BIN\\..\\..\\QNII.EXE",
                               "BIN\\\\QNII.EXE", "NUL", "BIN\\CON.EXE", "QNII.EXE\\", "QNUPDATE.JNL", "LPT0"})
        cases.push_back({"TargetNotAPlainRelativePath", WithTarget(target), "target name"});

    // A header too small for its own size word: before the image was
    // cleared, this read as a sound, empty package.
    Bytes sizeOne(2306, 0);
    sizeOne[0] = 1;
    // This fault's text comes from Check itself: the reader reports an open error and the walk
    // never starts.
    cases.push_back({"SizeWordOfOneBeforeZeros", sizeOne, "no readable header"});

    // An older package (no words) is expanded: a wrong content CRC shows.
    PackageImage contentWrong;
    // The image is not sealed, so the wrong CRC has to show at the standard depth too, by
    // expanding the content.
    contentWrong.StoredFile("a.txt", "content").RecordCrc(FIRST_RECORD, CrcOf("contents"));
    cases.push_back({"ContentMissesItsRecordedCrc", contentWrong.bytes, "content's CRC-32"});
    return cases;
}

// gtest finds this by argument lookup, so it must stay in the namespace of DamagedCase. Without
// it, a failure would print the raw bytes of the parameter.
void PrintTo(const DamagedCase& c, std::ostream* out)
{
    *out << c.name;
}

class DamagedPackage : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedPackage, IsFoundByTheCheck)
{
    const DamagedCase& c = GetParam();
    // The deeper check must report the same fault as the standard one, not merely some fault.
    for (PATCH_CHECK depth : {PATCH_CHECK_STANDARD, PATCH_CHECK_CONTENT}) {
        const PatchWalkResult result = Check(c.bytes, depth);
        EXPECT_FALSE(result.sound) << "depth " << depth;
        EXPECT_NE(result.fault.find(c.fault), std::string::npos) << result.fault;
    }
}

// Windows compares names in upper case of the ANSI code page: a pair of
// names that differ only in the case of one letter writes one file. Every
// byte from 0x80 up is tried against every other, so a letter dropped from
// the fold (or a sign folded that is none) shows.
TEST(NameFolding, PairsTheLettersOfCodePage1252)
{
    // These four pairs do not follow the distance of 0x20 that holds for the rest: 0x9A lies 0x10
    // above 0x8A, and 0xFF lies 0x60 above 0x9F.
    std::set<std::pair<int, int>> pairs = {{0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xFF, 0x9F}};
    // For example 0xE9 pairs with 0xC9. The loop stops at 0xFE because 0xFF has its capital at
    // 0x9F; going on would wrongly pair it with 0xDF.
    for (int lower = 0xE0; lower <= 0xFE; ++lower)
        if (lower != 0xF7) // the division sign
            pairs.insert({lower, lower - 0x20});
    for (int a = 0x80; a <= 0xFF; ++a) {
        for (int b = 0x80; b <= 0xFF; ++b) {
            if (a == b)
                continue;
            // The prefixes differ in case as well, so a pair folds to one name only if plain ASCII
            // letters are folded too.
            const std::string first = std::string("x") + static_cast<char>(a);
            const std::string second = std::string("X") + static_cast<char>(b);
            // The set holds each pair once, lower case first, while the loops meet it in both
            // orders.
            const bool same = pairs.count({a, b}) || pairs.count({b, a});
            EXPECT_EQ(FoldFileName(first.c_str()) == FoldFileName(second.c_str()), same) << std::hex << a << " " << b;
        }
    }
    // And through the check of a package, for the four letters whose
    // capitals lie below 0xC0.
    for (const auto& [lower, upper] : {std::pair{0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xFF, 0x9F}}) {
        // The byte 0x80 pairs with no other, so the two names differ in one letter only. The space
        // after it also ends the hex escape.
        const std::string a = std::string("\x80 ") + static_cast<char>(lower) + ".txt";
        const std::string b = std::string("\x80 ") + static_cast<char>(upper) + ".txt";
        EXPECT_FALSE(Check(TwoFiles(a, b)).sound) << std::hex << lower;
    }
}

// Many paths, so that the set has grown many times: each kind of conflict
// is still found and names the earlier path as it was given.
TEST(EntryPaths, ConflictsAmongManyNameTheEarlierPath)
{
    // Add returns null for a path that fits and otherwise the fault's text; after a refusal,
    // Conflict gives the earlier path.
    EntryPathSet paths;
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(paths.Add("Dir" + std::to_string(i % 50) + "\\File" + std::to_string(i) + ".txt"), nullptr) << i;
    // File i lies in folder i % 50, so File4907 is in Dir7 and File3 in Dir3. Dir12 holds a
    // hundred files, and the first one added, File12, is the one to be named.
    const struct {
        const char* path;
        const char* fault;
        const char* earlier;
    } cases[] = {
        {"dir7\\FILE4907.TXT", "same path", "Dir7\\File4907.txt"},
        {"DIR12", "a folder of an earlier entry", "Dir12\\File12.txt"},
        {"dir3\\file3.txt\\x.dll", "below an earlier entry", "Dir3\\File3.txt"},
    };
    for (const auto& c : cases) {
        const char* fault = paths.Add(c.path);
        ASSERT_NE(fault, nullptr) << c.path;
        EXPECT_NE(std::string(fault).find(c.fault), std::string::npos) << c.path << ": " << fault;
        EXPECT_EQ(paths.Conflict(), c.earlier) << c.path;
    }
    // Near misses that must be accepted: a path that continues an earlier one without a separator
    // is not below it, and Dir50 is a new folder, since the loop ends at Dir49.
    EXPECT_EQ(paths.Add("Dir7\\File4907.txt.bak"), nullptr);
    EXPECT_EQ(paths.Add("Dir50\\File1.txt"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedPackage, testing::ValuesIn(DamagedCases()),
                         [](const testing::TestParamInfo<DamagedCase>& info) {
                             // The index keeps names unique, since the rows for base names and for
                             // target names each share one name.
                             return std::string(info.param.name) + "_" + std::to_string(info.index);
                         });

TEST(SoundPackage, OlderPackagesAndPlainTargetsPass)
{
    PackageImage older; // every reserved word 0, as older writers leave them
    older.TargetName("QNII.EXE").StoredFile("a.txt", "one").StoredFile("b.txt", "two");
    const PatchWalkResult result = Check(older.bytes);
    EXPECT_TRUE(result.sound) << result.fault;
    EXPECT_FALSE(result.integrityWords);

    // The counterpart of the refused targets: a target may use a slash, which an entry's name may
    // not, and "..QNII.EXE" merely begins with dots without being a parent folder.
    for (const char* target : {"", "QNII.EXE", "BIN\\QNII.EXE", "bin/qnii.exe", "..QNII.EXE"})
        EXPECT_TRUE(Check(WithTarget(target)).sound) << target;

    PackageImage sealed;
    // Seal comes last: a CRC recorded after it would change bytes that the integrity words already
    // cover.
    sealed.StoredFile("a.txt", "one").RecordCrc(FIRST_RECORD, CrcOf("one")).Seal();
    const PatchWalkResult sealedResult = Check(sealed.bytes, PATCH_CHECK_CONTENT);
    EXPECT_TRUE(sealedResult.sound) << sealedResult.fault;
    EXPECT_TRUE(sealedResult.integrityWords);
}

// A package as patchtool builds it: stored and compressed chunks, an entry
// of several chunks, integrity words.
class WrittenPackage : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string text = scratch.File("MANUAL.TXT");
        std::string manual;
        // The text runs past CHUNK_SIZE so that its entry needs a second chunk, and it repeats
        // itself so that it compresses.
        while (manual.size() < CHUNK_SIZE + 3000)
            manual += "Quillon II writes letters and reports, page " + std::to_string(manual.size()) + ".\r\n";
        WriteBytes(text, Bytes(manual.begin(), manual.end()));
        const std::string random = scratch.File("QNII.DAT");
        // Random bytes do not shrink, which gives the package its stored chunk.
        WriteBytes(random, RandomBytes(5000, 7));
        const std::string package = scratch.File("p.pkg");
        {
            // The inner scope ends the writer before the package is read back; nothing else here
            // closes the file.
            PatchWriter writer(package.c_str());
            writer.SetTargetName("QNII.EXE");
            writer.SetDescription("bit flips");
            writer.AddChecksum(0x12345678);
            ASSERT_TRUE(writer.AddFile(text.c_str()));
            ASSERT_TRUE(writer.AddFile(random.c_str()));
        }
        bytes = ReadBytes(package);
        // The untouched package must pass, or finding a flipped bit would prove nothing. The words
        // must be there too, because a changed date or attribute is still a valid value and only
        // they reveal it.
        const PatchWalkResult result = Check(bytes);
        ASSERT_TRUE(result.sound) << result.fault;
        ASSERT_TRUE(result.integrityWords);
    }

    // The package with one bit of the byte at `offset` flipped.
    Bytes Flipped(std::size_t offset, unsigned bit) const
    {
        Bytes damaged = bytes;
        // `at` throws for an offset beyond the package instead of writing outside it; `bit` runs
        // from 0 to 7.
        damaged.at(offset) ^= static_cast<std::uint8_t>(1u << bit);
        return damaged;
    }

    ScratchDir scratch;
    Bytes bytes;
};

TEST_F(WrittenPackage, OneFlippedBitIsFoundWhereverItLies)
{
    const std::size_t record = FIRST_RECORD;
    // MANUAL.TXT was added first, so its record is the first: 2556 + 37 + 10 puts its chunk header
    // at 2603. The header takes 10 bytes, so data starts at 2613 and the flip in "chunk data"
    // falls at 2813.
    const std::size_t chunkHeader = record + 37 + std::string("MANUAL.TXT").size();
    const struct {
        const char* where;
        std::size_t offset;
    } places[] = {
        {"header: description", 2316 + 3},
        {"header: accepted checksum", 12},
        {"record: attributes", record + 8},
        {"record: last-write date", record + 21},
        {"chunk header: plain length", chunkHeader + 7},
        {"chunk data", chunkHeader + 10 + 200},
        {"last byte", bytes.size() - 1},
    };
    for (const auto& place : places)
        for (unsigned bit : {0u, 7u})
            EXPECT_FALSE(Check(Flipped(place.offset, bit)).sound) << place.where << ", bit " << bit;
}

TEST_F(WrittenPackage, ManyFlippedBitsAreAllFound)
{
    // A fixed seed makes each run try the same flips, and the message gives the offset and bit
    // needed to repeat one alone.
    std::mt19937 rng(20261218);
    for (int i = 0; i < 400; ++i) {
        const std::size_t offset = rng() % bytes.size();
        const unsigned bit = rng() % 8;
        ASSERT_FALSE(Check(Flipped(offset, bit)).sound) << "offset " << offset << ", bit " << bit;
    }
}

TEST_F(WrittenPackage, RecordsCarryTheContentCrc)
{
    struct Records : PatchWalkVisitor {
        const char* OnEntry(const CHAR* name, const EntryRecord& record, std::uint64_t) override
        {
            // Stores the name as a string of its own, so the list does not depend on the walk's
            // pointer once the call is over.
            crcs.emplace_back(name, record.contentCrc);
            // Null raises no objection to the entry, so the walk goes on to the next.
            return nullptr;
        }
        void OnChunk(const ChunkHeader&) override {}
        std::vector<std::pair<std::string, std::uint32_t>> crcs;
    } records;
    PatchMemoryReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(CheckPackage(reader, PATCH_CHECK_CONTENT, &records).sound);
    // Checked before the loop, which would pass without comparing anything if the visitor had
    // heard of no entry.
    ASSERT_EQ(records.crcs.size(), 2u);
    for (const auto& [name, recorded] : records.crcs) {
        ULONG crc = 0;
        // The entry's name is also the name of its source in the scratch folder, so the CRC is
        // taken afresh from the file that was packed.
        ASSERT_TRUE(FileCrc32(scratch.File(name).c_str(), crc));
        EXPECT_EQ(recorded, crc) << name;
    }
    // The recorded length counts the whole package, header included.
    EXPECT_EQ(reader.QueryHeader().packageLength, bytes.size());
}

} // namespace
