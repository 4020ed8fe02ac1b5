// The stamp: a copy of an executable whose resource 100/100 holds other
// bytes, every other resource kept, the moved sections, the headers and the
// checksum right; and the files it refuses, with their reasons.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "bclpestamp.h"
#include "exeimage.h"
#include "scratch.h"

namespace {

// Stamps payloads into sample executables and checks the resulting files, or the reason for a
// refusal. Stamp hands a byte vector to StampWith, which plans the change against the input,
// writes the copy to a scratch file and reads it back into a Stamped. Planning and writing are
// recorded apart, so a test can tell a file refused up front from a failure during output.
// Successful copies are parsed again with ReadExe and compared with the original bytes and with
// the layout expected of the moved sections.
struct Stamped {
    bool planned = false, written = false, removesSignature = false;
    std::string fault;
    Bytes file;
};

using PayloadWriter = std::function<bool(BCL_ImageWriter&)>;

// Stamps `payloadSize` bytes that `payload` writes into a copy of `exe`.
Stamped StampWith(const Bytes& exe, std::uint64_t payloadSize, const PayloadWriter& payload,
                  const char* mode = "w+b")
{
    Stamped s;
    // The same source serves both Plan and Write, because the parts that stay are copied from it
    // after the plan is made.
    BCL_MemoryBytes in(exe.data(), exe.size());
    BCL_PeStamp stamp;
    s.planned = stamp.Plan(in, 100, 100, payloadSize, s.fault);
    // A refused plan ends here, before any output exists; written stays false and file stays
    // empty.
    if (!s.planned)
        return s;
    s.removesSignature = stamp.RemovesSignature();
    ScratchDir scratch;
    const std::string name = scratch.File("out.exe");
    // The file is created beforehand so that mode "rb" can open it. Without this the
    // unwritable-output case would stop at fopen and never reach Write.
    WriteBytes(name, {});
    std::FILE* out = std::fopen(name.c_str(), mode);
    if (!out) {
        s.fault = "the test cannot open " + name;
        return s;
    }
    s.written = stamp.Write(in, out, payload, s.fault);
    // Closing flushes the stream's buffer; reading the file back before this could miss its last
    // bytes.
    std::fclose(out);
    s.file = ReadBytes(name);
    return s;
}

// The planned size is the payload's own size, so plan and write agree. Tests that need them to
// differ call StampWith directly.
Stamped Stamp(const Bytes& exe, const Bytes& payload)
{
    return StampWith(exe, payload.size(),
                     [&](BCL_ImageWriter& w) { return w.Write(payload.data(), payload.size()) != 0; });
}

Bytes Slice(const Bytes& b, std::uint64_t from, std::uint64_t size)
{
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + size));
}

// The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256 is
// 1792 + 1, which is 1 modulo 256. Data shifted or repeated by one such block therefore shows up
// in a comparison.
Bytes Payload(std::size_t size)
{
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return b;
}

// Rounds v up to a multiple of a: with a = 0x200, 0x201 gives 0x400 while 0x200 and 0 stay as they
// are. The alignment must not be zero, and v + a - 1 must fit in 32 bits.
std::uint32_t AlignUp(std::uint32_t v, std::uint32_t a)
{
    return (v + a - 1) / a * a;
}

// Every resource of `expected` but 100/100 reads from `stamped` with the
// same bytes and code page.
void ExpectOtherResourcesKept(const ExeImage& expected, const Bytes& stamped)
{
    Read r = ReadExe(stamped);
    // A failed ASSERT leaves this helper only; the calling test goes on with its own checks.
    ASSERT_TRUE(r.ok) << r.fault;
    for (const ExeImage::Resource& resource : expected.resources) {
        // Both type and name must be the integer 100 to be skipped, in whatever language. Another
        // name under type 100 is still checked.
        if (!resource.type.named && resource.type.id == 100 && !resource.name.named && resource.name.id == 100)
            continue;
        const BCL_ResourceEntry* type = r.resources.Root().Find(resource.type);
        ASSERT_NE(type, nullptr) << ExeImage::KeyText(resource.type);
        const BCL_ResourceEntry* name = type->table->Find(resource.name);
        ASSERT_NE(name, nullptr) << ExeImage::KeyText(resource.name);
        const BCL_ResourceEntry* language = name->table->Find(BCL_ResourceKey::Id(resource.language));
        ASSERT_NE(language, nullptr) << resource.language;
        EXPECT_EQ(Slice(stamped, language->data.fileOffset, language->data.size), resource.data);
        EXPECT_EQ(language->data.codePage, 1252u);
    }
}

