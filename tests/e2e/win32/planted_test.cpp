// The updater runs elevated, usually from a download folder other users can
// write: a DLL planted beside it under the name of a system DLL is never
// loaded into it, in either mode, and the update goes on as ever. The probe
// (probe/planted.cpp) marks each process that loads it; the override
// NAME=n,b makes Wine take such a DLL, where it finds one first, instead of
// its own. The control (probe/loadcontrol.cpp) loads NAME by name from the
// same folder and must leave the marker, so that each case can fail.
//
// The override is set in the registry for the two programs
// (HKCU\Software\Wine\AppDefaults\PROGRAM\DllOverrides), the same setting
// as WINEDLLOVERRIDES: a program started from another takes the WINE
// variables of its parent's Unix environment, which the driver cannot change.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include "scenario.h"

namespace {

// The DLLs a windowed program of the system's libraries may load (the
// updater's own imports, and what they load in turn).
constexpr const char* PLANTED_NAMES[] = {"version", "uxtheme", "imm32", "dwmapi", "cryptbase", "winmm", "profapi",
                                         "userenv", "msctf", "comctl32", "advapi32", "gdi32", "user32", "ole32"};

enum class Mode { Silent, Wizard };

constexpr const char* UPDATER_NAME = "qnupdate.exe";
constexpr const char* CONTROL_NAME = "loadcontrol.exe";

std::string OverridesKey(const char* program)
{
    return std::string("Software\\Wine\\AppDefaults\\") + program;
}

// Wine takes NAME.dll from where it finds one first, for `program` only.
bool OverrideDll(const char* program, const std::string& name)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, (OverridesKey(program) + "\\DllOverrides").c_str(), 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const char order[] = "native,builtin";
    const bool set = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(order),
                                    sizeof order) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
}

void RemoveOverrides(const char* program)
{
    RegDeleteTreeA(HKEY_CURRENT_USER, OverridesKey(program).c_str());
}

class PlantedDll : public Scenario, public testing::WithParamInterface<std::tuple<const char*, Mode>> {
protected:
    void SetUp() override
    {
        Scenario::SetUp();
        name = std::get<0>(GetParam());
        downloads = product + "-downloads";
        RemoveFolder(downloads);
        std::filesystem::create_directories(downloads);
        updater = downloads + "\\" + UPDATER_NAME;
        ASSERT_TRUE(CopyFileA(UpdaterExe().c_str(), updater.c_str(), FALSE)) << updater;
        const std::string planted = downloads + "\\" + name + ".dll";
        ASSERT_TRUE(CopyFileA(PlantedDllFile().c_str(), planted.c_str(), FALSE)) << planted;
        marker = planted + ".loaded";
        ASSERT_TRUE(OverrideDll(UPDATER_NAME, name) && OverrideDll(CONTROL_NAME, name));
    }

    void TearDown() override
    {
        RemoveOverrides(UPDATER_NAME);
        RemoveOverrides(CONTROL_NAME);
        RemoveFolder(downloads);
        Scenario::TearDown();
    }

    // The programs that loaded the planted DLL, one a line; empty when
    // none did.
    std::string LoadedBy() const
    {
        std::ifstream in(marker, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string name;
    std::string downloads; // the folder the updater is started from
    std::string updater;
    std::string marker;
};

TEST_P(PlantedDll, IsNeverLoadedIntoTheUpdater)
{
    // The control: a program beside the DLL that loads it by name.
    const std::string control = downloads + "\\" + CONTROL_NAME;
    ASSERT_TRUE(CopyFileA(LoadControlExe().c_str(), control.c_str(), FALSE));
    UpdaterOptions controlOptions;
    controlOptions.exe = control;
    controlOptions.arguments = name + ".dll";
    {
        UpdaterRun loads(controlOptions);
        ASSERT_EQ(loads.WaitExit(WAIT_MS), std::optional<DWORD>(0));
    }
    ASSERT_EQ(LoadedBy(), control + "\r\n") << "the probe did not mark the control's load: the case shows nothing";
    ASSERT_TRUE(DeleteFileA(marker.c_str()));

    UpdaterOptions options;
    options.exe = updater;
    if (std::get<1>(GetParam()) == Mode::Silent) {
        options.arguments = "/S /D=" + product;
        UpdaterRun silent(options);
        EXPECT_EQ(silent.WaitExit(WAIT_MS), std::optional<DWORD>(0));
    } else {
        options.installPath = product;
        Start(options);
        PassToCheck();
        ExitComplete();
        ExpectExit();
    }
    EXPECT_EQ(LoadedBy(), "") << name << ".dll beside the updater was loaded into it";
    EXPECT_EQ(ReadFolder(product), ReadFolder(SampleFolder("v2")));
}

INSTANTIATE_TEST_SUITE_P(Names, PlantedDll,
                         testing::Combine(testing::ValuesIn(PLANTED_NAMES),
                                          testing::Values(Mode::Silent, Mode::Wizard)),
                         [](const testing::TestParamInfo<std::tuple<const char*, Mode>>& info) {
                             return std::string(std::get<0>(info.param))
                                    + (std::get<1>(info.param) == Mode::Silent ? "Silent" : "Wizard");
                         });

} // namespace
