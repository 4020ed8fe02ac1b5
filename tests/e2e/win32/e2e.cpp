#include "e2e.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

std::string WindowsPath(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return path;
    std::string out = "Z:" + path;
    for (char& c : out)
        if (c == '/')
            c = '\\';
    return out;
}

std::string UpdaterExe() { return WindowsPath(QN_E2E_UPDATER); }
std::string BareUpdaterExe() { return WindowsPath(QN_E2E_BARE_UPDATER); }
std::string PatchtoolExe() { return WindowsPath(QN_E2E_PATCHTOOL); }

std::string SampleFolder(const char* version)
{
    return WindowsPath(std::string(QN_E2E_SAMPLE) + "/" + version);
}

std::string ArtifactsFolder()
{
    // An unprivileged run cannot write into the build tree: its runner
    // names a folder of its own and copies the pictures back.
    const char* chosen = std::getenv("QN_E2E_ARTIFACTS");
    const std::string folder = WindowsPath(chosen && *chosen ? chosen : QN_E2E_ARTIFACTS);
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

std::string ArtifactFile(const std::string& step)
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "e2e";
    for (char& c : name)
        if (c == '/')
            c = '_';
    return ArtifactsFolder() + "\\" + name + "-" + step + ".png";
}

std::string WorkFolder()
{
    static const std::string folder = [] {
        std::filesystem::path p = std::filesystem::absolute("e2e-work");
        std::error_code ignored;
        std::filesystem::create_directories(p, ignored);
        return p.string();
    }();
    return folder;
}
