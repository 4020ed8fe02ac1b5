// One update of the product at a time on a machine, for every user and
// session, held from the start of a run to its end, such that no process
// of an unprivileged user can take it and so refuse every update:
//   - a mutex in a private namespace whose boundary is the Administrators
//     group, where only an elevated administrator can make or open a name
//     (Windows Vista on; Wine 8 lacks the namespace services);
//   - and the mutex of the global namespace that older updaters hold,
//     made with an access list for SYSTEM and the Administrators alone. As
//     any process may make an object of that name, one there already counts
//     as another updater's only when an updater could have made it
//     (lockrule.h).
#ifndef UPDATELOCK_H
#define UPDATELOCK_H

#include <windows.h>

class UpdateLock {
public:
    UpdateLock() = default;
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;
    ~UpdateLock() { Release(); }

    // True when this run may go on; false when another updater holds the
    // lock.
    bool Acquire();

private:
    // False when another updater holds the namespace's mutex; true also
    // when the system has no private namespaces, or this run cannot make one.
    bool AcquireInNamespace(SECURITY_ATTRIBUTES* security);
    void Release();

    HANDLE privateNamespace = nullptr;
    BOOLEAN(WINAPI* closeNamespace)(HANDLE, ULONG) = nullptr;
    HANDLE namespaceMutex = nullptr;
    HANDLE globalMutex = nullptr;
    bool held = false;
};

#endif