// The parameter is the payload's size in bytes. Zero is a valid package, 4096 fills a page
// exactly, and 300001 is an odd size that spreads over more than 73 pages.
class StampSize : public testing::TestWithParam<std::size_t> {};

TEST_P(StampSize, ReplacesThePackageAndKeepsEverythingElse)
{
    ExeImage exe = SampleExe();
    const Bytes original = exe.Build();
    const Bytes payload = Payload(GetParam());
    const Stamped s = Stamp(original, payload);
    ASSERT_TRUE(s.planned && s.written) << s.fault;
    const Bytes& out = s.file;
    Read r = ReadExe(out);
    ASSERT_TRUE(r.ok) << r.fault;

    // The package: one entry, in the neutral language, after the other resources.
    const BCL_ResourceEntry* byName = r.resources.Root().Find(BCL_ResourceKey::Id(100))->table->Find(BCL_ResourceKey::Id(100));
    // The sample's language versions of 100/100 are all replaced by one entry; a leftover one
    // could be found in place of the new package.
    ASSERT_EQ(byName->table->entries.size(), 1u);
    EXPECT_EQ(byName->table->entries[0].key, BCL_ResourceKey::Id(0));
    const BCL_ResourceData& package = byName->table->entries[0].data;
    EXPECT_EQ(Slice(out, package.fileOffset, package.size), payload);
    ExpectOtherResourcesKept(exe, out);
    std::vector<BCL_ResourceKey> types;
    for (const BCL_ResourceEntry& e : r.resources.Root().entries)
        types.push_back(e.key);
    // Comparing the whole list checks order as well as presence: the named type first, then the
    // ids ascending, as lookups in a resource table expect.
    EXPECT_EQ(types, (std::vector<BCL_ResourceKey>{NamedKey("TEMPLATES"), BCL_ResourceKey::Id(6),
                                                    BCL_ResourceKey::Id(24), BCL_ResourceKey::Id(100)}));

    // The resource section at its address, in the file from the page after
    // the code (zeros between), sized to its new content.
    const BCL_PeSection& rsrc = r.image.sections[1];
    EXPECT_EQ(rsrc.address, ExeImage::RSRC_ADDRESS);
    EXPECT_EQ(rsrc.fileOffset, 0x1000u);
    // The section's start moves to file offset 0x1000, and the gap from its old start must hold
    // zeros, not remains of the old resources.
    EXPECT_EQ(Slice(out, ExeImage::RSRC_FILE, 0x1000 - ExeImage::RSRC_FILE), Bytes(0x1000 - ExeImage::RSRC_FILE, 0));
    // The package's offset within the section plus its size must equal the virtual size, which
    // leaves no room for anything behind it.
    EXPECT_EQ(rsrc.virtualSize, package.fileOffset - rsrc.fileOffset + package.size) << "the package ends it";
    // The stored size is rounded to the file alignment, 0x200, while the virtual size stays exact.
    EXPECT_EQ(rsrc.storedSize, AlignUp(rsrc.virtualSize, 0x200));
    EXPECT_EQ(r.image.Directory(BCL_PE_RESOURCE_TABLE).address, ExeImage::RSRC_ADDRESS);
    EXPECT_EQ(r.image.Directory(BCL_PE_RESOURCE_TABLE).size, rsrc.virtualSize);

    // The code untouched; the relocations moved right behind, unchanged.
    EXPECT_EQ(Slice(out, ExeImage::TEXT_FILE, 0x200), Slice(original, ExeImage::TEXT_FILE, 0x200));
    const BCL_PeSection& reloc = r.image.sections[2];
    // Addresses advance in pages of 0x1000, file offsets in units of 0x200, so the following
    // section moves by different amounts in memory and in the file.
    EXPECT_EQ(reloc.address, ExeImage::RSRC_ADDRESS + AlignUp(rsrc.virtualSize, 0x1000));
    EXPECT_EQ(reloc.fileOffset, rsrc.fileOffset + rsrc.storedSize);
    EXPECT_EQ(r.image.Directory(BCL_PE_BASE_RELOCATIONS).address, reloc.address);
    // The relocation bytes can stay the same because they name pages of sections that keep their
    // addresses; just the section's own place changes.
    EXPECT_EQ(Slice(out, reloc.fileOffset, 0x200), Slice(original, exe.relocFile, 0x200));
    // The relocations are the last section and take one page, so the image ends 0x1000 after their
    // start.
    EXPECT_EQ(r.image.sizeOfImage, reloc.address + 0x1000);

    // The symbol table and its strings, the last bytes, found where the
    // header says.
    EXPECT_EQ(r.image.symbolTable, reloc.fileOffset + 0x200);
    // Both slices run to the end of their file, so this also catches bytes lost or added after the
    // symbol table.
    EXPECT_EQ(Slice(out, r.image.symbolTable, out.size() - r.image.symbolTable),
              Slice(original, exe.symbolFile, original.size() - exe.symbolFile));

    // The sum is computed over the finished file with its own checksum field left out, so a header
    // changed after summing would show here.
    EXPECT_EQ(r.image.checksum, ReferenceChecksum(out, ExeImage::CHECKSUM_OFFSET));
    // The expected value is the section's growth in stored bytes alone, which requires the sample
    // to start this field at zero.
    EXPECT_EQ(r.image.sizeOfInitializedData, rsrc.storedSize - exe.rsrcSize) << "grows with the section";
}

