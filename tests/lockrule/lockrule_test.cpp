// Whether the mutex of the update's global name shows another updater at
// work, from what the system reported of it: only one that an updater could
// have made counts; one any other process made, or that this run may not
// open, is passed over, so that no user can refuse every update by making it.
#include <gtest/gtest.h>

#include "lockrule.h"

namespace {

struct Case {
    const char* name;
    LockFinding finding;
    LockOwner owner;
    bool elevated;
    LockVerdict verdict;
};

class GlobalLock : public testing::TestWithParam<Case> {};

TEST_P(GlobalLock, CountsOnlyAnUpdatersMutexAsHeld)
{
    const Case& c = GetParam();
    EXPECT_EQ(JudgeGlobalLock(c.finding, c.owner, c.elevated), c.verdict);
}

constexpr bool ELEVATED = true;
constexpr bool NOT_ELEVATED = false;

INSTANTIATE_TEST_SUITE_P(
    Findings, GlobalLock,
    testing::Values(
        Case{"MadeByThisRun", LockFinding::Created, LockOwner::Unknown, ELEVATED, LockVerdict::Ours},
        Case{"MadeByThisRunNotElevated", LockFinding::Created, LockOwner::Unknown, NOT_ELEVATED, LockVerdict::Ours},
        // As every elevated updater, of this version or an older one, makes it.
        Case{"OwnedByTheAdministrators", LockFinding::Exists, LockOwner::Administrators, ELEVATED,
             LockVerdict::HeldByAnUpdater},
        Case{"OwnedByTheAdministratorsNotElevated", LockFinding::Exists, LockOwner::Administrators, NOT_ELEVATED,
             LockVerdict::HeldByAnUpdater},
        Case{"OwnedBySystem", LockFinding::Exists, LockOwner::System, ELEVATED, LockVerdict::HeldByAnUpdater},
        // A process of the same user without elevation: no updater's, for
        // an elevated one; an updater of its own rank for one that is not.
        Case{"OwnedByThisUser", LockFinding::Exists, LockOwner::ThisUser, ELEVATED, LockVerdict::NotAnUpdatersLock},
        Case{"OwnedByThisUserNotElevated", LockFinding::Exists, LockOwner::ThisUser, NOT_ELEVATED,
             LockVerdict::HeldByAnUpdater},
        Case{"OwnedByAnotherUser", LockFinding::Exists, LockOwner::Other, ELEVATED, LockVerdict::NotAnUpdatersLock},
        Case{"OwnedByAnotherUserNotElevated", LockFinding::Exists, LockOwner::Other, NOT_ELEVATED,
             LockVerdict::NotAnUpdatersLock},
        Case{"OwnerUnreadable", LockFinding::Exists, LockOwner::Unknown, ELEVATED, LockVerdict::NotAnUpdatersLock},
        // An updater's mutex lets every administrator in.
        Case{"AccessDenied", LockFinding::AccessDenied, LockOwner::Unknown, ELEVATED, LockVerdict::NotAnUpdatersLock},
        Case{"AccessDeniedNotElevated", LockFinding::AccessDenied, LockOwner::Unknown, NOT_ELEVATED,
             LockVerdict::NotAnUpdatersLock},
        // Another kind of object of that name.
        Case{"NotAMutex", LockFinding::Failed, LockOwner::Unknown, ELEVATED, LockVerdict::NotAnUpdatersLock}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
