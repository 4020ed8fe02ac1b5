// An update of about a gigabyte through the real updater: every file of the
// folder its package was built from arrives. Slow, so no CTest test selects
// this suite: scripts/bench-large.sh runs it, with QN_E2E_LARGE_UPDATER
// naming the stamped updater and QN_E2E_LARGE_SOURCE that folder.
// e2e-mode: none
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "crc32.h"
#include "scenario.h"

namespace {

class LargePackage : public Scenario {};

TEST_F(LargePackage, WritesEveryFileOfItsFolder)
{
    const char* exe = std::getenv("QN_E2E_LARGE_UPDATER");
    const char* source = std::getenv("QN_E2E_LARGE_SOURCE");
    if (!exe || !source)
        GTEST_SKIP() << "QN_E2E_LARGE_UPDATER and QN_E2E_LARGE_SOURCE name the updater and its folder";
    const DWORD started = GetTickCount();
    Start(exe);
    PassToCheck();
    HWND complete = run->WaitDialog(CAPTION_COMPLETE, 600000);
    ASSERT_TRUE(complete) << "no Update Complete dialog within 10 minutes";
    std::printf("start to Update Complete: %.1f s\n", (GetTickCount() - started) / 1000.0);
    ExitComplete();
    ExpectExit();

    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(source)) {
        const std::string name = entry.path().filename().string();
        const std::string written = product + "\\" + name;
        ULONG expected = 0, found = 0;
        ASSERT_TRUE(FileCrc32(entry.path().string().c_str(), expected)) << name;
        EXPECT_TRUE(FileCrc32(written.c_str(), found)) << name << " is missing";
        EXPECT_EQ(found, expected) << name;
        ++files;
    }
    std::printf("%zu files checked\n", files);
}

} // namespace
