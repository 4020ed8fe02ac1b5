// An updater whose package is missing or damaged says so once and writes
// nothing, wherever the damage lies.
#include <cstring>
#include <fstream>
#include <iterator>

#include "crc32.h"
#include "packages.h"
#include "pkgimage.h"
#include "scenario.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FileBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A package whose header accepts the installed version and whose first
// entry is sound: only a walk over the whole package finds the fault.
Bytes SoundFirstEntryThen(const Bytes& damage)
{
    ULONG crc = 0;
    FileCrc32((SampleFolder("v1") + "\\QNII.EXE").c_str(), crc);
    const Bytes main = FileBytes(SampleFolder("v2") + "\\QNII.EXE");
    PackageImage image;
    image.TargetName("QNII.EXE").Checksum(0, crc).Description("damaged (test)");
    image.StoredFile("QNII.EXE", std::string(main.begin(), main.end()));
    image.Raw(damage);
    return image.bytes;
}

Bytes BadLzwEntry()
{
    PackageImage entry(0);
    entry.bytes.clear();
    entry.Record("README.TXT").Chunk(Bytes(40, 0xFF), 1, 100, true);
    return SoundFirstEntryThen(entry.bytes);
}

// One bit of the sample package's data flipped: only its CRC-32 shows it.
Bytes FlippedBit()
{
    Bytes sample = SamplePackageBytes();
    sample.at(sample.size() / 2) ^= 0x10;
    return sample;
}

Bytes SameFileTwice()
{
    PackageImage entry(0);
    entry.bytes.clear();
    entry.StoredFile("qnii.exe", "a second QNII.EXE");
    return SoundFirstEntryThen(entry.bytes);
}

// The installed version is accepted, but the target lies outside the folder.
Bytes TargetOutsideTheFolder()
{
    Bytes package = SoundFirstEntryThen({});
    const char outside[] = "..\\Quillon II\\QNII.EXE";
    std::memcpy(&package.at(268), outside, sizeof outside);
    return package;
}

Bytes LastChunkCut()
{
    Bytes sample = SamplePackageBytes();
    sample.resize(sample.size() - 10);
    return sample;
}

Bytes TrailingBytes()
{
    Bytes sample = SamplePackageBytes();
    sample.insert(sample.end(), {1, 2, 3, 4, 5});
    return sample;
}

// Not even the header's size word: the reader cannot be made at all.
Bytes SizeWordCut()
{
    Bytes sample = SamplePackageBytes();
    sample.resize(3);
    return sample;
}

// The target and the accepted versions are there, the rest of the header
// and every entry are not.
Bytes HeaderCut()
{
    Bytes sample = SamplePackageBytes();
    sample.resize(1000);
    return sample;
}

struct Damage {
    const char* name;
    Bytes (*package)(); // null: no package at all
    bool atStart;       // found when the program starts, before Welcome
};

class Damaged : public Scenario, public testing::WithParamInterface<Damage> {};

TEST_P(Damaged, SaysSoOnceAndWritesNothing)
{
    const Damage& c = GetParam();
    std::string exe = BareUpdaterExe();
    if (c.package) {
        exe = WorkFolder() + "\\qnupdate-" + c.name + ".exe";
        ASSERT_TRUE(WriteRawPackage(c.package(), exe));
    }
    Start(exe);
    if (!c.atStart)
        PassToCheck();
    HWND box = ExpectBox(TEXT_DAMAGED_PACKAGE, "damaged");
    ASSERT_TRUE(box);
    if (c.atStart) {
        EXPECT_EQ(run->CountDialogs(CAPTION_WELCOME), 0u);
    }
    Click(box, IDOK);

    EXPECT_FALSE(ShownBeforeExit(CAPTION_PROGRESS));
    ExpectExit(1603);
    EXPECT_EQ(ReadFolder(product), installed);
}

INSTANTIATE_TEST_SUITE_P(Packages, Damaged,
                         testing::Values(Damage{"NoPackage", nullptr, true}, Damage{"SizeWordCut", SizeWordCut, true},
                                         Damage{"HeaderCut", HeaderCut, false},
                                         Damage{"BadLzwStreamAfterASoundEntry", BadLzwEntry, false},
                                         Damage{"LastChunkCut", LastChunkCut, false},
                                         Damage{"FlippedBit", FlippedBit, false},
                                         Damage{"SameFileTwice", SameFileTwice, false},
                                         Damage{"TargetOutsideTheFolder", TargetOutsideTheFolder, false},
                                         Damage{"TrailingBytes", TrailingBytes, false}),
                         [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

} // namespace
