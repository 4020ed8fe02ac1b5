// The thread classes on every system: what each operation records and
// returns. The system's unit (win32/W32THREAD, posix/PXTHREAD) makes the
// system calls (bclthreados.h); their outcomes are recorded here under its
// name and the origins of threadorigins.h.
#include "bclthread.h"

#include "bclthreados.h"
#include "threadorigins.h"

// ---------------------------------------------------------------- BCL_Thread

BCL_Thread::~BCL_Thread()
{
    if (handle)
        Join();
}

INT BCL_Thread::Start(BCL_ThreadFunction function, void* argument)
{
    constexpr const CHAR* signature = "BCL_Thread::Start(BCL_ThreadFunction,void*)";
    if (!function) {
        SetError(BERR_INVALID_PARAM, signature, THREADOS_SOURCE, ThreadOrigin::THREAD_START_NO_FUNCTION, 1);
        return 0;
    }
    // The routine of a thread still running must stay as it is.
    if (handle) {
        SetError(BERR_INVALID_PARAM, signature, THREADOS_SOURCE, ThreadOrigin::THREAD_START_RUNNING, 1);
        return 0;
    }
    routine.function = function;
    routine.argument = argument;
    BHANDLE started = nullptr;
    const ULONG osError = BCL_StartThread(&routine, &started);
    if (osError == THREADOS_SUCCESS)
        handle = started;
    SetError(osError, signature, THREADOS_SOURCE, ThreadOrigin::THREAD_START, 0);
    return osError == THREADOS_SUCCESS;
}

INT BCL_Thread::Join()
{
    constexpr const CHAR* signature = "BCL_Thread::Join()";
    if (!handle) {
        SetError(BERR_INVALID_HANDLE, signature, THREADOS_SOURCE, ThreadOrigin::THREAD_JOIN_NONE, 1);
        return 0;
    }
    if (BCL_IsCurrentThread(handle)) {
        SetError(BERR_INVALID_PARAM, signature, THREADOS_SOURCE, ThreadOrigin::THREAD_JOIN_SELF, 1);
        return 0;
    }
    const ULONG osError = BCL_JoinThread(handle);
    if (osError == THREADOS_SUCCESS)
        handle = nullptr;
    SetError(osError, signature, THREADOS_SOURCE, ThreadOrigin::THREAD_JOIN, 0);
    return osError == THREADOS_SUCCESS;
}

// ---------------------------------------------------------------- BCL_Lock

BCL_Lock::BCL_Lock()
{
    const ULONG osError = BCL_MakeLock(&room);
    valid = osError == THREADOS_SUCCESS;
    SetError(osError, "BCL_Lock::BCL_Lock()", THREADOS_SOURCE, ThreadOrigin::LOCK_MAKE, 0);
}

BCL_Lock::~BCL_Lock()
{
    if (valid)
        BCL_FreeLock(&room);
}

void BCL_Lock::Acquire()
{
    if (valid)
        BCL_AcquireLock(&room);
}

void BCL_Lock::Release()
{
    if (valid)
        BCL_ReleaseLock(&room);
}

// ---------------------------------------------------------------- BCL_Condition

BCL_Condition::BCL_Condition()
{
    const ULONG osError = BCL_MakeCondition(&room);
    valid = osError == THREADOS_SUCCESS;
    SetError(osError, "BCL_Condition::BCL_Condition()", THREADOS_SOURCE, ThreadOrigin::CONDITION_MAKE, 0);
}

BCL_Condition::~BCL_Condition()
{
    if (valid)
        BCL_FreeCondition(&room);
}

void BCL_Condition::Wait(BCL_Lock& lock)
{
    if (valid && lock.valid)
        BCL_WaitCondition(&room, &lock.room);
}

void BCL_Condition::WakeOne()
{
    if (valid)
        BCL_WakeOneWaiter(&room);
}

void BCL_Condition::WakeAll()
{
    if (valid)
        BCL_WakeAllWaiters(&room);
}

// ---------------------------------------------------------------- processors

ULONG BCL_QueryProcessors()
{
    const ULONG count = BCL_CountProcessors();
    return count > 0 ? count : 1;
}
