// The products the update's tests install and update, each with the
// package that takes its old version to its new one, and the readers that
// tell one state of a folder from another. Every product keeps a file of
// the user's (USER.CFG) that the update does not know and leaves alone.
//   FlatProduct: files in one folder, with attributes and dates.
//   TreeProduct: files in folders, folders made and removed, deltas.
#ifndef TEST_PRODUCTS_H
#define TEST_PRODUCTS_H

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bclfile.h"
#include "crc32.h"
#include "dates.h"
#include "patchapply.h"
#include "patchname.h"
#include "patchmem.h"
#include "patchwrt.h"
#include "scratch.h"

using Bytes = std::vector<std::uint8_t>;

inline Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline ULONG Crc(const Bytes& bytes)
{
    return Crc32Update(bytes.data(), static_cast<ULONG>(bytes.size()), 0);
}

// A file's size and CRC-32, short to print.
inline std::string Summary(std::uint64_t size, std::uint32_t crc)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%08x", static_cast<unsigned long long>(size), static_cast<unsigned>(crc));
    return text;
}

inline std::string Summary(const Bytes& bytes)
{
    return Summary(bytes.size(), Crc(bytes));
}

// A path of a package (\ between its components) as the system names it.
inline std::string OnDisk(const std::string& path)
{
    std::string name = path;
    for (char& c : name)
        if (c == '\\')
            c = static_cast<char>(std::filesystem::path::preferred_separator);
    return name;
}

// Removes a file or a folder with all in it, read-only files too (which
// Windows will not remove as they are).
inline void RemoveTree(const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    if (fs::is_directory(path, ignored))
        for (const auto& entry : fs::recursive_directory_iterator(path, ignored))
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
}

// ------------------------------------------------------------ folder states

// Each file's path with its bytes; a folder is its path and "/" (so that an
// empty one shows) with no bytes.
using Files = std::map<std::string, Bytes>;

// What a folder holds, below it too: each file's path with its bytes,
// attribute word and last-write date (a folder: its path and "/" alone).
struct FileState {
    Bytes bytes;
    ULONG attrs = 0;
    std::string written;
    bool operator==(const FileState&) const = default;
};

inline void PrintTo(const FileState& file, std::ostream* out)
{
    *out << Summary(file.bytes) << ", attributes " << file.attrs;
}

using FolderState = std::map<std::string, FileState>;

inline std::string PackedText(const BCL_DateTime& date)
{
    unsigned char packed[8];
    date.QueryPacked(packed);
    return std::string(reinterpret_cast<const char*>(packed), sizeof packed);
}

inline FolderState Snapshot(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    FolderState state;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        std::string path = fs::relative(item.path(), folder).string();
        for (char& c : path)
            if (c == fs::path::preferred_separator)
                c = '\\';
        if (item.is_directory()) {
            state[path + "/"] = {};
            continue;
        }
        BCL_FileInfo info(item.path().string().c_str());
        state[path] = {ReadBytes(item.path().string()),
                       info.QueryAttrs() & (BATTR_READONLY | BATTR_HIDDEN | BATTR_SYSTEM),
                       PackedText(info.QueryDate(BFILEDATE_WRITE))};
    }
    return state;
}

// The paths and bytes alone: what tells an old folder from a new one.
inline Files Contents(const FolderState& state)
{
    Files contents;
    for (const auto& [path, file] : state)
        contents[path] = file.bytes;
    return contents;
}

// The names a folder holds directly that are the update's: its own
// folder, or a name it keeps.
inline std::vector<std::string> Leftovers(const std::filesystem::path& folder)
{
    std::vector<std::string> left;
    for (const std::string& name : FolderNames(folder))
        if (IsReservedName(name.c_str()))
            left.push_back(name);
    return left;
}

// The contents without what lies under one of those names.
inline Files ProductContents(const FolderState& state)
{
    Files contents = Contents(state);
    std::erase_if(contents, [](const auto& file) {
        const std::string top = file.first.substr(0, file.first.find_first_of("\\/"));
        return IsReservedName(top.c_str()) != 0;
    });
    return contents;
}

