// The package an executable carries reads exactly as the same package read
// from its file; and the module services behind it. The portable reader of
// executable files and the stamp, with the system's loader as the judge.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bcllib.h"
#include "bclpestamp.h"
#include "patchres.h"
#include "scratch.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Extracts every entry into `folder`; the names and results in order.
std::vector<std::string> ExtractAll(PatchFileReader& reader, const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    // ExtractEntry writes into the current folder, so the folder is entered for as long as the
    // entries are read.
    ScopedCwd cwd(folder);
    std::vector<std::string> names;
    CHAR name[1024];
    for (CHAR* n = reader.FirstEntry(name); n; n = reader.NextEntry(name))
        names.push_back(std::string(n) + (reader.ExtractEntry() ? "" : " (failed)"));
    return names;
}

// One package that the test program carries as a resource of the given type and that also lies on
// disk as file; entries is the number it must yield.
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
    // Two readers that both found nothing would agree, so the number is checked on its own.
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

TEST(ResourceReader, ATypeWithoutThePackageHasNoHeader)
{
    // Construction succeeds even so; the failure is told by QueryOpenError, whose 0 the probe
    // takes as a package ready to read.
    PatchResourceReader reader(103);
    EXPECT_EQ(reader.QueryOpenError(), -1);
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
    // Rewind goes back to the first byte of the package, where the header's own size stands, so a
    // raw read of 4 bytes gives 2556.
    ASSERT_TRUE(reader.Rewind());
    ASSERT_TRUE(reader.Read(&size, 4, &got));
    EXPECT_EQ(size, 2556u);
}

TEST(ResourceReader, ReadCopiesWhatIsLeftThenFails)
{
    BCL_Resource resource(101, 100);
    ASSERT_TRUE(resource.IsLoaded());
    PatchResourceReader reader(101);
    // Two bytes short of the whole package, so the 4 asked for next can only be met by 2.
    std::vector<unsigned char> all(resource.QueryResSize() - 2);
    ULONG got = 0;
    ASSERT_TRUE(reader.Rewind());
    ASSERT_TRUE(reader.Read(all.data(), static_cast<ULONG>(all.size()), &got));
    unsigned char tail[4];
    ASSERT_TRUE(reader.Read(tail, 4, &got));
    EXPECT_EQ(got, 2u);
    // A mark that must survive: a read at the end fails and leaves the count alone instead of
    // setting it to 0.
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
    // A null name stands for the running program, whose handle is null although it counts as
    // loaded, so a null handle is no sign of failure.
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

// ---- executable files read as data, by the system and by the portable reader

// Every resource of a file by "type/name/language" (integer keys as #n).
using ResourceMap = std::map<std::string, Bytes>;

std::string KeyText(LPCSTR key)
{
    // Windows passes an integer key in the pointer itself, so it must be recognised before
    // anything reads it as text: key 100 becomes #100 and is never dereferenced.
    return IS_INTRESOURCE(key) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(key)) : std::string(key);
}

std::string KeyText(const BCL_ResourceKey& key)
{
    // The characters are copied one for one without a code page, so the text is sure to match the
    // system's for plain ASCII names such as TEMPLATES.
    return key.named ? std::string(key.name.begin(), key.name.end()) : "#" + std::to_string(key.id);
}

// Travels through the three callbacks as their LONG_PTR context: the module being listed and what
// was found so far.
struct Enumeration {
    HMODULE module;
    ResourceMap found;
    LPCSTR type = nullptr, name = nullptr;
};

// The innermost of three nested listings: OnType runs OnName for each type, OnName runs this for
// each name. The map's key is built here because only here are type, name and language all known.
BOOL CALLBACK OnLanguage(HMODULE module, LPCSTR type, LPCSTR name, WORD language, LONG_PTR context)
{
    auto* e = reinterpret_cast<Enumeration*>(context);
    HRSRC found = FindResourceExA(module, type, name, language);
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
    // The locked bytes belong to the module and go with it, so they are copied while it is loaded.
    e->found[KeyText(type) + "/" + KeyText(name) + "/" + std::to_string(language)] =
        Bytes(bytes, bytes + SizeofResource(module, found));
    return TRUE;
}

BOOL CALLBACK OnName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR context)
{
    return EnumResourceLanguagesA(module, type, name, OnLanguage, context);
}

BOOL CALLBACK OnType(HMODULE module, LPSTR type, LONG_PTR context)
{
    return EnumResourceNamesA(module, type, OnName, context);
}

// What the system's loader finds in the file.
ResourceMap LoadedResources(const std::string& file)
{
    // Loaded as data, the file runs no code and needs none of its imports, and a stamped copy can
    // be read the same way.
    Enumeration e{LoadLibraryExA(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), {}};
    EXPECT_NE(e.module, nullptr) << file;
    if (e.module) {
        EnumResourceTypesA(e.module, OnType, reinterpret_cast<LONG_PTR>(&e));
        FreeLibrary(e.module);
    }
    return e.found;
}