// Smaller and larger than the package the sample carries; across pages.
INSTANTIATE_TEST_SUITE_P(Sizes, StampSize, testing::Values(0, 1, 11, 4096, 300001));

TEST(Stamp, AddsThePackageToAFileWithout)
{
    struct Case {
        const char* what;
        std::vector<std::uint32_t> typeIds;   // the root's integer keys after the stamp
        // The name 101 is already in the second case's file, so the new 100 has to be inserted
        // before it, not appended.
        std::vector<std::uint32_t> names100;  // the names of type 100 after it
    } cases[] = {
        {"no type 100", {6, 24, 100}, {100}},
        {"type 100 with another name", {6, 24, 100}, {100, 101}},
    };
    for (const Case& c : cases) {
        ExeImage exe = SampleExe();
        // Resources from index 3 on are the sample's package in its languages. Removing them
        // leaves the types TEMPLATES, 6 and 24.
        exe.resources.erase(exe.resources.begin() + 3, exe.resources.end());
        if (c.names100.size() > 1)
            exe.resources.push_back({BCL_ResourceKey::Id(100), BCL_ResourceKey::Id(101), 0, Bytes{'k', 'e', 'p', 't'}});
        const Bytes payload = Payload(700);
        const Stamped s = Stamp(exe.Build(), payload);
        ASSERT_TRUE(s.written) << c.what << ": " << s.fault;
        Read r = ReadExe(s.file);
        ASSERT_TRUE(r.ok) << c.what << ": " << r.fault;
        std::vector<std::uint32_t> ids, names;
        for (const BCL_ResourceEntry& e : r.resources.Root().entries)
            if (!e.key.named)
                ids.push_back(e.key.id);
        for (const BCL_ResourceEntry& e : r.resources.Root().Find(BCL_ResourceKey::Id(100))->table->entries)
            names.push_back(e.key.id);
        EXPECT_EQ(ids, c.typeIds) << c.what;
        EXPECT_EQ(names, c.names100) << c.what;
        const BCL_ResourceData* package = r.resources.Find(100, 100);
        ASSERT_NE(package, nullptr) << c.what;
        EXPECT_EQ(Slice(s.file, package->fileOffset, package->size), payload) << c.what;
        // In the second case this also confirms that 100/101 and its bytes survive beside the new
        // package.
        ExpectOtherResourcesKept(exe, s.file);
    }
}

// A stamp must depend on the original content and the new payload alone. Going from 300001 bytes
// down to 50 would reveal old package bytes, stale padding or a section start that moves again
// with each stamp.
TEST(Stamp, AStampedFileStampedAgainEqualsAStampOfTheOriginal)
{
    const Bytes original = SampleExe().Build();
    const Stamped large = Stamp(original, Payload(300001));
    ASSERT_TRUE(large.written) << large.fault;
    const Stamped again = Stamp(large.file, Payload(50));
    const Stamped once = Stamp(original, Payload(50));
    ASSERT_TRUE(again.written && once.written) << again.fault << once.fault;
    EXPECT_EQ(again.file, once.file);
    // The file has to shrink again; equality alone would not show that the large stamp was really
    // the bigger one.
    EXPECT_LT(again.file.size(), large.file.size());
}