// Each path with its bytes' summary: short to print.
using Tree = std::map<std::string, std::string>;

inline Tree Summaries(const Files& files)
{
    Tree tree;
    for (const auto& [path, bytes] : files)
        tree[path] = Summary(bytes);
    return tree;
}

inline Tree Read(const std::filesystem::path& root)
{
    return Summaries(Contents(Snapshot(root)));
}

inline void SetDated(const std::string& path, const Bytes& bytes, const BCL_DateTime& written,
                     ULONG attrs = BATTR_ARCHIVE)
{
    WriteBytes(path, bytes);
    BCL_FileInfo info(path.c_str());
    info.SetAttrs(attrs);
    info.SetDate(const_cast<BCL_DateTime&>(written), BFILEDATE_WRITE);
    ASSERT_TRUE(info.Write()) << path;
}

// Writes each file (and makes each folder) of `files` below `root`, each
// file with the write date `written` where one is given.
inline void Write(const std::filesystem::path& root, const Files& files, const BCL_DateTime* written = nullptr)
{
    namespace fs = std::filesystem;
    for (const auto& [path, bytes] : files) {
        if (!path.empty() && path.back() == '/') {
            fs::create_directories(root / OnDisk(path.substr(0, path.size() - 1)));
            continue;
        }
        const fs::path file = root / OnDisk(path);
        fs::create_directories(file.parent_path());
        if (written)
            SetDated(file.string(), bytes, *written);
        else
            WriteBytes(file.string(), bytes);
    }
}

// ---------------------------------------------------------------- observing

class CountingObserver : public PatchUpdateObserver {
public:
    void OnStaging(const std::string& name) override { staging.push_back(name); }
    void OnStaged(std::uint32_t plainBytes) override { bytes += plainBytes; }
    void OnInPlace(const std::string& name, bool atRestart) override { inPlace.emplace_back(name, atRestart); }
    void OnWarning(PatchWarning what, const std::string& name, ULONG) override { warnings.emplace_back(what, name); }
    bool StopRequested() override { return stopAfter >= 0 && static_cast<int>(staging.size()) > stopAfter; }

    std::vector<std::string> staging;
    std::uint64_t bytes = 0;
    std::vector<std::pair<std::string, bool>> inPlace;
    std::vector<std::pair<PatchWarning, std::string>> warnings;
    int stopAfter = -1;
};

// ----------------------------------------------------------------- products

inline const char* const USER_FILE = "USER.CFG";

inline Bytes UserSettings()
{
    return Text("the user's settings");
}

class Product {
public:
    virtual ~Product() = default;
    // The old version, afresh, with the user's file.
    virtual void Install(const std::filesystem::path& folder) const = 0;

    // Takes the old version to the new one.
    Bytes package;
    // What the folder holds once updated, the user's file too.
    Files newFiles;
};

// Version 1 of a product and the package that takes it to version 2: two
// files replaced (one read-only), one new of several chunks, one empty, and
// the user's file, which stays. Every file has its attributes and date.
class FlatProduct : public Product {
public:
    // The files of version 2 that the package holds, in its order.
    static constexpr const char* PACKED[] = {"QNII.DIC", "QNII.EXE", "README.TXT", "EMPTY.DAT"};

    // Its sources and packages are written in `home`.
    explicit FlatProduct(const std::filesystem::path& home) : sources(home / "sources"), home(home)
    {
        std::filesystem::create_directories(sources);
        SetDated((sources / "QNII.EXE").string(), Text("program 2"), Date(2026, 2, 1, 10, 0, 0));
        SetDated((sources / "README.TXT").string(), Text("read me, version 2"), Date(2026, 2, 1, 10, 0, 2),
                 BATTR_ARCHIVE | BATTR_READONLY);
        SetDated((sources / "QNII.DIC").string(), RandomBytes(3 * CHUNK_SIZE + 77, 5, 40),
                 Date(2026, 2, 1, 10, 0, 4));
        SetDated((sources / "EMPTY.DAT").string(), {}, Date(2026, 2, 1, 10, 0, 6));
        package = Pack("p.pkg");
        newFiles = {{"QNII.EXE", Text("program 2")},
                    {"README.TXT", Text("read me, version 2")},
                    {"QNII.DIC", ReadBytes((sources / "QNII.DIC").string())},
                    {"EMPTY.DAT", {}},
                    {USER_FILE, UserSettings()}};
    }

