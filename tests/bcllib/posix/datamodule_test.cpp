// The host's side of the module services: a Windows executable is loaded as
// data, checked against its bytes before anything is served from it; any
// other module goes to the dynamic loader; the executable itself has neither
// strings nor resources.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <utility>

#include "bcllib.h"
#include "exeimage.h"
#include "scratch.h"

namespace {

using K = BCL_ResourceKey;

// Returns the description rather than the finished bytes, because the damage cases also need the
// positions it holds. Text 0 is "ok", the first text of block 1, and resource 300/1 is the four
// bytes "data".
ExeImage Sample()
{
    ExeImage exe;
    exe.resources = {
        {K::Id(6), K::Id(1), 0x409, StringBlock({u"ok"})},
        {K::Id(300), K::Id(1), 0x409, Bytes{'d', 'a', 't', 'a'}},
    };
    return exe;
}

TEST(DataModule, ADamagedFileIsRefused)
{
    // In the first case 1033 is the language 0x409 in decimal, and + 4 skips the data entry's
    // offset field to reach its size. In the second, a resource table has a 16-byte header and its
    // first entry's offset field lies 4 bytes further, at 20; the high bit marks a subtable, and
    // the remaining offset 0 is the root itself, so following it would never end.
    const struct {
        const char* what;
        std::function<void(ExeImage&, Bytes&)> damage;
    } cases[] = {
        {"a resource's bytes run past its section",
         [](ExeImage& exe, Bytes& file) {
             Put32(file, ExeImage::RSRC_FILE + exe.dataEntryAt["300/1/1033"] + 4, 0x100000);
         }},
        {"a resource table leads back to the root",
         [](ExeImage& exe, Bytes& file) { Put32(file, ExeImage::RSRC_FILE + exe.tableAt[""] + 20, 0x80000000u); }},
        {"the file ends inside its sections", [](ExeImage&, Bytes& file) { file.resize(0x300); }},
        {"neither an executable nor a shared object",
         [](ExeImage&, Bytes& file) { file.assign({'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'u', 'l', 'e'}); }},
    };
    ScratchDir scratch;
    for (const auto& c : cases) {
        // A fresh image for each case keeps one damage from adding to another. Build comes first,
        // as the damage is patched into the finished bytes.
        ExeImage exe = Sample();
        Bytes file = exe.Build();
        c.damage(exe, file);
        WriteBytes(scratch.File("damaged.exe"), file);
        BCL_SharedLib library(scratch.File("damaged.exe").c_str());
        EXPECT_FALSE(library.IsLoaded()) << c.what;
        EXPECT_EQ(library.QueryHandle(), nullptr) << c.what;
        EXPECT_EQ(library.QueryError(), BERR_SYSTEM) << c.what;
    }
}

// Opening a FIFO, as the dynamic loader would, waits for a writer: one is
// let in if the load has not ended after a generous bound.
TEST(NamedModule, AFifoIsRefusedUnopened)
{
    ScratchDir scratch;
    const std::string fifo = scratch.File("module.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The load runs on its own thread so that a blocked open cannot hold up the check of the time
    // limit.
    auto load = std::async(std::launch::async, [&] {
        BCL_SharedLib library(fifo.c_str());
        return std::make_pair(library.IsLoaded(), library.QueryError());
    });
    if (load.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the load opened the FIFO";
        // Opening for writing with O_NONBLOCK fails at once if nobody is reading, so this line
        // cannot hang itself. If the loader is waiting in its open, the writer lets it go on, and
        // closing gives it the end of the file. Without this, get() below would wait forever.
        close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    }
    const auto [loaded, error] = load.get();
    EXPECT_FALSE(loaded);
    EXPECT_EQ(error, BERR_SYSTEM);
}

// Block 1 (texts 0 to 15): the second text claims more units than the block
// holds. Block 2 (texts 16 to 31): cut to 9 bytes, inside the third count.
TEST(DataModule, ADamagedStringBlockIsReadOnlyUpToTheDamage)
{
    Bytes claims = StringBlock({u"ok", u"ab", u"cd"});
    // A text is a 16-bit count followed by its units. "ok" takes 2 + 4 bytes, so the count of "ab"
    // is at offset 6; it now claims 32767 units.
    Put16(claims, 6, 0x7FFF);
    Bytes cut = StringBlock({u"a", u"b", u"c"});
    // "a" and "b" take 4 bytes each, so the third count is at offset 8 and 9 bytes keep only its
    // first half.
    cut.resize(9);
    ExeImage exe;
    exe.resources = {{K::Id(6), K::Id(1), 0x409, claims}, {K::Id(6), K::Id(2), 0x409, cut}};
    ScratchDir scratch;
    WriteBytes(scratch.File("strings.exe"), exe.Build());
    BCL_SharedLib library(scratch.File("strings.exe").c_str());
    ASSERT_TRUE(library.IsLoaded());

    // Text 2 is lost although its own bytes are intact: the way to it leads over the false count
    // of text 1. The same goes for text 15. In the cut block, 16 and 17 lie before the damage and
    // stay readable.
    const struct {
        ULONG id;
        const char* text;
    } cases[] = {{0, "ok"}, {1, nullptr}, {2, nullptr}, {15, nullptr}, {16, "a"}, {17, "b"}, {18, nullptr}};
    for (const auto& c : cases) {
        CHAR buffer[64];
        CHAR* got = library.QueryString(c.id, buffer, sizeof buffer);
        if (c.text) {
            ASSERT_EQ(got, buffer) << c.id;
            EXPECT_STREQ(buffer, c.text);
        } else {
            EXPECT_EQ(got, nullptr) << c.id;
            EXPECT_EQ(library.QueryError(), BERR_SYSTEM) << c.id;
        }
    }
}

TEST(DataModule, IsServedFromItsCopyOfTheFile)
{
    ScratchDir scratch;
    const std::string name = scratch.File("gone.exe");
    WriteBytes(name, Sample().Build());
    BCL_SharedLib library(name.c_str());
    ASSERT_TRUE(library.IsLoaded());
    // From here on the name can no longer be opened, so the text and the resource below must come
    // from what the load took in.
    std::filesystem::remove(name);
    CHAR text[8];
    EXPECT_EQ(library.QueryString(0, text, sizeof text), text);
    EXPECT_STREQ(text, "ok");
    BCL_Resource data(library, 300, 1);
    ASSERT_EQ(data.QueryResSize(), 4u);
    EXPECT_EQ(std::memcmp(data.QueryResData(), "data", 4), 0);
}

TEST(DataModule, RefusesWhatItCannotServe)
{
    ScratchDir scratch;
    WriteBytes(scratch.File("sample.exe"), Sample().Build());
    BCL_SharedLib library(scratch.File("sample.exe").c_str());
    ASSERT_TRUE(library.IsLoaded());

    // The content shows that a refused call with size 0 writes nothing, not even a NUL.
    CHAR text[8] = "kept";
    EXPECT_EQ(library.QueryString(0, nullptr, sizeof text), nullptr);
    EXPECT_EQ(library.QueryError(), BERR_INVALID_PARAM) << "no buffer";
    EXPECT_EQ(library.QueryString(0, text, 0), nullptr);
    EXPECT_EQ(library.QueryError(), BERR_INVALID_PARAM) << "no room";
    EXPECT_STREQ(text, "kept");

    // Text keys are addresses on Windows; a ULONG holds none here.
    const struct {
        ULONG type, name;
    } keys[] = {{0x10000, 1}, {300, 0x12345678}};
    for (const auto& k : keys) {
        BCL_Resource resource(library, k.type, k.name);
        EXPECT_FALSE(resource.IsLoaded());
        EXPECT_EQ(resource.QueryError(), BERR_INVALID_PARAM) << k.type << "/" << k.name;
    }
}

TEST(SharedObject, ProceduresByNameOnly)
{
    BCL_SharedLib math("libm.so.6");
    ASSERT_TRUE(math.IsLoaded());
    EXPECT_EQ(math.QueryError(), BERR_NONE);
    // QueryProc returns an untyped procedure, so the cast must match the C declaration of cos. Its
    // result for 0 is exactly 1, which allows the plain comparison.
    auto* cosine = reinterpret_cast<double (*)(double)>(math.QueryProc("cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine(0.0), 1.0);

    EXPECT_EQ(math.QueryProc("no_such_procedure"), nullptr);
    EXPECT_EQ(math.QueryError(), BERR_PROC_NOT_FOUND);
    // Resets the error, so that the ordinal lookup has to record its own.
    math.SetError(BERR_NONE, "test", "test", 0, 1);
    EXPECT_EQ(math.QueryProc(1u), nullptr) << "no ordinals";
    EXPECT_EQ(math.QueryError(), BERR_PROC_NOT_FOUND);

    CHAR text[8];
    // The library is loaded and has procedures, yet it carries no Windows resources: texts and
    // resources fail with the system error, not with a parameter error.
    EXPECT_EQ(math.QueryString(0, text, sizeof text), nullptr);
    EXPECT_EQ(math.QueryError(), BERR_SYSTEM);
    BCL_Resource resource(math, 6, 1);
    EXPECT_FALSE(resource.IsLoaded());
    EXPECT_EQ(resource.QueryError(), BERR_SYSTEM);

    EXPECT_EQ(math.Unload(), BERR_NONE);
    EXPECT_FALSE(math.IsLoaded());
}

TEST(Executable, HasNoStringsResourcesOrProcedures)
{
    BCL_SharedLib self(nullptr);
    CHAR text[8];
    EXPECT_EQ(self.QueryString(0, text, sizeof text), nullptr);
    EXPECT_EQ(self.QueryError(), BERR_SYSTEM);
    // A lookup in the process's global scope could find cos in a math library loaded alongside the
    // program. The name is chosen to tell that apart from a lookup in the executable.
    EXPECT_EQ(self.QueryProc("cos"), nullptr) << "not the loader's global scope";
    EXPECT_EQ(self.QueryError(), BERR_PROC_NOT_FOUND);
    // Without a module argument the resource is looked for in the executable itself; the two
    // numbers are type and name.
    BCL_Resource package(100, 100);
    EXPECT_FALSE(package.IsLoaded());
    EXPECT_EQ(package.QueryResSize(), 0u);
    EXPECT_EQ(package.QueryError(), BERR_SYSTEM);
    BCL_Resource strings(self, 6, 1);
    EXPECT_FALSE(strings.IsLoaded());
    EXPECT_EQ(strings.QueryError(), BERR_SYSTEM);
}

} // namespace
