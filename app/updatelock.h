// One update of the product at a time on a machine: a named mutex in the
// global namespace, so that an updater another user (or another session)
// started is seen too. It is held from the start of a run to its end.
#ifndef UPDATELOCK_H
#define UPDATELOCK_H

#include <windows.h>

class UpdateLock {
public:
    UpdateLock() = default;
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;
    ~UpdateLock();

    // True when this run may go on: no other updater holds the lock. False
    // when one does, also when it belongs to another user and is out of
    // this one's reach.
    bool Acquire();

private:
    HANDLE mutex = nullptr;
};

#endif