    // A package `leaf` of the sources as they are, for version 1, its
    // writer set up by `configure` first.
    Bytes Pack(const std::string& leaf, const std::function<void(PatchWriter&)>& configure = {}) const
    {
        const std::string path = (home / leaf).string();
        {
            PatchWriter writer(path.c_str());
            if (configure)
                configure(writer);
            writer.SetTargetName("QNII.EXE");
            writer.AddChecksum(Crc(Text("program 1")));
            for (const char* name : PACKED)
                EXPECT_TRUE(writer.AddFile((sources / name).string().c_str())) << name;
        }
        return ReadBytes(path);
    }

    void Install(const std::filesystem::path& folder) const override
    {
        RemoveTree(folder);
        std::filesystem::create_directories(folder);
        SetDated((folder / "QNII.EXE").string(), Text("program 1"), Date(2025, 1, 1, 8, 0, 0));
        SetDated((folder / "README.TXT").string(), Text("read me"), Date(2025, 1, 1, 8, 0, 2),
                 BATTR_ARCHIVE | BATTR_READONLY);
        SetDated((folder / USER_FILE).string(), UserSettings(), Date(2025, 6, 1, 9, 0, 0));
    }

    // Version 2's files as the package is made of them.
    std::filesystem::path sources;

private:
    std::filesystem::path home;
};

// A product tree and the package that takes it to its new version, whose
// changed files are deltas against their old versions (OldTree, NewTree).
class TreeProduct : public Product {
public:
    // The old tree: a main file, a library folder with one library that
    // changes and one that goes, a plug-in folder that goes whole, notes
    // that stay as they are.
    static Files OldTree()
    {
        return {
            {"QNII.EXE", RandomBytes(200000, 1)},
            {"bin/", {}},
            {"bin\\core.dll", RandomBytes(300000, 2)},
            {"bin\\data.pak", RandomBytes(700000, 3)},
            {"bin\\old.dll", Text("an old library")},
            {"plugins/", {}},
            {"plugins\\spell/", {}},
            {"plugins\\spell\\fr.dic", Text("dictionnaire")},
            {"docs/", {}},
            {"docs\\notes.txt", Text("notes")},
        };
    }

    // The new tree: both binaries changed, the data changed near its end
    // only (long unchanged stretches: its delta's runs come in pieces), a
    // new folder in a new folder, the old library and the plug-ins gone.
    static Files NewTree(const Files& old)
    {
        Bytes data = old.at("bin\\data.pak");
        data[650000] ^= 1;
        data.back() ^= 2;
        return {
            {"QNII.EXE", Changed(old.at("QNII.EXE"), 10)},
            {"bin/", {}},
            {"bin\\core.dll", Changed(old.at("bin\\core.dll"), 20)},
            {"bin\\data.pak", data},
            {"bin\\lang/", {}},
            {"bin\\lang\\de/", {}},
            {"bin\\lang\\de\\ui.txt", Text("Oberfl\xE4" "che")},
            {"docs/", {}},
            {"docs\\notes.txt", Text("notes")},
        };
    }