TEST(Stamp, ASignedFileLosesItsCertificateTable)
{
    ExeImage exe = SampleExe();
    exe.certificate = Bytes(72, 0x5A);
    const Bytes signedFile = exe.Build();
    const Stamped s = Stamp(signedFile, Payload(100));
    ASSERT_TRUE(s.written) << s.fault;
    EXPECT_TRUE(s.removesSignature);
    // The same as a stamp of the file without its certificate table.
    Bytes unsignedFile(signedFile.begin(), signedFile.begin() + exe.certificateFile);
    // Entry 4 is the certificate table. With its address and size cleared and its bytes cut off,
    // the file is an unsigned twin of the signed one.
    Put32(unsignedFile, ExeImage::DIRECTORY_OFFSET + 8 * 4, 0);
    Put32(unsignedFile, ExeImage::DIRECTORY_OFFSET + 8 * 4 + 4, 0);
    const Stamped plain = Stamp(unsignedFile, Payload(100));
    EXPECT_FALSE(plain.removesSignature);
    // Full equality covers the checksum and the directory too, so the signature leaves no trace in
    // the output.
    EXPECT_EQ(s.file, plain.file);
    Read r = ReadExe(s.file);
    ASSERT_TRUE(r.ok) << r.fault;
    EXPECT_EQ(r.image.Directory(BCL_PE_CERTIFICATE_TABLE).address, 0u);
    EXPECT_EQ(r.image.Directory(BCL_PE_CERTIFICATE_TABLE).size, 0u);
}

// The two hooks act at different times: shape changes what Build lays out, and damage overwrites
// bytes that Build would have written correctly. A row may need either or both.
struct Refusal {
    const char* what;
    std::function<void(ExeImage&)> shape;              // before it is built
    std::function<void(Bytes&, const ExeImage&)> damage; // after
    const char* fault;
};

// Stands in for a row without damage, since calling an empty std::function would throw.
void Nothing(Bytes&, const ExeImage&) {}

// Each directory entry is an address and then a size, 4 bytes each; index 6 is written at +48 and
// +52.
void SetDirectory(Bytes& b, unsigned index, std::uint32_t address, std::uint32_t size)
{
    Put32(b, ExeImage::DIRECTORY_OFFSET + 8 * index, address);
    Put32(b, ExeImage::DIRECTORY_OFFSET + 8 * index + 4, size);
}

// Many of these files are readable and are refused because stamping would break them, for instance
// when a table points into a section that has to move. Directory index 1 is the import table, 2
// the resources and 6 the debug directory. The flags 0x40000040 lack the discardable bit,
// 0x02000000. In the last row, +20 is the 16-byte table header plus the 4-byte key, so the first
// entry's offset is made to lead back to the root.
const Refusal kRefusals[] = {
    {"a file without resources", [](ExeImage&) {},
     [](Bytes& b, const ExeImage&) { SetDirectory(b, 2, 0, 0); },
     "no resource section"},
    {"a section after the resources that is not discardable", [](ExeImage& e) { e.relocationFlags = 0x40000040; },
     Nothing, "is not discardable"},
    {"a table the program uses in a section that would move", [](ExeImage&) {},
     [](Bytes& b, const ExeImage& e) { SetDirectory(b, 1, e.relocAddress, 4); },
     "the import table lies in section 3 (.reloc), which would move"},
    {"relocations of a section that would move", [](ExeImage&) {},
     [](Bytes& b, const ExeImage& e) { Put32(b, e.relocFile, e.relocAddress); }, "base relocations fix up the page"},
    {"a relocation block that does not fit its table", [](ExeImage&) {},
     [](Bytes& b, const ExeImage& e) { Put32(b, e.relocFile + 4, 400); }, "does not fit the table"},
    {"another table inside the resource section", [](ExeImage&) {},
     [](Bytes& b, const ExeImage&) { SetDirectory(b, 6, ExeImage::RSRC_ADDRESS + 8, 4); },
     "the debug directory lies in the resource section"},
    {"resource tables that do not begin their section", [](ExeImage& e) { e.rootOffset = 16; }, Nothing,
     "do not begin section 2 (.rsrc)"},
    {"a certificate table that is not at the end", [](ExeImage& e) { e.certificate = Bytes(16, 1); },
     [](Bytes& b, const ExeImage&) { b.resize(b.size() + 8, 0); }, "is not the last bytes of the file"},
    {"a symbol table inside the resource section", [](ExeImage&) {},
     [](Bytes& b, const ExeImage&) { Put32(b, ExeImage::PE_OFFSET + 12, ExeImage::RSRC_FILE + 8); },
     "symbol table lies inside"},
    {"resources that share their data",
     [](ExeImage& e) { e.resources.push_back({BCL_ResourceKey::Id(101), BCL_ResourceKey::Id(1), 0, Bytes(4000, 9)}); },
     [](Bytes& b, const ExeImage& e) {
         // The address of the 4000-byte resource is given to each data entry. Every entry then
         // lies within the file on its own, and only the sum of their sizes is too large: a copy
         // that stores each one separately would outgrow its source.
         const std::uint32_t shared = Get32(b, ExeImage::RSRC_FILE + e.dataEntryAt.at("101/1/0"));
         for (const auto& [path, at] : e.dataEntryAt) {
             Put32(b, ExeImage::RSRC_FILE + at, shared);
             Put32(b, ExeImage::RSRC_FILE + at + 4, 4000);
         }
     },
     "add up to more bytes than the file holds"},
    {"a damaged resource tree", [](ExeImage&) {},
     [](Bytes& b, const ExeImage& e) { Put32(b, ExeImage::RSRC_FILE + e.tableAt.at("6") + 20, 0x80000000u); },
     "reached twice"},
};

