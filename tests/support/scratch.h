// A fresh folder per test, removed afterwards, and small file helpers.
#ifndef TEST_SCRATCH_H
#define TEST_SCRATCH_H

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Gives a test its own folder on disk and moves raw bytes in and out of files there. ScratchDir
// makes the folder when constructed and deletes it with its contents when destroyed. Its path is
// absolute, so it still holds after ScopedCwd has changed the process's current directory. Declare
// a ScopedCwd after the ScratchDir it enters: it is then destroyed first and leaves the folder
// before the folder is removed.
class ScratchDir {
public:
    ScratchDir()
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // No test is running when this is null, for instance in code outside a test body, and a
        // fixed name serves instead.
        std::string leaf = info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
        // Parameterized tests have '/' in their names, which would otherwise turn one folder into
        // nested ones.
        for (char& c : leaf)
            if (c == '/')
                c = '_';
        // The random number keeps runs of the same test that share a current directory apart.
        path = std::filesystem::absolute("scratch-" + leaf + "-" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchDir()
    {
        // The overloads taking an error code are used because an exception must not leave a
        // destructor.
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string File(const std::string& leaf) const { return (path / leaf).string(); }

    std::filesystem::path path;
};

inline void WriteBytes(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    // A file that cannot be opened yields an empty vector, the same as an empty file.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes a folder the current directory for the scope (extraction writes
// into the current directory, as the updater does).
class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& folder) : saved(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~ScopedCwd() { std::filesystem::current_path(saved); }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::filesystem::path saved;
};

inline std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed, unsigned distinct = 256)
{
    // The standard fixes the sequence of mt19937, so a seed gives the same bytes on each platform.
    // With distinct = 4 the values are 0 to 3; distinct must not be 0.
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng() % distinct);
    return out;
}

// The names in a folder, sorted.
inline std::vector<std::string> FolderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // Directory iteration has no specified order, so tests can compare the list only once it is
    // sorted.
    std::sort(names.begin(), names.end());
    return names;
}

#endif
