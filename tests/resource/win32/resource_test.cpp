// The package an executable carries reads exactly as the same package read
// from its file; and the module services behind it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bcllib.h"
#include "patchres.h"
#include "scratch.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Extracts every entry into `folder`; the names and results in order.
std::vector<std::string> ExtractAll(PatchFileReader& reader, const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    ScopedCwd cwd(folder);
    std::vector<std::string> names;
    CHAR name[1024];
    for (CHAR* n = reader.FirstEntry(name); n; n = reader.NextEntry(name))
        names.push_back(std::string(n) + (reader.ExtractEntry() ? "" : " (failed)"));
    return names;
}

struct Embedded {
    ULONG type;
    const char* file;
    std::size_t entries;
};

class EmbeddedPackage : public testing::TestWithParam<Embedded> {};

TEST_P(EmbeddedPackage, ReadsAsTheSamePackageFromItsFile)
{
    const Embedded& e = GetParam();
    ScratchDir scratch;
    PatchResourceReader embedded(e.type);
    PatchFileReader file((std::string(QN_RESOURCE_PACKAGES) + "/" + e.file).c_str());

    EXPECT_EQ(std::memcmp(&embedded.QueryHeader(), &file.QueryHeader(), sizeof(PackageHeader)), 0);
    EXPECT_EQ(embedded.QueryChecksumValues(), file.QueryChecksumValues());

    const auto fromResource = ExtractAll(embedded, scratch.path / "resource");
    const auto fromFile = ExtractAll(file, scratch.path / "file");
    EXPECT_EQ(fromResource, fromFile);
    EXPECT_EQ(fromResource.size(), e.entries);
    for (const std::string& name : fromFile)
        EXPECT_EQ(ReadBytes((scratch.path / "resource" / name).string()),
                  ReadBytes((scratch.path / "file" / name).string()))
            << name;
}

INSTANTIATE_TEST_SUITE_P(Packages, EmbeddedPackage,
                         testing::Values(Embedded{100, "empty.pkg", 0}, Embedded{101, "multi.pkg", 3},
                                         Embedded{102, "one.pkg", 1}),
                         [](const auto& info) { return std::to_string(info.param.type); });

TEST(ResourceReader, ATypeWithoutThePackageRaisesMinusOne)
{
    try {
        PatchResourceReader reader(103);
        FAIL() << "constructed";
    } catch (int e) {
        EXPECT_EQ(e, -1);
    }
}

TEST(ResourceReader, CloseThenOpenStartsAgain)
{
    PatchResourceReader reader(101);
    CHAR name[1024];
    ASSERT_TRUE(reader.FirstEntry(name));
    const std::string first = name;
    ASSERT_TRUE(reader.Close());
    EXPECT_EQ(reader.Close(), 0);
    EXPECT_EQ(reader.FirstEntry(name), nullptr) << "closed";
    ASSERT_TRUE(reader.Open());
    ASSERT_TRUE(reader.FirstEntry(name));
    EXPECT_EQ(first, name);

    std::uint32_t size = 0;
    ULONG got = 0;
    ASSERT_TRUE(reader.Rewind());
    ASSERT_TRUE(reader.Read(&size, 4, &got));
    EXPECT_EQ(size, 2556u);
}

TEST(ResourceReader, ReadCopiesWhatIsLeftThenFails)
{
    BCL_Resource resource(101, 100);
    ASSERT_TRUE(resource.IsLoaded());
    PatchResourceReader reader(101);
    std::vector<unsigned char> all(resource.QueryResSize() - 2);
    ULONG got = 0;
    ASSERT_TRUE(reader.Rewind());
    ASSERT_TRUE(reader.Read(all.data(), static_cast<ULONG>(all.size()), &got));
    unsigned char tail[4];
    ASSERT_TRUE(reader.Read(tail, 4, &got));
    EXPECT_EQ(got, 2u);
    got = 77;
    EXPECT_EQ(reader.Read(tail, 4, &got), 0);
    EXPECT_EQ(got, 77u);
}

TEST(ModuleServices, ResourcesOfTheExecutable)
{
    BCL_Resource package(100, 100);
    EXPECT_TRUE(package.IsLoaded());
    EXPECT_EQ(package.QueryResSize(), 2556u) << "the empty package";
    EXPECT_EQ(package.QueryResData(), package.QueryResAddress());
    EXPECT_EQ(package.QueryError(), BERR_NONE);

    BCL_Resource missing(100, 4242);
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_EQ(missing.QueryResData(), nullptr);
    EXPECT_EQ(missing.QueryResSize(), 0u);
    EXPECT_NE(missing.QueryError(), BERR_NONE);
}

TEST(ModuleServices, StringsOfTheExecutable)
{
    BCL_SharedLib self(nullptr);
    EXPECT_TRUE(self.IsLoaded());
    EXPECT_EQ(self.QueryHandle(), nullptr);
    EXPECT_EQ(self.QueryError(), BERR_NONE);
    CHAR text[200];
    ASSERT_EQ(self.QueryString(102, text, sizeof text), text);
    EXPECT_STREQ(text, "The specified path or folder does not exist; do you want to try another one?");
    EXPECT_EQ(self.QueryError(), BERR_NONE);
    EXPECT_EQ(self.QueryString(4711, text, sizeof text), nullptr);
    CHAR small[8];
    ASSERT_EQ(self.QueryString(102, small, sizeof small), small);
    EXPECT_STREQ(small, "The spe") << "cut to size - 1 characters";
}

TEST(ModuleServices, LoadedModulesAndTheirProcedures)
{
    BCL_SharedLib kernel("kernel32.dll");
    ASSERT_TRUE(kernel.IsLoaded());
    EXPECT_NE(kernel.QueryProc("GetTickCount"), nullptr);
    EXPECT_EQ(kernel.QueryProc("NoSuchProcedure"), nullptr);
    EXPECT_EQ(kernel.QueryError(), BERR_PROC_NOT_FOUND);

    BCL_SharedLib missing("no-such-module.dll");
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_NE(missing.QueryError(), BERR_NONE);
    EXPECT_EQ(missing.QueryProc("Anything"), nullptr);
}

} // namespace
