// The target check: a product of another version, or none at all, is
// refused with one message before anything is written.
#include <filesystem>

#include "scenario.h"

namespace {

enum class Target { OtherVersion, Missing };

class VersionCheck : public Scenario, public testing::WithParamInterface<Target> {};

TEST_P(VersionCheck, RefusesAndWritesNothing)
{
    const std::string main = product + "\\QNII.EXE";
    if (GetParam() == Target::OtherVersion)
        MakeOtherVersion(main);
    else
        std::filesystem::remove(main);
    installed = ReadFolder(product);

    Start();
    PassToCheck();
    HWND box = ExpectBox(TEXT_WRONG_VERSION, "wrong-version");
    ASSERT_TRUE(box);
    Click(box, IDOK);
    ExpectExit(1642);
    EXPECT_EQ(ReadFolder(product), installed);
}

INSTANTIATE_TEST_SUITE_P(Targets, VersionCheck, testing::Values(Target::OtherVersion, Target::Missing),
                         [](const testing::TestParamInfo<Target>& info) {
                             return info.param == Target::OtherVersion ? "OtherVersion" : "Missing";
                         });

} // namespace
