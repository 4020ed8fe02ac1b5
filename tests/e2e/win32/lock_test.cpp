// One update at a time, and no one else can stop it: a second updater while
// one runs is refused (SecondUpdate in silent_test.cpp), but an object that
// another program made under the name of the update's machine-wide mutex,
// Global\Veltrix.QuillonII.Update, stops no update. Wine 8 has no private
// namespaces, so these runs take the global mutex alone. Every Wine process
// runs as one user, and Wine lets a process name any owner for what it
// makes: the driver makes the name as an updater does (owned by the
// Administrators), which on Windows only an administrator could, to show
// that such a mutex still stops the run.
#include "unattended.h"

#include <sddl.h>

namespace {

constexpr const char* LOCK_NAME = "Global\\Veltrix.QuillonII.Update";

// A mutex of the lock's name, with the owner and access list of `sddl`
// (none: the driver's defaults); held by the driver.
HANDLE MakeMutex(const char* sddl)
{
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, FALSE};
    if (sddl && !ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1,
                                                                      &security.lpSecurityDescriptor, nullptr))
        return nullptr;
    HANDLE mutex = CreateMutexA(sddl ? &security : nullptr, TRUE, LOCK_NAME);
    LocalFree(security.lpSecurityDescriptor);
    return mutex;
}

struct Squatter {
    const char* name;
    HANDLE (*make)();
    DWORD exitCode;
};

class SquattedLock : public SilentScenario, public testing::WithParamInterface<Squatter> {
protected:
    void TearDown() override
    {
        if (squatter)
            CloseHandle(squatter);
        SilentScenario::TearDown();
    }

    HANDLE squatter = nullptr;
};

TEST_P(SquattedLock, StopsTheUpdateOnlyWhenAnUpdaterCouldHaveMadeIt)
{
    const Squatter& c = GetParam();
    squatter = c.make();
    ASSERT_TRUE(squatter) << "error " << GetLastError();
    const std::optional<DWORD> code = RunSilent(Switches());
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, c.exitCode);
    if (c.exitCode == 1618) {
        EXPECT_EQ(ReadFolder(product), installed);
        ExpectEvents(LoggedEvents(), {SampleStart(context), "Another update of Quillon II is already running",
                                      "End: not started, another update is already running; exit code 1618"});
        return;
    }
    EXPECT_EQ(ReadFolder(product), ReadFolder(SampleFolder("v2")));
    ExpectEvents(LoggedEvents(), SampleUpdateThen({"End: updated; exit code 0"}));
}

INSTANTIATE_TEST_SUITE_P(
    Makers, SquattedLock,
    testing::Values(
        // Owned by the driver's user, not by the Administrators.
        Squatter{"MutexOfAProgram", [] { return MakeMutex(nullptr); }, 0},
        // The updater may not open it at all.
        Squatter{"MutexNoUpdaterMayOpen", [] { return MakeMutex("O:SYD:(A;;GA;;;SY)"); }, 0},
        Squatter{"EventOfTheName", [] { return CreateEventA(nullptr, TRUE, FALSE, LOCK_NAME); }, 0},
        Squatter{"MutexAsAnUpdaterMakesIt", [] { return MakeMutex("O:BAD:(A;;GA;;;SY)(A;;GA;;;BA)"); }, 1618}),
    [](const testing::TestParamInfo<Squatter>& info) { return std::string(info.param.name); });

} // namespace
