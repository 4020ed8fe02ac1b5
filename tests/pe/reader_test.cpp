// The portable reader of an executable's headers and resources: a sound
// file reads as its resources; every damaged or crafted one is refused with
// its reason, never read outside its bytes.
#include <gtest/gtest.h>

#include <functional>

#include "bclperes.h"
#include "exeimage.h"

namespace {

// Builds a sample executable in memory, reads it back and compares the parsed headers and resource
// tree with the values the sample was built from. ReadExe returns the image, the resources, a
// success flag and a fault text together, so one call serves both the sound and the refused files.
// The damage cases start from a fresh sample each time, overwrite chosen fields and look for a
// phrase in the fault. The places to overwrite come from the ExeImage that built the file, so
// Build has to run before its recorded offsets are used.
Bytes DataOf(const Bytes& file, const BCL_ResourceData& data)
{
    // Nothing is bounds-checked here: the data must come from a successful read of this same file,
    // or the iterators would run past its end.
    return Bytes(file.begin() + static_cast<long>(data.fileOffset),
                 file.begin() + static_cast<long>(data.fileOffset + data.size));
}

TEST(PeReader, ReadsTheHeadersAndEveryResource)
{
    ExeImage exe = SampleExe();
    const Bytes file = exe.Build();
    Read r = ReadExe(file);
    ASSERT_TRUE(r.ok) << r.fault;

    ASSERT_EQ(r.image.sections.size(), 3u);
    EXPECT_STREQ(r.image.sections[1].name, ".rsrc");
    EXPECT_EQ(r.image.sections[1].fileOffset, ExeImage::RSRC_FILE);
    EXPECT_EQ(r.image.Directory(BCL_PE_BASE_RELOCATIONS).address, exe.relocAddress);
    EXPECT_EQ(r.image.symbolTable, exe.symbolFile);

    const BCL_ResourceTable& root = r.resources.Root();
    // The four root entries are one named type, TEMPLATES, and the integer types 6, 24 and 100.
    // Named entries precede integer ones in a resource table, hence TEMPLATES at index 0.
    ASSERT_EQ(root.entries.size(), 4u);
    EXPECT_EQ(root.entries[0].key, NamedKey("TEMPLATES"));
    const BCL_ResourceEntry* letter = root.entries[0].table->Find(NamedKey("LETTER"));
    ASSERT_NE(letter, nullptr);
    EXPECT_EQ(DataOf(file, letter->table->entries.at(0).data), exe.resources[0].data);
    EXPECT_EQ(letter->table->entries[0].data.codePage, 1252u);
    // Walks type, name and language for the integer types; the named type was followed by hand
    // above.
    for (const ExeImage::Resource& resource : exe.resources) {
        if (resource.type.named)
            continue;
        const BCL_ResourceEntry* name = root.Find(resource.type)->table->Find(resource.name);
        ASSERT_NE(name, nullptr);
        const BCL_ResourceEntry* language = name->table->Find(BCL_ResourceKey::Id(resource.language));
        ASSERT_NE(language, nullptr);
        EXPECT_EQ(DataOf(file, language->data), resource.data);
    }
    // The lookup by two ids takes no language. Resource 3 is the first one the sample holds under
    // 100/100, so its bytes are the expected answer.
    const BCL_ResourceData* package = r.resources.Find(100, 100);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(DataOf(file, *package), exe.resources[3].data) << "the first language";
    // One miss at the name level and one at the type level: both must give null rather than a
    // neighbouring resource.
    EXPECT_EQ(r.resources.Find(100, 101), nullptr);
    EXPECT_EQ(r.resources.Find(101, 100), nullptr);
}

TEST(PeReader, AFileWithoutResourcesReadsAsAnEmptyTree)
{
    ExeImage exe = SampleExe();
    Bytes file = exe.Build();
    // Directory entries take 8 bytes, so 16 is the address of entry 2, the resource table, and 20
    // is its size. Both are zeroed to say the file has none, although the section itself is still
    // there.
    Put32(file, ExeImage::DIRECTORY_OFFSET + 16, 0);
    Put32(file, ExeImage::DIRECTORY_OFFSET + 20, 0);
    Read r = ReadExe(file);
    ASSERT_TRUE(r.ok) << r.fault;
    EXPECT_TRUE(r.resources.Root().entries.empty());
    EXPECT_EQ(r.resources.Find(100, 100), nullptr);
}

// A source that claims more than 4 GiB: its first bytes are an executable's.
class HugeSource : public BCL_ByteSource {
public:
    // Only a reference to the bytes is kept, so they must outlive the source.
    explicit HugeSource(const Bytes& start) : bytes(start) {}
    // 5 GiB, which does not fit in 32 bits: a size narrowed to 32 bits would come out as 1 GiB and
    // slip under the limit.
    std::uint64_t QuerySize() const override { return 5ull << 30; }
    INT ReadAt(std::uint64_t offset, void* to, std::size_t count) override
    {
        // Reads are served from the real sample, so the headers are sound and the claimed size is
        // the one thing left to refuse.
        BCL_MemoryBytes inner(bytes.data(), bytes.size());
        return inner.ReadAt(offset, to, count);
    }

private:
    const Bytes& bytes;
};

TEST(PeReader, AFileOver4GiBIsRefused)
{
    const Bytes file = SampleExe().Build();
    HugeSource huge(file);
    BCL_PeImage image;
    std::string fault;
    EXPECT_FALSE(image.Read(huge, fault));
    EXPECT_NE(fault.find("larger than the 4 GiB"), std::string::npos) << fault;
}

// A file cut anywhere before the end of its last section's bytes.
TEST(PeReader, EveryCutBeforeTheEndOfTheSectionsIsRefused)
{
    ExeImage exe = SampleExe();
    const Bytes file = exe.Build();
    // The last section stores 0x200 bytes from relocFile, so the longest cut tried lacks just its
    // final byte. The symbol table behind that point is not part of this rule, which is why the
    // loop stops there.
    for (std::size_t size = 0; size < exe.relocFile + 0x200; ++size) {
        const Bytes cut(file.begin(), file.begin() + static_cast<long>(size));
        Read r = ReadExe(cut);
        EXPECT_FALSE(r.ok) << "cut to " << size << " bytes";
        EXPECT_FALSE(r.fault.empty()) << size;
    }
}

// One way to spoil a built sample. The text in what also becomes the test's name, so two rows must
// not reduce to the same name. The ExeImage passed to apply supplies the offsets that Build
// recorded.
struct Damage {
    const char* what;
    std::function<void(Bytes&, const ExeImage&)> apply;
    const char* fault; // the reason names this
};

// Offsets inside the resource section, as file offsets.
std::size_t Res(std::uint32_t offset)
{
    return ExeImage::RSRC_FILE + offset;
}

// A table is a 16-byte header followed by 8-byte entries: the key first, then at +4 the offset of
// a subtable or data entry. Tables are looked up by path, with "" for the root, so index 1 of the
// root lies 24 bytes after the table's start.
std::size_t Entry(const ExeImage& e, const std::string& table, unsigned index)
{
    return Res(e.tableAt.at(table) + 16 + 8 * index);
}

// Rows rely on the rest of the sample staying sound, so that the expected check is the one that
// fires. In the tree rows the top bit, 0x80000000, marks an offset as leading to a subtable;
// 0x80000000 alone therefore points back to the root at offset 0. In the last row 16 + 8 stored
// bytes leave room for the root's header and one of its four entries.
const Damage kDamages[] = {
    {"a file too short for the headers", [](Bytes& b, const ExeImage&) { b.resize(40); }, "too short"},
    {"no MZ signature", [](Bytes& b, const ExeImage&) { b[0] = 'X'; }, "MZ signature"},
    {"a PE header offset beyond the file", [](Bytes& b, const ExeImage&) { Put32(b, 0x3C, 0xFFFFFFF0); },
     "offset 0xfffffff0 lies beyond the end of the file"},
    {"no PE signature", [](Bytes& b, const ExeImage&) { b[ExeImage::PE_OFFSET] = 'X'; }, "no PE signature at 0x40"},
    {"an unknown optional header",
     [](Bytes& b, const ExeImage&) { Put16(b, ExeImage::OPTIONAL_OFFSET, 0x999); }, "magic"},
    {"more data directory entries than the header holds",
     [](Bytes& b, const ExeImage&) { Put32(b, ExeImage::OPTIONAL_OFFSET + 92, 1000); }, "data directory claims"},
    {"too many sections", [](Bytes& b, const ExeImage&) { Put16(b, ExeImage::PE_OFFSET + 6, 200); },
     "more than an image may have"},
    {"a section table beyond the header size", [](Bytes& b, const ExeImage&) { Put16(b, ExeImage::PE_OFFSET + 6, 10); },
     "does not cover the section table"},
    {"a file alignment that is no power of two",
     [](Bytes& b, const ExeImage&) { Put32(b, ExeImage::OPTIONAL_OFFSET + 36, 0x300); }, "alignments"},
    {"a file alignment beyond 64 KiB",
     [](Bytes& b, const ExeImage&) {
         // Both alignments are raised together to 128 KiB, a power of two, so that neither the
         // power-of-two rule nor a file alignment larger than the section alignment can be the
         // cause.
         Put32(b, ExeImage::OPTIONAL_OFFSET + 32, 0x20000);
         Put32(b, ExeImage::OPTIONAL_OFFSET + 36, 0x20000);
     },
     "alignments"},
    {"a stored size that overflows",
     [](Bytes& b, const ExeImage&) { Put32(b, ExeImage::SectionField(1, 16), 0xFFFFFFF0); },
     "run past the end of the file"},
    {"stored bytes beyond the end",
     [](Bytes& b, const ExeImage&) { Put32(b, ExeImage::SectionField(1, 20), 0xFFFFFE00); },
     "run past the end of the file"},
    {"stored bytes over the headers",
     [](Bytes& b, const ExeImage&) { Put32(b, ExeImage::SectionField(0, 20), 0x100); }, "overlap the headers"},
    {"sections out of order in memory",
     [](Bytes& b, const ExeImage&) { Put32(b, ExeImage::SectionField(1, 12), ExeImage::TEXT_ADDRESS); },
     "lies inside or before"},
    {"two sections' stored bytes overlapping",
     [](Bytes& b, const ExeImage&) { Put32(b, ExeImage::SectionField(1, 20), ExeImage::TEXT_FILE + 0x100); },
     "overlap those of"},
    {"a resource table in no section",
     [](Bytes& b, const ExeImage&) { Put32(b, ExeImage::DIRECTORY_OFFSET + 16, 0x9000); }, "lies in no section"},
    {"a resource table beyond its section's stored bytes",
     [](Bytes& b, const ExeImage& e) {
         // The virtual size is widened first, so that the address set next still falls inside the
         // section and fails for its missing stored bytes, not for lying in no section.
         Put32(b, ExeImage::SectionField(1, 8), 0x800);
         Put32(b, ExeImage::DIRECTORY_OFFSET + 16, ExeImage::RSRC_ADDRESS + e.rsrcSize + 8);
     },
     "beyond the stored bytes"},
    {"a subtable outside the section",
     [](Bytes& b, const ExeImage& e) { Put32(b, Entry(e, "", 1) + 4, 0x80000000u | 0x7FFFFF00u); },
     "lies outside the resource section"},
    {"a table that leads back to the root",
     [](Bytes& b, const ExeImage& e) { Put32(b, Entry(e, "6", 0) + 4, 0x80000000u); }, "reached twice"},
    {"two types sharing one table",
     [](Bytes& b, const ExeImage& e) { Put32(b, Entry(e, "", 2) + 4, Get32(b, Entry(e, "", 1) + 4)); },
     "reached twice"},
    {"data at an address outside every section",
     [](Bytes& b, const ExeImage& e) { Put32(b, Res(e.dataEntryAt.at("6/7/1033")), 0x7FFFFFF0); },
     "do not lie in the stored bytes"},
    {"data whose size overflows",
     [](Bytes& b, const ExeImage& e) { Put32(b, Res(e.dataEntryAt.at("6/7/1033")) + 4, 0xFFFFFFFF); },
     "do not lie in the stored bytes"},
    {"data running past its section's stored end",
     [](Bytes& b, const ExeImage& e) {
         // The data starts 4 bytes before the stored end and claims 8, so its start is valid and
         // its last 4 bytes are not.
         Put32(b, Res(e.dataEntryAt.at("6/7/1033")), ExeImage::RSRC_ADDRESS + e.rsrcSize - 4);
         Put32(b, Res(e.dataEntryAt.at("6/7/1033")) + 4, 8);
     },
     "do not lie in the stored bytes"},
    {"a name longer than the section",
     [](Bytes& b, const ExeImage& e) { Put16(b, Res(e.nameAt.at("TEMPLATES")), 0xFFFF); },
     "names add up to more bytes than the resource section holds"},
    {"a name outside the section",
     [](Bytes& b, const ExeImage& e) { Put32(b, Entry(e, "", 0), 0xFFFFFFFF); }, "resource name at offset"},
    {"data at the type level",
     [](Bytes& b, const ExeImage& e) { Put32(b, Entry(e, "", 1) + 4, e.dataEntryAt.at("6/7/1033")); },
     "data above the language level"},
    {"a table at the language level",
     [](Bytes& b, const ExeImage& e) { Put32(b, Entry(e, "6/7", 0) + 4, 0x80000000u | e.tableAt.at("24")); },
     "a table below the language level"},
    {"named and integer entries mixed",
     [](Bytes& b, const ExeImage&) {
         // The header counts named entries at 12 and integer entries at 14. Making them 0 and 4
         // keeps the total of four, but the first entry, TEMPLATES, now sits among the integer
         // ones.
         Put16(b, Res(12), 0);
         Put16(b, Res(14), 4);
     },
     "wrong group"},
    {"a section cut inside its root table",
     [](Bytes& b, const ExeImage&) { Put32(b, ExeImage::SectionField(1, 16), 16 + 8); },
     "lies outside the resource section"},
};

class DamagedExe : public testing::TestWithParam<Damage> {};

TEST_P(DamagedExe, IsRefusedWithItsReason)
{
    ExeImage exe = SampleExe();
    Bytes file = exe.Build();
    // The damage has to follow Build, which lays out the bytes and fills in the offsets the row
    // uses.
    GetParam().apply(file, exe);
    Read r = ReadExe(file);
    EXPECT_FALSE(r.ok);
    // A phrase is matched, not the whole text, so the wording around it may change. It also proves
    // that the intended check refused the file and not an earlier one.
    EXPECT_NE(r.fault.find(GetParam().fault), std::string::npos) << r.fault;
    EXPECT_TRUE(r.resources.Root().entries.empty()) << "nothing of a damaged tree is kept";
}

// Test names may hold only letters, digits and underscores, so other characters become
// underscores: "no MZ signature" turns into no_MZ_signature.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedExe, testing::ValuesIn(kDamages), [](const auto& info) {
    std::string name;
    // The cast to unsigned char matters because isalnum is undefined for negative char values.
    for (const char* c = info.param.what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

} // namespace
