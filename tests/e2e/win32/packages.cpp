/*
 * Generates a large update from repeatable data and works out the folder state it should leave.
 * LargeUpdate builds it on the first call, in a folder of its own under the work folder, and later
 * calls get the same object. Its names and source folder are what UpdatedState lays over the state
 * of an installed product. SamplePackageBytes reads the ready-made sample package instead.
 */
#include "packages.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "e2e.h"

namespace {

constexpr unsigned MANY_FILES = 300;
constexpr std::size_t MANY_FILE_SIZE = 64 * 1024;

// Text-like bytes: the LZW codec has work to do on every chunk.
std::vector<std::uint8_t> WordsFile(std::size_t size, unsigned seed)
{
    static const char* const words[] = {"quill ", "letter ", "page ", "report ", "chapter ", "index ",
                                        "margin ", "font ", "table ", "draft ", "\r\n", "1996 "};
    // The standard fixes the sequence of mt19937, so one size and seed give the same bytes on
    // every run.
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out;
    out.reserve(size + 16);
    while (out.size() < size) {
        const char* word = words[rng() % (sizeof words / sizeof *words)];
        out.insert(out.end(), word, word + std::strlen(word));
        if (rng() % 7 == 0)
            out.push_back(static_cast<std::uint8_t>('A' + rng() % 26));
    }
    // The last word may overshoot by up to 8 bytes, which the 16 spare ones reserved above hold.
    out.resize(size);
    return out;
}

SYSTEMTIME ReleaseTime(WORD second, WORD minute)
{
    SYSTEMTIME t = {};
    t.wYear = 2026;
    t.wMonth = 11;
    t.wDay = 2;
    t.wHour = 9;
    t.wMinute = minute;
    t.wSecond = second;
    return t;
}

StampedUpdate MakeLargeUpdate()
{
    StampedUpdate update;
    const std::string folder = WorkFolder() + "\\large";
    update.source = folder + "\\source";
    // Files left by an earlier run, the read-only one included, must go before the folder is
    // filled again.
    RemoveFolder(folder);
    std::filesystem::create_directories(update.source);

    std::ifstream main(SampleFolder("v2") + "\\QNII.EXE", std::ios::binary);
    const std::vector<std::uint8_t> mainFile((std::istreambuf_iterator<char>(main)), std::istreambuf_iterator<char>());
    struct Part {
        const char* name;
        std::size_t size;
        DWORD attributes;
    };
    const Part parts[] = {
        {"QNII.EXE", 0, FILE_ATTRIBUTE_ARCHIVE},
        {"QNII1.DAT", 4u << 20, FILE_ATTRIBUTE_ARCHIVE},
        {"QNII2.DAT", 4u << 20, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
        {"QNII3.DAT", 4u << 20, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN},
        {"QNII4.DAT", 4u << 20, FILE_ATTRIBUTE_ARCHIVE},
    };
    PackageContents contents;
    contents.target = "QNII.EXE";
    contents.acceptedFiles = {SampleFolder("v1") + "\\QNII.EXE"};
    contents.description = "Quillon II 1.1 update with data files (test)";
    auto add = [&](const std::string& name, const std::vector<std::uint8_t>& content, DWORD attributes) {
        const std::string file = update.source + "\\" + name;
        // The entry's index sets its time: entry 75 is written at 09:01:15. Times repeat only
        // after 3600 entries.
        const WORD n = static_cast<WORD>(update.names.size());
        MakeFile(file, content, ReleaseTime(n % 60, n / 60 % 60), attributes);
        contents.files.push_back(file);
        update.names.push_back(name);
    };
    // Size 0 marks the main file, which takes the bytes of the v2 sample. The others use their
    // index, 1 to 4, as seed, clear of the seeds from 1000 up below.
    for (const Part& part : parts)
        add(part.name, part.size ? WordsFile(part.size, static_cast<unsigned>(update.names.size())) : mainFile,
            part.attributes);
    // Many more files, as a product has: each entry is shown on its own.
    for (unsigned i = 0; i < MANY_FILES; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "QNT%05u.DAT", i);
        add(name, WordsFile(MANY_FILE_SIZE, 1000 + i), FILE_ATTRIBUTE_ARCHIVE);
    }
    const std::string package = folder + "\\large.pkg";
    update.exe = folder + "\\qnupdate-large.exe";
    // An empty exe is the only sign of failure that callers get.
    if (!BuildPackage(package, contents) || !StampUpdater(package, update.exe))
        update.exe.clear();
    return update;
}

} // namespace

const StampedUpdate& LargeUpdate()
{
    // A failed build is not tried again: every later call reports the failure in the test that
    // makes it.
    static const StampedUpdate update = MakeLargeUpdate();
    EXPECT_FALSE(update.exe.empty()) << "the large package could not be built and stamped";
    return update;
}

FolderState UpdatedState(const FolderState& installed, const StampedUpdate& update)
{
    FolderState expected = installed;
    const FolderState source = ReadFolder(update.source);
    // at() throws if an entry has gone from the source folder since the build.
    for (const std::string& name : update.names)
        expected[name] = source.at(name);
    return expected;
}

std::vector<std::uint8_t> SamplePackageBytes()
{
    std::ifstream in(SamplePackageFile(), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