// What the portable reader finds in the file.
ResourceMap PortableResources(const std::string& file)
{
    const Bytes bytes = ReadBytes(file);
    BCL_MemoryBytes source(bytes.data(), bytes.size());
    BCL_PeImage image;
    BCL_PeResources resources;
    std::string fault;
    // The second call takes the image that the first one fills, so the order matters; if the first
    // fails, the second is not tried and fault keeps its text.
    EXPECT_TRUE(image.Read(source, fault) && resources.Read(source, image, fault)) << file << ": " << fault;
    ResourceMap found;
    // The tree has the three levels of a PE resource section: the entries for types and names lead
    // to tables, those for languages to data.
    for (const BCL_ResourceEntry& type : resources.Root().entries)
        for (const BCL_ResourceEntry& name : type.table->entries)
            for (const BCL_ResourceEntry& language : name.table->entries) {
                // fileOffset counts from the start of the file, not from an address in the loaded
                // image, so it indexes the bytes directly.
                const auto start = bytes.begin() + static_cast<long>(language.data.fileOffset);
                found[KeyText(type.key) + "/" + KeyText(name.key) + "/" + std::to_string(language.key.id)] =
                    Bytes(start, start + language.data.size);
            }
    return found;
}

std::string OwnFile()
{
    char name[MAX_PATH];
    GetModuleFileNameA(nullptr, name, sizeof name);
    return name;
}

// This program (three packages, strings, version, manifest, a named type,
// two languages) and the updater (icon, dialogs, strings, its package).
const std::vector<std::string>& Executables()
{
    static const std::vector<std::string> files{OwnFile(), QN_UPDATER};
    return files;
}

TEST(PortableReader, FindsEveryResourceTheSystemFinds)
{
    for (const std::string& file : Executables()) {
        const ResourceMap loaded = LoadedResources(file);
        // Guards against two empty maps, which would compare equal below.
        EXPECT_GE(loaded.size(), 5u) << file;
        EXPECT_EQ(PortableResources(file), loaded) << file;
    }
    EXPECT_EQ(LoadedResources(OwnFile()).count("TEMPLATES/LETTER/0"), 1u) << "named keys read as text";
}

// Writes a copy of `file` carrying `package` as resource 100/100.
void StampCopy(const std::string& file, const Bytes& package, const std::string& stamped)
{
    // Both files close on every way out; closing the output also flushes it, so a finished copy is
    // on disk before the caller loads it.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(stamped.c_str(), "wb"), std::fclose);
    ASSERT_TRUE(in && out);
    BCL_StreamBytes exe(in.get());
    BCL_PeStamp stamp;
    std::string fault;
    // Plan lays out the copy from the package's size alone; the bytes come later, from the
    // callback given to Write, and must be just that many.
    ASSERT_TRUE(stamp.Plan(exe, 100, 100, package.size(), fault)) << file << ": " << fault;
    ASSERT_TRUE(stamp.Write(
        exe, out.get(), [&](BCL_ImageWriter& w) { return w.Write(package.data(), package.size()) != 0; }, fault))
        << file << ": " << fault;
}

TEST(PortableStamp, KeepsEveryResourceAsTheSystemReadsThem)
{
    ScratchDir scratch;
    Bytes package(300000);
    // The pattern repeats every 253 bytes, which does not divide a page of 4096: byte 0 is 0 but
    // byte 4096 is 48, so a page put in the wrong place would show.
    for (std::size_t i = 0; i < package.size(); ++i)
        package[i] = static_cast<std::uint8_t>(i % 253);
    for (const std::string& file : Executables()) {
        const std::string stamped = scratch.File("stamped.exe");
        ASSERT_NO_FATAL_FAILURE(StampCopy(file, package, stamped));
        ResourceMap expected = LoadedResources(file);
        // The stamp replaces 100/100 in whatever language it stood and writes it under language 0.
        // The closing slash of the prefix keeps a name such as #1001 out of it.
        std::erase_if(expected, [](const auto& r) { return r.first.rfind("#100/#100/", 0) == 0; });
        expected["#100/#100/0"] = package;
        EXPECT_EQ(LoadedResources(stamped), expected) << file;
    }
}

// Wine maps a section from the file, page by page as it is touched, only
// when its file offset is on a page; any other it reads wholly into memory.
// A stamp puts the resource section, the package's, on a page.
TEST(Updaters, CarryAStampedPackageOnPagesOfTheFile)
{
    ScratchDir scratch;
    const std::string stamped = scratch.File("stamped.exe");
    ASSERT_NO_FATAL_FAILURE(StampCopy(QN_BARE_UPDATER_EXE, Bytes(300001, 0x5A), stamped));
    const Bytes bytes = ReadBytes(stamped);
    BCL_MemoryBytes source(bytes.data(), bytes.size());
    BCL_PeImage image;
    std::string fault;
    ASSERT_TRUE(image.Read(source, fault)) << fault;
    // The section is looked up by the address in the resource directory, not by its name; a
    // negative index means that no section holds it.
    const int rsrc = image.SectionAt(image.Directory(BCL_PE_RESOURCE_TABLE).address);
    ASSERT_GE(rsrc, 0);
    EXPECT_EQ(image.sections[rsrc].fileOffset % 0x1000, 0u);
    EXPECT_GT(image.sections[rsrc].storedSize, 300001u);
}

// A 32-bit program gets 4 GiB of addresses on a 64-bit system only when its
// header says it can use them; the updater maps a package of hundreds of MB.
TEST(Executables, AreLargeAddressAware)
{
    for (const std::string& file : {OwnFile(), std::string(QN_UPDATER), std::string(QN_PATCHTOOL)}) {
        const Bytes bytes = ReadBytes(file);
        BCL_MemoryBytes source(bytes.data(), bytes.size());
        BCL_PeImage image;
        std::string fault;
        ASSERT_TRUE(image.Read(source, fault)) << file << ": " << fault;
        // One bit among others in the field, so it is masked out rather than compared.
        EXPECT_TRUE(image.characteristics & BCL_PE_LARGE_ADDRESS_AWARE) << file;
    }
}

} // namespace
