// The package an executable file carries, read where it lies in the file:
// it reads as the same package from a file of its own; an executable
// without it, a damaged one and a file that is no executable are told apart.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "exeimage.h"
#include "patchexe.h"
#include "pkgimage.h"
#include "scratch.h"

namespace {

// A sound package of two stored entries and a target check.
Bytes SamplePackage()
{
    PackageImage package;
    package.TargetName("QNII.EXE").Checksum(0, 0x9ACD3F61).Checksum(1, 0x12345678).Description("carried (test)");
    package.StoredFile("README.TXT", "read me\r\n").StoredFile("QNII.DIC", std::string(5000, 'w'));
    return package.Seal().bytes;
}

// An executable carrying `package` as resource 100/100 in its first language.
ExeImage Carrying(const Bytes& package)
{
    ExeImage exe = SampleExe();
    for (ExeImage::Resource& r : exe.resources)
        if (r.type == BCL_ResourceKey::Id(100) && r.name == BCL_ResourceKey::Id(100) && r.language == 0)
            r.data = package;
    return exe;
}

// Every entry's name and the bytes ExtractEntry wrote for it into `folder`.
std::vector<std::pair<std::string, Bytes>> Extracted(PatchFileReader& reader, const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    std::vector<std::pair<std::string, Bytes>> written;
    ScopedCwd cwd(folder);
    CHAR name[NAME_FIELD_SIZE];
    for (CHAR* n = reader.FirstEntry(name); n; n = reader.NextEntry(name)) {
        EXPECT_TRUE(reader.ExtractEntry()) << n;
        written.push_back({n, ReadBytes(n)});
    }
    return written;
}

TEST(ExePackage, ReadsAsTheSamePackageFromItsOwnFile)
{
    ScratchDir scratch;
    const Bytes package = SamplePackage();
    WriteBytes(scratch.File("update.pkg"), package);
    WriteBytes(scratch.File("update.exe"), Carrying(package).Build());

    ExePackage carried = OpenExePackage(scratch.File("update.exe").c_str());
    ASSERT_EQ(carried.status, ExePackageStatus::Opened) << carried.fault;
    ASSERT_TRUE(carried.reader);
    PatchFileReader plain(scratch.File("update.pkg").c_str());

    EXPECT_EQ(carried.reader->QuerySize(), package.size());
    EXPECT_EQ(std::memcmp(&carried.reader->QueryHeader(), &plain.QueryHeader(), sizeof(PackageHeader)), 0);
    EXPECT_EQ(carried.reader->QueryChecksumValues(), plain.QueryChecksumValues());
    const auto fromExe = Extracted(*carried.reader, scratch.path / "exe");
    EXPECT_EQ(fromExe, Extracted(plain, scratch.path / "pkg"));
    ASSERT_EQ(fromExe.size(), 2u);
    EXPECT_EQ(fromExe[0].second, Bytes({'r', 'e', 'a', 'd', ' ', 'm', 'e', '\r', '\n'}));
}

struct Refusal {
    const char* what;
    std::function<Bytes()> file; // null: no file at all
    ExePackageStatus status;
};

// The root table's entry `index` (its offset word) as a file offset.
std::size_t RootEntryOffset(const ExeImage& exe, unsigned index)
{
    return ExeImage::RSRC_FILE + exe.tableAt.at("") + 16 + 8 * index + 4;
}

const Refusal kRefusals[] = {
    {"a missing file", nullptr, ExePackageStatus::CannotOpen},
    {"a package file, not an executable", [] { return SamplePackage(); }, ExePackageStatus::NotExecutable},
    {"an executable without resource 100/100",
     [] {
         ExeImage exe = SampleExe();
         std::erase_if(exe.resources, [](const ExeImage::Resource& r) { return r.type == BCL_ResourceKey::Id(100); });
         return exe.Build();
     },
     ExePackageStatus::NoPackage},
    {"an executable without resources",
     [] {
         Bytes file = Carrying(SamplePackage()).Build();
         Put32(file, ExeImage::DIRECTORY_OFFSET + 16, 0);
         Put32(file, ExeImage::DIRECTORY_OFFSET + 20, 0);
         return file;
     },
     ExePackageStatus::NoPackage},
    {"a resource table leading outside its section",
     [] {
         ExeImage exe = Carrying(SamplePackage());
         Bytes file = exe.Build();
         Put32(file, RootEntryOffset(exe, 1), 0x80000000u | 0x7FFFFF00u);
         return file;
     },
     ExePackageStatus::NotExecutable},
    {"package data beyond the end of the file",
     [] {
         ExeImage exe = Carrying(SamplePackage());
         Bytes file = exe.Build();
         Put32(file, ExeImage::RSRC_FILE + exe.dataEntryAt.at("100/100/0") + 4, 0x7FFFFFF0);
         return file;
     },
     ExePackageStatus::NotExecutable},
    {"a resource 100/100 that holds no package header",
     [] { return SampleExe().Build(); }, // "old package": too short for one
     ExePackageStatus::NoHeader},
};

class UnreadableExePackage : public testing::TestWithParam<Refusal> {};

TEST_P(UnreadableExePackage, OpensNoReader)
{
    const Refusal& r = GetParam();
    ScratchDir scratch;
    const std::string name = scratch.File("update.exe");
    if (r.file)
        WriteBytes(name, r.file());
    ExePackage opened = OpenExePackage(name.c_str());
    EXPECT_EQ(opened.status, r.status) << opened.fault;
    EXPECT_FALSE(opened.reader);
    if (r.status == ExePackageStatus::NotExecutable) {
        EXPECT_FALSE(opened.fault.empty());
    }
    if (r.status == ExePackageStatus::CannotOpen) {
        EXPECT_EQ(opened.error, ENOENT);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableExePackage, testing::ValuesIn(kRefusals), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

} // namespace
