// A library loaded again holds the module once: one Unload gives it back
// to the system.
#include <windows.h>

#include <gtest/gtest.h>

#include "bcllib.h"

TEST(SharedLibWin32, LoadingAgainHoldsTheModuleOnce)
{
    constexpr const CHAR* name = "shlwapi.dll"; // a system module this program does not import
    ASSERT_EQ(GetModuleHandleA(name), nullptr);
    BCL_SharedLib library(name);
    ASSERT_TRUE(library.IsLoaded());
    EXPECT_EQ(library.Load(), BERR_NONE);
    EXPECT_EQ(library.Unload(), BERR_NONE);
    EXPECT_EQ(GetModuleHandleA(name), nullptr) << "a second reference was kept";
}
