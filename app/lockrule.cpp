#include "lockrule.h"

LockVerdict JudgeGlobalLock(LockFinding finding, LockOwner owner, bool elevated)
{
    switch (finding) {
    case LockFinding::Created:
        return LockVerdict::Ours;
    case LockFinding::Exists:
        break;
    case LockFinding::AccessDenied: // an updater's mutex lets every administrator in
    case LockFinding::Failed:
        return LockVerdict::NotAnUpdatersLock;
    }
    switch (owner) {
    case LockOwner::Administrators:
    case LockOwner::System:
        return LockVerdict::HeldByAnUpdater;
    case LockOwner::ThisUser:
        return elevated ? LockVerdict::NotAnUpdatersLock : LockVerdict::HeldByAnUpdater;
    case LockOwner::Other:
    case LockOwner::Unknown:
        break;
    }
    return LockVerdict::NotAnUpdatersLock;
}
