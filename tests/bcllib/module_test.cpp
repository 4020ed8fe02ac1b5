// Modules on every system: names that are no module, the executable itself,
// and a small executable laid out by hand with a string table and resources
// of its own, loaded by name (on Windows by the system's loader, elsewhere
// as data): both must read it the same.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "bcllib.h"
#include "exeimage.h"
#include "scratch.h"

namespace {

constexpr ULONG CUSTOM_TYPE = 300;
// A string block holds 16 texts, and block n starts at text (n - 1) * 16: (7 - 1) * 16 = 96. Block
// 7 therefore covers the texts 96 to 111.
constexpr ULONG FIRST_TEXT = 96; // the first text of string block 7

// The bytes are made once and handed out by reference, so the file is laid out with the same data
// the resource test later compares against.
const Bytes& CustomData()
{
    static const Bytes data = RandomBytes(777, 15);
    return data;
}

Bytes LaidOutExe()
{
    using K = BCL_ResourceKey;
    ExeImage exe;
    // Type 6 is the system's string table type, where the name is the block number; 0x409 is the
    // language, US English. Six of the block's 16 texts are given here, the third of them empty.
    exe.resources = {
        {K::Id(6), K::Id(7), 0x409,
         StringBlock({u"First", u"Second text", u"", u"Caf\u00e9 \u2013 5 \u20ac \u0160\u0178", u"x",
                      u"\u4e2d\u0080\U0001F600\u00ff"})},
        {K::Id(CUSTOM_TYPE), K::Id(1), 0x409, CustomData()},
        {K::Id(CUSTOM_TYPE), K::Id(2), 0x409, Bytes{'t', 'w', 'o'}},
    };
    return exe.Build();
}

class LaidOutModule : public testing::Test {
protected:
    // The file must be written before the library object is made, since its constructor does the
    // loading. A failed ASSERT here makes the framework skip the test's body, so the tests can use
    // the library pointer unchecked.
    void SetUp() override
    {
        WriteBytes(file, LaidOutExe());
        library = std::make_unique<BCL_SharedLib>(file.c_str());
        ASSERT_TRUE(library->IsLoaded()) << file;
        ASSERT_EQ(library->QueryError(), BERR_NONE);
        ASSERT_NE(library->QueryHandle(), nullptr);
    }

