// The semaphores' system calls: win32/W32SEM or posix/PXSEM makes them,
// bclsem.cpp records their outcomes, so each system's unit holds nothing
// but its calls. An error is a Windows system error code (a key of
// OSErrorMap): 0 on success, never 0 on failure.
#ifndef BCLSEMOS_H
#define BCLSEMOS_H

#include "bcltypes.h"

// Windows system error codes the semaphore classes give themselves.
constexpr ULONG SEMOS_SUCCESS = 0;
constexpr ULONG SEMOS_NOT_ENOUGH_MEMORY = 8;
constexpr ULONG SEMOS_OWNER_DIED = 105;

// The system unit's name, the source in the origins of the recordings made
// for its calls (defined by that unit).
extern const CHAR SEMOS_SOURCE[];

enum class SemWaitEnd {
    OBTAINED,  // set (events) or now owned by the caller (mutexes)
    ABANDONED, // a mutex whose owner ended without releasing it: owned now
    TIMED_OUT,
    FAILED,
};

struct SemWaitResult {
    SemWaitEnd end;
    ULONG place;   // OBTAINED, ABANDONED: index of the handle that ended it
    ULONG osError; // 0 when obtained, SEMOS_OWNER_DIED when abandoned, else why it failed
};

// A new manual-reset event that is not set, or the existing event of that
// name; the handle is written only on success.
ULONG BCL_CreateEvent(const CHAR* name, BHANDLE* handle);
// The existing mutex of that name, or a new one that nobody owns.
ULONG BCL_OpenMutex(const CHAR* name, BHANDLE* handle);
ULONG BCL_CloseSem(BHANDLE handle);
ULONG BCL_SetEvent(BHANDLE handle);
ULONG BCL_ResetEvent(BHANDLE handle);
ULONG BCL_ReleaseMutex(BHANDLE handle);

// Time-outs are milliseconds, BSEM_WAIT_FOREVER without limit.
SemWaitResult BCL_WaitSem(BHANDLE handle, ULONG timeout);
// For one (waitAll 0: the lowest ready place wins) or for all of `count`
// handles (1 to MUXWAIT_PLACES), all of them obtained in one step.
SemWaitResult BCL_WaitSems(const BHANDLE* handles, ULONG count, INT waitAll, ULONG timeout);

#endif
