// The thread classes' system calls on Windows (bcl/private/bclthreados.h):
// threads of the C runtime, slim reader/writer locks held exclusively and
// condition variables.
#include <windows.h>

#include <cerrno>
#include <process.h>

#include "bclthread.h"
#include "bclthreados.h"

// Starts, identifies and joins threads, and builds locks and condition variables inside storage
// the caller supplies. A started thread's handle belongs to the caller until a successful join
// closes it. A lock or condition must be made before its first use, and a thread must hold the
// lock when it waits on a condition with it.
const CHAR THREADOS_SOURCE[] = "win32\\W32THREAD";

// The rooms are cast to the system's types, so a smaller or less aligned room would let the system
// write outside it.
static_assert(sizeof(SRWLOCK) <= sizeof(BCL_LockRoom) && alignof(SRWLOCK) <= alignof(BCL_LockRoom));
static_assert(sizeof(CONDITION_VARIABLE) <= sizeof(BCL_ConditionRoom) &&
              alignof(CONDITION_VARIABLE) <= alignof(BCL_ConditionRoom));

namespace {

SRWLOCK* LockIn(BCL_LockRoom* room)
{
    return reinterpret_cast<SRWLOCK*>(room->words);
}

CONDITION_VARIABLE* ConditionIn(BCL_ConditionRoom* room)
{
    return reinterpret_cast<CONDITION_VARIABLE*>(room->words);
}

// The routine is read through the caller's pointer, not a copy: it must stay valid until the new
// thread has read it. An exception leaving it ends the process.
unsigned __stdcall RunRoutine(void* routine) noexcept
{
    const BCL_ThreadRoutine& run = *static_cast<const BCL_ThreadRoutine*>(routine);
    run.function(run.argument);
    return 0;
}

} // namespace

ULONG BCL_StartThread(const BCL_ThreadRoutine* routine, BHANDLE* handle)
{
    // The runtime's own failure (no memory for the thread's data) sets errno
    // but not the system's last error.
    SetLastError(ERROR_SUCCESS);
    const uintptr_t started =
        _beginthreadex(nullptr, 0, RunRoutine, const_cast<BCL_ThreadRoutine*>(routine), 0, nullptr);
    if (!started) {
        const DWORD error = GetLastError();
        if (error != ERROR_SUCCESS)
            return error;
        return errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_GEN_FAILURE;
    }
    *handle = reinterpret_cast<BHANDLE>(started);
    return ERROR_SUCCESS;
}

bool BCL_IsCurrentThread(BHANDLE handle)
{
    // Ids are compared because GetCurrentThread gives only a pseudo-handle. GetThreadId returns 0
    // on failure, which matches no running thread.
    return GetThreadId(handle) == GetCurrentThreadId();
}

ULONG BCL_JoinThread(BHANDLE handle)
{
    // A failed wait leaves the handle open. A thread joining itself would wait forever.
    if (WaitForSingleObject(handle, INFINITE) != WAIT_OBJECT_0) {
        const DWORD error = GetLastError();
        return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
    }
    CloseHandle(handle);
    return ERROR_SUCCESS;
}

ULONG BCL_MakeLock(BCL_LockRoom* room)
{
    InitializeSRWLock(LockIn(room));
    return ERROR_SUCCESS;
}

// A slim lock owns no system resource, so there is nothing to release.
void BCL_FreeLock(BCL_LockRoom*)
{
}

void BCL_AcquireLock(BCL_LockRoom* room)
{
    // Not recursive: a thread that already holds the lock deadlocks here.
    AcquireSRWLockExclusive(LockIn(room));
}

void BCL_ReleaseLock(BCL_LockRoom* room)
{
    ReleaseSRWLockExclusive(LockIn(room));
}

ULONG BCL_MakeCondition(BCL_ConditionRoom* room)
{
    InitializeConditionVariable(ConditionIn(room));
    return ERROR_SUCCESS;
}

void BCL_FreeCondition(BCL_ConditionRoom*)
{
}

void BCL_WaitCondition(BCL_ConditionRoom* room, BCL_LockRoom* lock)
{
    // Without a time-out the wait ends only when woken (or unwoken, which
    // the caller allows for).
    SleepConditionVariableSRW(ConditionIn(room), LockIn(lock), INFINITE, 0);
}

void BCL_WakeOneWaiter(BCL_ConditionRoom* room)
{
    WakeConditionVariable(ConditionIn(room));
}

void BCL_WakeAllWaiters(BCL_ConditionRoom* room)
{
    WakeAllConditionVariable(ConditionIn(room));
}

ULONG BCL_CountProcessors()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        return 0;
    ULONG count = 0;
    // Counts the processors this process may run on: mask 0xB (binary 1011) gives 3.
    for (; process != 0; process >>= 1)
        count += process & 1;
    return count;
}
