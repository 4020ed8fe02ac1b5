#include "updatelock.h"

namespace {

// Stable across versions: an older and a newer updater exclude each other.
constexpr const CHAR* LOCK_NAME = "Global\\Veltrix.QuillonII.Update";

} // namespace

UpdateLock::~UpdateLock()
{
    if (mutex)
        CloseHandle(mutex);
}

bool UpdateLock::Acquire()
{
    if (mutex)
        return true;
    HANDLE created = CreateMutexA(nullptr, TRUE, LOCK_NAME);
    // A lock that cannot be had counts as held: another user's mutex, for
    // one, refuses this user access, yet its updater runs all the same.
    if (!created)
        return false;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(created);
        return false;
    }
    mutex = created;
    return true;
}