    // The old version's bytes with a few changes, as a rebuilt binary has:
    // some bytes changed in place, a run inserted, one cut.
    static Bytes Changed(Bytes bytes, unsigned seed)
    {
        std::mt19937 rng(seed);
        for (int i = 0; i < 40; ++i)
            bytes[rng() % bytes.size()] ^= 0x5A;
        const Bytes inserted = RandomBytes(300, seed + 1);
        bytes.insert(bytes.begin() + bytes.size() / 3, inserted.begin(), inserted.end());
        bytes.erase(bytes.begin() + bytes.size() / 2, bytes.begin() + bytes.size() / 2 + 200);
        return bytes;
    }

    // A folder holding `files` and the user's file.
    static Files WithUserFile(Files files)
    {
        files[USER_FILE] = UserSettings();
        return files;
    }

    // Both trees and the package are written in `home`.
    explicit TreeProduct(const std::filesystem::path& home) : oldTree(OldTree()), newTree(NewTree(oldTree)), home(home)
    {
        Write(home / "old", oldTree);
        Write(home / "new", newTree);
        const std::string pkg = (home / "tree.pkg").string();
        {
            PatchWriter writer(pkg.c_str());
            writer.SetTargetName("QNII.EXE");
            writer.AddChecksum(Crc(oldTree.at("QNII.EXE")));
            for (const char* changed : {"QNII.EXE", "bin\\core.dll", "bin\\data.pak"}) {
                INT asDelta = 0;
                EXPECT_TRUE(writer.AddFileAgainst(NewPath(changed).c_str(), changed, OldPath(changed).c_str(),
                                                  &asDelta));
                EXPECT_TRUE(asDelta) << changed;
            }
            EXPECT_TRUE(writer.AddFileAs(NewPath("bin\\lang\\de\\ui.txt").c_str(), "bin\\lang\\de\\ui.txt"));
            for (const char* gone : {"bin\\old.dll", "plugins\\spell\\fr.dic", "plugins\\spell\\en.dic"})
                EXPECT_TRUE(writer.AddRemoval(gone));
        }
        package = ReadBytes(pkg);
        // The package is far smaller than the files it writes.
        EXPECT_LT(package.size(), 60000u);
        newFiles = WithUserFile(newTree);
    }

    std::string NewPath(const std::string& name) const { return (home / "new" / OnDisk(name)).string(); }
    std::string OldPath(const std::string& name) const { return (home / "old" / OnDisk(name)).string(); }

    // Each file dated alike on every install, as the state it is compared with.
    void Install(const std::filesystem::path& folder) const override
    {
        RemoveTree(folder);
        const BCL_DateTime installed = Date(2025, 1, 1, 8, 0, 0);
        Write(folder, WithUserFile(oldTree), &installed);
    }

    Files oldTree, newTree;

private:
    std::filesystem::path home;
};

// ------------------------------------------------------------------ running

struct UpdateRun {
    PatchRecovery recovery;
    PatchUpdate::UpToDate upToDate = PatchUpdate::UpToDate::No;
    PatchUpdate::BaseCheck bases;
    PatchApplyResult result;
};

// As the updater runs: recovery, the check, then (unless the folder holds
// this update already, or will once what waits for the restart is in
// place: then it counts as applied) the apply.
inline UpdateRun RunUpdate(const Bytes& package, const std::filesystem::path& folder,
                           PatchFileSystem* fileSystem = nullptr, unsigned workers = 0,
                           PatchUpdateObserver* watcher = nullptr)
{
    PatchMemoryReader reader(package.data(), package.size());
    PatchUpdateObserver quiet;
    PatchUpdate update(reader, folder.string(), watcher ? *watcher : quiet, fileSystem);
    update.SetWorkers(workers);
    UpdateRun run;
    run.recovery = update.Recover();
    const PatchWalkResult check = update.Check();
    EXPECT_TRUE(check.sound) << check.fault;
    run.upToDate = update.IsUpToDate();
    if (run.upToDate == PatchUpdate::UpToDate::Yes || run.upToDate == PatchUpdate::UpToDate::AfterRestart) {
        run.result.end = PatchApplyEnd::Applied;
        return run;
    }
    run.bases = update.CheckBases();
    run.result = update.Apply();
    return run;
}

#endif
