// The system calls of the thread classes: win32/W32THREAD or posix/PXTHREAD
// makes them, bclthread.cpp records their outcomes. An error is a Windows
// system error code (a key of OSErrorMap): 0 on success, never 0 on failure.
// Locks and conditions are made in the room their objects hold; their other
// calls cannot fail on a lock held as bclthread.h says.
#ifndef BCLTHREADOS_H
#define BCLTHREADOS_H

#include "bclthread.h"

constexpr ULONG THREADOS_SUCCESS = 0;

// The system unit's name, the source in the origins of the recordings made
// for its calls (defined by that unit).
extern const CHAR THREADOS_SOURCE[];

// Starts a thread on `routine`, which must last until it is joined; the
// handle is written only on success.
ULONG BCL_StartThread(const BCL_ThreadRoutine* routine, BHANDLE* handle);
// True when the calling thread is the one behind `handle`.
bool BCL_IsCurrentThread(BHANDLE handle);
// Waits for the thread's end and gives its handle back; on failure the
// handle stays.
ULONG BCL_JoinThread(BHANDLE handle);

ULONG BCL_MakeLock(BCL_LockRoom* room);
void BCL_FreeLock(BCL_LockRoom* room);
void BCL_AcquireLock(BCL_LockRoom* room);
void BCL_ReleaseLock(BCL_LockRoom* room);

ULONG BCL_MakeCondition(BCL_ConditionRoom* room);
void BCL_FreeCondition(BCL_ConditionRoom* room);
void BCL_WaitCondition(BCL_ConditionRoom* room, BCL_LockRoom* lock);
void BCL_WakeOneWaiter(BCL_ConditionRoom* room);
void BCL_WakeAllWaiters(BCL_ConditionRoom* room);

// The processors the process can run on; 0 when the system cannot tell.
ULONG BCL_CountProcessors();

#endif
