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

// The build's own files by default. A run as another user may not reach
// the build tree at all: its runner copies what the driver needs to a place
// that user can reach and names the copies in variables of the same names.
std::string Setting(const char* name, const char* builtIn)
{
    const char* chosen = std::getenv(name);
    return WindowsPath(chosen && *chosen ? chosen : builtIn);
}

std::string UpdaterExe() { return Setting("QN_E2E_UPDATER", QN_E2E_UPDATER); }
std::string BareUpdaterExe() { return Setting("QN_E2E_BARE_UPDATER", QN_E2E_BARE_UPDATER); }
std::string PatchtoolExe() { return Setting("QN_E2E_PATCHTOOL", QN_E2E_PATCHTOOL); }
std::string SamplePackageFile() { return Setting("QN_E2E_SAMPLE_PACKAGE", QN_E2E_SAMPLE_PACKAGE); }
std::string PlantedDllFile() { return Setting("QN_E2E_PLANTED_DLL", QN_E2E_PLANTED_DLL); }
std::string LoadControlExe() { return Setting("QN_E2E_LOAD_CONTROL", QN_E2E_LOAD_CONTROL); }

std::string SampleFolder(const char* version)
{
    return Setting("QN_E2E_SAMPLE", QN_E2E_SAMPLE) + "\\" + version;
}

std::string ArtifactsFolder()
{
    const std::string folder = Setting("QN_E2E_ARTIFACTS", QN_E2E_ARTIFACTS);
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
