// An update of a product tree, in the wizard and silently: a library in a
// subfolder changed by a delta against its old version, a new file in a new
// folder, a removed file and a removed folder. The result is exactly the new
// tree; a delta whose file was changed since writes nothing and is named.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include "crc32.h"
#include "logged.h"
#include "patch_dlg.h"
#include "patchwrt.h"
#include "unattended.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
// Every file below a folder by its path (\ between components), and every
// folder as its path and a final \ with no content.
using Tree = std::map<std::string, Bytes>;

// The standard fixes the output of mt19937, so a given size and seed give the same bytes on every
// run. Each byte is the low eight bits of one draw.
Bytes Random(std::size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

// A file that cannot be opened gives no bytes, the same as an empty file. A comparison with
// content that is not empty then fails and shows it.
Bytes ReadAll(const fs::path& file)
{
    FILE* f = std::fopen(file.string().c_str(), "rb");
    Bytes bytes;
    if (!f)
        return bytes;
    std::uint8_t block[65536];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        bytes.insert(bytes.end(), block, block + n);
    std::fclose(f);
    return bytes;
}

// The assertion leaves only this function, not the caller, and needs a void return type. Missing
// parent folders are made first, as fopen does not make them.
void WriteAll(const fs::path& file, const Bytes& bytes)
{
    fs::create_directories(file.parent_path());
    FILE* f = std::fopen(file.string().c_str(), "wb");
    ASSERT_TRUE(f) << file;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

Tree ReadTree(const std::string& root)
{
    Tree tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string path = fs::relative(item.path(), root).string();
        if (item.is_directory())
            tree[path + "\\"] = {};
        else
            tree[path] = ReadAll(item.path());
    }
    return tree;
}

class TreeScenario : public SilentScenario {
protected:
    void SetUp() override
    {
        // This comes first: it moves the product to its final folder and fills the context, and
        // the paths below are built from that.
        SilentScenario::SetUp();
        const std::string work = WorkFolder() + "\\tree";
        RemoveFolder(work);
        oldCore = Random(150000, 7);
        Bytes newCore = oldCore;
        // Flips one bit at 1000, 5099, 9198 and so on up to 148564: 37 bytes of 150000. The length
        // stays the same, so nearly all of the old file can serve the delta.
        for (std::size_t at = 1000; at < newCore.size(); at += 4099)
            newCore[at] ^= 0x10; // a shifted address every few KB
        WriteAll(product + "\\bin\\core.dll", oldCore);
        WriteAll(product + "\\bin\\old.dll", Bytes(500, 'o'));
        WriteAll(product + "\\plugins\\fr.dic", Bytes(300, 'f'));
        // The base of the delta holds the same bytes as the installed library, so the update
        // applies until ChangeBase alters the installed one.
        WriteAll(work + "\\old\\core.dll", oldCore);
        WriteAll(work + "\\new\\core.dll", newCore);
        WriteAll(work + "\\new\\de.txt", Bytes(40, 'd'));

        const std::string packageFile = work + "\\tree.pkg";
        {
            // The writer lives only in this block, so it is destroyed before StampUpdater takes
            // the package file below.
            PatchWriter writer(packageFile.c_str());
            writer.SetTargetName("QNII.EXE");
            ULONG accepted = 0;
            // The accepted checksum is that of the QNII.EXE now in the product folder, so the
            // target check passes in these scenarios.
            ASSERT_TRUE(FileCrc32((product + "\\QNII.EXE").c_str(), accepted));
            writer.AddChecksum(accepted);
            writer.SetDescription("Quillon II tree update (test)");
            INT asDelta = 0;
            ASSERT_TRUE(writer.AddFileAgainst((work + "\\new\\core.dll").c_str(), "bin\\core.dll",
                                              (work + "\\old\\core.dll").c_str(), &asDelta));
            // Without this check, a library stored whole would lead to the same final tree and the
            // delta would go untested.
            ASSERT_TRUE(asDelta);
            ASSERT_TRUE(writer.AddFileAs((work + "\\new\\de.txt").c_str(), "bin\\lang\\de.txt"));
            ASSERT_TRUE(writer.AddRemoval("bin\\old.dll"));
            ASSERT_TRUE(writer.AddRemoval("plugins\\fr.dic"));
        }
        exe = work + "\\qnupdate-tree.exe";
        ASSERT_TRUE(StampUpdater(packageFile, exe));
        // StartEvent takes the program's name from the context, while RunSilent and Start are
        // handed the member exe.
        context.exe = exe;

        before = ReadTree(product);
        // Starting from the tree as it is means that files the package does not mention must also
        // come through unchanged.
        expected = before;
        expected["bin\\core.dll"] = newCore;
        expected["bin\\lang\\"] = {};
        expected["bin\\lang\\de.txt"] = Bytes(40, 'd');
        expected.erase("bin\\old.dll");
        expected.erase("plugins\\fr.dic");
        // The only file put into plugins is removed, so the folder is expected to go too; bin
        // stays because it still holds core.dll.
        expected.erase("plugins\\");
    }

    // The library changed since the package was made.
    void ChangeBase()
    {
        Bytes changed = oldCore;
        // One bit changes and the size remains 150000, so the size alone cannot give the change
        // away.
        changed[5] ^= 1;
        WriteAll(product + "\\bin\\core.dll", changed);
        // Taken again after the edit, or the comparison after the run would fail on the scenario's
        // own change.
        before = ReadTree(product);
    }

    std::string exe;
    Bytes oldCore;
    // The tree a refused update must leave, and the one a completed update must leave.
    Tree before, expected;
};

TEST_F(TreeScenario, SilentUpdateLeavesExactlyTheNewTree)
{
    const std::optional<DWORD> code = RunSilent(Switches(), exe);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
    EXPECT_EQ(ReadTree(product), expected);
    const std::vector<std::string> events = LoggedEvents();
    // Looks only for the presence of these events, not for their order or for others beside them.
    for (const char* event : {"Written: bin\\core.dll", "Written: bin\\lang\\de.txt", "Removed: bin\\old.dll",
                              "Removed: plugins\\fr.dic", "End: updated; exit code 0"})
        EXPECT_NE(std::find(events.begin(), events.end(), event), events.end()) << event;
}

TEST_F(TreeScenario, SilentUpdateOfAChangedBaseWritesNothingAndExits1642)
{
    ChangeBase();
    const std::optional<DWORD> code = RunSilent(Switches(), exe);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 1642u);
    EXPECT_EQ(ReadTree(product), before);
    const std::vector<std::string> events = LoggedEvents();
    // Guards the indexes below, which count back from the end; with fewer than three events the
    // subtraction would wrap around.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 3],
              "Base check: \"bin\\core.dll\" is not the version this update was made for (it has been changed), so "
              "this update does not apply; nothing is written");
    // What it holds, against what the update takes and gives.
    EXPECT_EQ(events[events.size() - 2].rfind("Base check: \"bin\\core.dll\" holds ", 0), 0u)
        << events[events.size() - 2];
    // The checksum is read from the file after the run. It is still that of the changed library,
    // because the tree was just found equal to the one before.
    EXPECT_NE(events[events.size() - 2].find(", CRC-32 " + CrcText(product + "\\bin\\core.dll") + "; this update "
                                                                                                     "was made from "),
              std::string::npos)
        << events[events.size() - 2];
}

TEST_F(TreeScenario, WizardUpdateLeavesExactlyTheNewTree)
{
    Start(exe);
    PassToCheck();
    ExitComplete();
    ExpectExit();
    EXPECT_EQ(ReadTree(product), expected);
}

TEST_F(TreeScenario, WizardNamesAChangedBaseAndWritesNothing)
{
    ChangeBase();
    Start(exe);
    PassToCheck();
    // The message is a template whose %1 stands for the file's path. It must contain %1, as
    // replace throws when find gives npos.
    std::string text = TEXT_BASE_CHANGED;
    text.replace(text.find("%1"), 2, "bin\\core.dll");
    AnswerBoxesThenEnd({{text, "tree-base-changed"}}, 1642);
    EXPECT_EQ(ReadTree(product), before);
}

} // namespace