class RefusedExe : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedExe, IsNotStamped)
{
    ExeImage exe = SampleExe();
    // The order is fixed: shape must precede Build to have an effect, and damage needs the offsets
    // that Build records.
    GetParam().shape(exe);
    Bytes file = exe.Build();
    GetParam().damage(file, exe);
    const Stamped s = Stamp(file, Payload(10));
    // The refusal must come from the plan, so that no output is opened for such a file.
    EXPECT_FALSE(s.planned);
    EXPECT_NE(s.fault.find(GetParam().fault), std::string::npos) << s.fault;
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedExe, testing::ValuesIn(kRefusals), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

TEST(Stamp, APayloadBeyondWhatAResourceHoldsIsRefused)
{
    // 1 << 32 is one more than the largest size a 32-bit field can hold. The size is only claimed:
    // Plan refuses it before the payload writer is called, so the test needs no such memory.
    const Stamped s = StampWith(SampleExe().Build(), 1ull << 32, [](BCL_ImageWriter&) { return true; });
    EXPECT_FALSE(s.planned);
    EXPECT_NE(s.fault.find("at most 4 GiB"), std::string::npos) << s.fault;
}

TEST(Stamp, FailuresOfTheWriteAreReported)
{
    const Bytes exe = SampleExe().Build();
    const Bytes payload = Payload(1000);
    // Each row passes the plan and fails in Write. The last payload also returns false when the
    // writer reports 0, just as an unreadable payload does, yet the reason must name the output;
    // Write has to tell the two apart.
    struct Case {
        const char* what;
        PayloadWriter payload;
        const char* mode;
        const char* fault;
    } cases[] = {
        {"a payload that cannot be read", [](BCL_ImageWriter&) { return false; }, "w+b", "could not be read"},
        {"a payload shorter than planned",
         [&](BCL_ImageWriter& w) { return w.Write(payload.data(), payload.size() - 1) != 0; }, "w+b",
         "came to 999, not the 1000 planned"},
        {"an output that cannot be written",
         [&](BCL_ImageWriter& w) { return w.Write(payload.data(), payload.size()) != 0; }, "rb",
         "could not be written"},
    };
    for (const Case& c : cases) {
        const Stamped s = StampWith(exe, payload.size(), c.payload, c.mode);
        // The planned flag is checked so that a refusal by Plan cannot pass for a failed write.
        EXPECT_TRUE(s.planned) << c.what;
        EXPECT_FALSE(s.written) << c.what;
        EXPECT_NE(s.fault.find(c.fault), std::string::npos) << c.what << ": " << s.fault;
    }
}

// The checksum adds 16-bit words, so a piece of odd length ends in the middle of one and the sum
// must carry that half into the next Add. The odd total of 1001 also leaves a last byte without a
// partner.
TEST(PeChecksum, AnySplitOfTheFileSumsTheSame)
{
    const Bytes file = Payload(1001);
    const std::uint32_t whole = ReferenceChecksum(file, 0xFFFFFFF0); // no checksum field to skip
    // The pieces are split, 1 and the rest: 1, 1 and 999 bytes for a split of 1. Splits of 0 and
    // 1000 add an empty piece at the front or the back, which must change nothing.
    for (std::size_t split : {0, 1, 2, 3, 500, 999, 1000}) {
        BCL_PeChecksum sum;
        sum.Add(file.data(), split);
        sum.Add(file.data() + split, 1);
        sum.Add(file.data() + split + 1, file.size() - split - 1);
        EXPECT_EQ(sum.Value(), whole) << split;
    }
}

} // namespace