    // The order of these members matters. The scratch folder comes before the file name that is
    // built from it, and the library comes last so that it is destroyed first: Windows does not
    // let the file of a loaded module be deleted.
    ScratchDir scratch;
    const std::string file = scratch.File("laid-out.exe");
    std::unique_ptr<BCL_SharedLib> library;
};

TEST_F(LaidOutModule, QueryStringReadsTheStringTable)
{
    // The sizes count the NUL: "Second text" has 11 characters and fits in 12 bytes, while 4 bytes
    // leave room for "Sec". In the sixth text U+4E2D and U+0080 give one question mark each and
    // the surrogate pair two, before the 0xFF. For the large id, 0x10000 + 96 keeps 96 in its low
    // 16 bits.
    const struct {
        ULONG id;
        ULONG size;
        const char* text; // null: no text
    } cases[] = {
        {FIRST_TEXT, 64, "First"},
        {FIRST_TEXT + 1, 64, "Second text"},
        {FIRST_TEXT + 1, 12, "Second text"}, // just fits with its NUL
        {FIRST_TEXT + 1, 4, "Sec"},          // cut to size - 1
        {FIRST_TEXT + 1, 1, nullptr},        // room for the NUL alone
        {FIRST_TEXT + 2, 64, nullptr},       // empty
        {FIRST_TEXT + 3, 64, "Caf\xE9 \x96 5 \x80 \x8A\x9F"}, // code page 1252
        {FIRST_TEXT + 4, 64, "x"},
        {FIRST_TEXT + 5, 64, "????\xFF"},     // no 1252 form; a surrogate pair is two units
        {FIRST_TEXT + 6, 64, nullptr},       // past the given texts
        {0x10000 + FIRST_TEXT, 64, "First"}, // the low 16 bits name the text
        {FIRST_TEXT - 1, 64, nullptr},       // a block that is not there
        {4711, 64, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text " + std::to_string(c.id) + ", buffer of " + std::to_string(c.size));
        char buffer[80];
        // The fill makes stray writes visible. The largest size used is 64, so buffer[c.size]
        // stays inside the 80 bytes: with size 12 the NUL lands at index 11 and index 12 must
        // still be 'X'.
        std::memset(buffer, 'X', sizeof buffer);
        CHAR* got = library->QueryString(c.id, buffer, c.size);
        if (c.text) {
            ASSERT_EQ(got, buffer);
            EXPECT_STREQ(buffer, c.text);
            EXPECT_EQ(library->QueryError(), BERR_NONE);
        } else {
            EXPECT_EQ(got, nullptr);
            EXPECT_STREQ(buffer, "") << "emptied, as LoadStringA leaves it";
            EXPECT_NE(library->QueryError(), BERR_NONE);
        }
        EXPECT_EQ(buffer[c.size], 'X') << "written past the buffer";
    }
}

TEST_F(LaidOutModule, ResourcesByTypeAndName)
{
    BCL_Resource custom(*library, CUSTOM_TYPE, 1);
    ASSERT_TRUE(custom.IsLoaded());
    EXPECT_EQ(custom.QueryError(), BERR_NONE);
    EXPECT_EQ(custom.QueryResType(), CUSTOM_TYPE);
    EXPECT_EQ(custom.QueryResName(), 1u);
    // This has to be fatal: the comparison below reads as many bytes as the resource reports.
    ASSERT_EQ(custom.QueryResSize(), CustomData().size());
    EXPECT_EQ(custom.QueryResAddress(), custom.QueryResData());
    const auto* bytes = static_cast<const std::uint8_t*>(custom.QueryResData());
    EXPECT_EQ(Bytes(bytes, bytes + custom.QueryResSize()), CustomData());

    // The same lookup starting from the raw handle instead of the library object.
    BCL_Resource second(library->QueryHandle(), CUSTOM_TYPE, 2);
    ASSERT_EQ(second.QueryResSize(), 3u);
    EXPECT_EQ(std::memcmp(second.QueryResData(), "two", 3), 0);

    // The first pair fails at the type, as there is no type 301. The other two have a known type
    // but a name that is not in it.
    const struct {
        ULONG type, name;
    } missing[] = {{CUSTOM_TYPE + 1, 1}, {CUSTOM_TYPE, 3}, {6, 8}};
    for (const auto& m : missing) {
        BCL_Resource resource(*library, m.type, m.name);
        EXPECT_FALSE(resource.IsLoaded()) << m.type << "/" << m.name;
        EXPECT_EQ(resource.QueryResData(), nullptr);
        EXPECT_EQ(resource.QueryResSize(), 0u);
        EXPECT_EQ(resource.QueryError(), BERR_SYSTEM) << m.type << "/" << m.name;
    }
}

TEST_F(LaidOutModule, HasNoProcedures)
{
    EXPECT_EQ(library->QueryProc("Anything"), nullptr);
    EXPECT_EQ(library->QueryError(), BERR_PROC_NOT_FOUND);
    // Clears the error left by the lookup by name, so that the code checked below can come only
    // from the lookup by ordinal.
    library->SetError(BERR_NONE, "test", "test", 0, 1);
    EXPECT_EQ(library->QueryProc(1u), nullptr);
    EXPECT_EQ(library->QueryError(), BERR_PROC_NOT_FOUND);
}

TEST_F(LaidOutModule, UnloadReleasesIt)
{
    EXPECT_EQ(library->Unload(), BERR_NONE);
    EXPECT_FALSE(library->IsLoaded());
    EXPECT_EQ(library->QueryHandle(), nullptr);
    // Unload returns the recorded error when there is nothing to release; here that is BERR_NONE,
    // since the first Unload succeeded.
    EXPECT_EQ(library->Unload(), BERR_NONE) << "nothing left to release";
    // The object keeps its name after Unload, so Load needs no argument. Reading a text afterwards
    // proves that the new handle is really usable, not just that the state says loaded.
    EXPECT_EQ(library->Load(), BERR_NONE);
    EXPECT_TRUE(library->IsLoaded());
    CHAR text[16];
    EXPECT_EQ(library->QueryString(FIRST_TEXT, text, sizeof text), text);
}

TEST(SharedLib, ANameThatIsNoModuleIsNotLoaded)
{
    ScratchDir scratch;
    // The list covers a missing file, a missing folder on the way to it, a name without characters
    // and a folder in place of a file.
    for (const std::string& name : {scratch.File("no-such-module.dll"), scratch.File("no/such/folder.dll"),
                                    std::string(), scratch.path.string()}) {
        BCL_SharedLib missing(name.c_str());
        EXPECT_FALSE(missing.IsLoaded()) << name;
        EXPECT_EQ(missing.QueryHandle(), nullptr) << name;
        EXPECT_EQ(missing.QueryError(), BERR_SYSTEM) << name;
        EXPECT_EQ(missing.Unload(), BERR_SYSTEM) << name << ": nothing to release, the recorded error";
    }
}

TEST(SharedLib, TheExecutableItselfIsAlwaysLoaded)
{
    // A null name stands for the running program. It counts as loaded although its handle is null,
    // so a null handle alone does not mean that loading failed.
    BCL_SharedLib self(nullptr);
    EXPECT_TRUE(self.IsLoaded());
    EXPECT_EQ(self.QueryHandle(), nullptr);
    // An error is planted first, to show that Load clears it even though there is nothing to load.
    self.SetError(BERR_SYSTEM, "test", "test", 0, 1);
    EXPECT_EQ(self.Load(), BERR_NONE);
    EXPECT_EQ(self.QueryError(), BERR_NONE);
    EXPECT_EQ(self.Unload(), BERR_NONE);
    EXPECT_TRUE(self.IsLoaded());
}

} // namespace
