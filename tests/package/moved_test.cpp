// Deltas against another file of the old version: a file moved to another
// folder or renamed is coded against its old self, a near-copy against the
// file it copies. The base is named in the package, measured before
// anything is written, and read before the commit removes or replaces it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "crc32.h"
#include "patchapply.h"
#include "patchmem.h"
#include "patchwrt.h"
#include "products.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

Bytes Edited(Bytes bytes, std::size_t at)
{
    bytes[at] ^= 0x55;
    bytes.insert(bytes.begin() + static_cast<long>(at / 2), {1, 2, 3});
    return bytes;
}

// Version 1: a library in bin, data under an old name, a dictionary.
// Version 2: the library moved to lib and changed, the data renamed and
// changed, a second dictionary that is a near-copy of the first.
class MovedBase : public testing::Test {
protected:
    void SetUp() override
    {
        const Bytes library = RandomBytes(300000, 1), data = RandomBytes(200000, 2), words = RandomBytes(90000, 3);
        oldFiles = {{"QNII.EXE", {'1'}}, {"bin/", {}}, {"bin\\core.dll", library}, {"old.dat", data}, {"en.dic", words}};
        newFiles = {{"QNII.EXE", {'2'}},
                    {"lib/", {}},
                    {"lib\\core.dll", Edited(library, 1000)},
                    {"new.dat", Edited(data, 5000)},
                    {"en.dic", words},
                    {"en-gb.dic", Edited(words, 100)}};
        Write(scratch.path / "v1", oldFiles);
        Write(scratch.path / "v2", newFiles);
        const std::string pkg = scratch.File("moved.pkg");
        {
            PatchWriter writer(pkg.c_str());
            writer.SetTargetName("QNII.EXE");
            writer.AddChecksum(Crc32Update(oldFiles["QNII.EXE"].data(), 1, 0));
            EXPECT_TRUE(writer.AddFileAs(New("QNII.EXE").c_str(), "QNII.EXE"));
            const struct {
                const char* file;
                const char* entry;
                const char* base;
                const char* baseEntry;
            } deltas[] = {{"lib\\core.dll", "lib\\core.dll", "bin\\core.dll", "bin\\core.dll"},
                          {"new.dat", "new.dat", "old.dat", "old.dat"},
                          {"en-gb.dic", "en-gb.dic", "en.dic", "en.dic"}};
            for (const auto& d : deltas) {
                INT asDelta = 0;
                EXPECT_TRUE(writer.AddFileFrom(New(d.file).c_str(), d.entry, Old(d.base).c_str(), d.baseEntry, &asDelta));
                EXPECT_TRUE(asDelta) << d.entry;
            }
            EXPECT_TRUE(writer.AddRemoval("bin\\core.dll"));
            EXPECT_TRUE(writer.AddRemoval("old.dat"));
        }
        package = ReadBytes(pkg);
        // Each delta costs a few hundred bytes, not its file.
        EXPECT_LT(package.size(), 20000u);
    }

    std::string New(const std::string& path) { return (scratch.path / "v2" / OnDisk(path)).string(); }
    std::string Old(const std::string& path) { return (scratch.path / "v1" / OnDisk(path)).string(); }

    void Install()
    {
        std::error_code ignored;
        fs::remove_all(product, ignored);
        Write(product, oldFiles);
    }

    // As the updater runs: recovery, the check, the bases, the apply.
    PatchApplyResult Run(PatchUpdate::BaseCheck* bases = nullptr)
    {
        PatchMemoryReader reader(package.data(), package.size());
        PatchUpdateObserver quiet;
        PatchUpdate update(reader, product.string(), quiet);
        update.Recover();
        EXPECT_TRUE(update.Check().sound) << update.Check().fault;
        const PatchUpdate::BaseCheck check = update.CheckBases();
        if (bases)
            *bases = check;
        return update.Apply();
    }

    ScratchDir scratch;
    fs::path product = scratch.path / "product";
    Files oldFiles, newFiles;
    Bytes package;
};

TEST_F(MovedBase, EachFileIsRebuiltFromTheOldFileItNames)
{
    Install();
    ASSERT_EQ(Run().end, PatchApplyEnd::Applied);
    EXPECT_EQ(Contents(Snapshot(product)), newFiles);
}

// The base named is measured like any: one missing or changed stops the
// update before anything is written, naming the base; a file whose own
// path already holds its new content (an update finished by hand) needs
// no base.
TEST_F(MovedBase, ABaseThatIsNotTheOneTheDeltaWasMadeFromChangesNothing)
{
    const struct {
        const char* what;
        std::function<void(const fs::path&)> change;
        PatchUpdate::BaseVerdict verdict;
        std::string file;
    } cases[] = {
        {"base missing", [](const fs::path& p) { fs::remove(p / "old.dat"); }, PatchUpdate::BaseVerdict::Missing,
         "old.dat"},
        {"base changed", [](const fs::path& p) { WriteBytes((p / OnDisk("bin\\core.dll")).string(), {9, 9}); },
         PatchUpdate::BaseVerdict::Modified, "bin\\core.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Install();
        c.change(product);
        const Files before = Contents(Snapshot(product));
        PatchUpdate::BaseCheck bases;
        EXPECT_EQ(Run(&bases).end, PatchApplyEnd::Failed);
        EXPECT_EQ(bases.verdict, c.verdict);
        EXPECT_EQ(bases.file, c.file);
        EXPECT_EQ(Contents(Snapshot(product)), before);
    }
    // The moved file in place already, its old path gone: the rest is done.
    Install();
    fs::remove(product / OnDisk("bin\\core.dll"));
    Write(product, {{"lib\\core.dll", newFiles["lib\\core.dll"]}});
    ASSERT_EQ(Run().end, PatchApplyEnd::Applied);
    EXPECT_EQ(Contents(Snapshot(product)), newFiles);
}

// Whatever the method, a file goes as a delta only where the delta is the
// smaller: against an unrelated old file it goes whole.
TEST(DeltaOrWhole, TheSmallerIsWritten)
{
    ScratchDir scratch;
    const Bytes old = RandomBytes(400000, 7), text = RandomBytes(400000, 8, 4);
    Bytes near(old);
    near[1234] ^= 1;
    WriteBytes(scratch.File("old"), old);
    WriteBytes(scratch.File("near"), near);
    WriteBytes(scratch.File("text"), text);
    for (PatchMethod method : {PatchMethod::Lzw, PatchMethod::Lzr, PatchMethod::Smallest}) {
        for (const auto& [file, wanted] : {std::pair{"near", 1}, {"text", 0}}) {
            SCOPED_TRACE(std::string(file) + " method " + std::to_string(int(method)));
            PatchWriter writer(scratch.File("p.pkg").c_str());
            writer.SetMethod(method);
            INT asDelta = -1;
            EXPECT_TRUE(writer.AddFileFrom(scratch.File(file).c_str(), "a.dat", scratch.File("old").c_str(), "b.dat",
                                           &asDelta));
            EXPECT_EQ(asDelta, wanted);
        }
    }
}

} // namespace
