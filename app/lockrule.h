// Whether the machine-wide mutex of the update, Global\Veltrix.QuillonII.Update,
// shows another updater at work. Any process may make an object of that
// name in the global namespace, so one that no updater could have made, or
// that this run may not even open, says nothing: it is passed over rather
// than taken for a running update, which would let any user refuse every
// update. (The folder's own lock still keeps two updates of one folder
// apart.) Portable: the system's findings in, the verdict out.
#ifndef LOCKRULE_H
#define LOCKRULE_H

// What asking for the mutex found.
enum class LockFinding {
    Created,      // this run made it
    Exists,       // it was there, and this run opened it: its owner tells who made it
    AccessDenied, // it is there, and this run may not open it
    Failed,       // it could not be made or opened (another kind of object of that name, ...)
};

// The owner of a mutex that was there.
enum class LockOwner {
    Administrators, // the Administrators group, as every elevated updater makes it
    System,
    ThisUser,       // the owner this run's own objects get (its user, when it is not elevated)
    Other,
    Unknown,        // its owner could not be read
};

enum class LockVerdict {
    Ours,             // this run holds the lock
    HeldByAnUpdater,  // another updater runs: this one ends with 1618
    NotAnUpdatersLock, // made by a program that is no updater of this run's rank: passed over
};

// An updater that is elevated trusts a mutex made by the Administrators
// group or SYSTEM; one that is not (its user kept elevation from it), also
// one made by its own user.
LockVerdict JudgeGlobalLock(LockFinding finding, LockOwner owner, bool elevated);

#endif
