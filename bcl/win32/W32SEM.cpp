// The semaphores' system calls on Windows (bcl/private/bclsemos.h): events,
// mutexes and the waits on them.
#include <windows.h>

#include "bclsem.h"
#include "bclsemos.h"

const CHAR SEMOS_SOURCE[] = "win32\\W32SEM";

static_assert(MUXWAIT_PLACES == MAXIMUM_WAIT_OBJECTS, "one system wait covers every place");

namespace {

// The last error of a call that failed. A failure must never map onto
// BERR_NONE, so a missing error number becomes one without a mapping.
ULONG FailureError()
{
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

ULONG OutcomeOf(BOOL done)
{
    return done ? ERROR_SUCCESS : FailureError();
}

ULONG Keep(HANDLE obtained, BHANDLE* handle)
{
    if (!obtained)
        return FailureError();
    *handle = obtained;
    return ERROR_SUCCESS;
}

SemWaitResult ResultOf(DWORD result, DWORD count)
{
    if (result == WAIT_TIMEOUT)
        return {SemWaitEnd::TIMED_OUT, 0, ERROR_SUCCESS};
    // WAIT_OBJECT_0 is 0: a result below it cannot occur.
    if (result - WAIT_OBJECT_0 < count)
        return {SemWaitEnd::OBTAINED, result - WAIT_OBJECT_0, ERROR_SUCCESS};
    if (result >= WAIT_ABANDONED_0 && result - WAIT_ABANDONED_0 < count)
        return {SemWaitEnd::ABANDONED, result - WAIT_ABANDONED_0, ERROR_SEM_OWNER_DIED};
    return {SemWaitEnd::FAILED, 0, FailureError()};
}

} // namespace

ULONG BCL_CreateEvent(const CHAR* name, BHANDLE* handle)
{
    // Manual reset: SEMF_AUTORESET is done by BCL_Sem_Event::Wait.
    return Keep(CreateEventA(nullptr, TRUE, FALSE, name), handle);
}

ULONG BCL_OpenMutex(const CHAR* name, BHANDLE* handle)
{
    HANDLE obtained = name ? OpenMutexA(MUTEX_ALL_ACCESS, TRUE, name) : nullptr;
    if (!obtained)
        obtained = CreateMutexA(nullptr, FALSE, name);
    return Keep(obtained, handle);
}

ULONG BCL_CloseSem(BHANDLE handle)
{
    return OutcomeOf(CloseHandle(handle));
}

ULONG BCL_SetEvent(BHANDLE handle)
{
    return OutcomeOf(SetEvent(handle));
}

ULONG BCL_ResetEvent(BHANDLE handle)
{
    return OutcomeOf(ResetEvent(handle));
}

ULONG BCL_ReleaseMutex(BHANDLE handle)
{
    return OutcomeOf(ReleaseMutex(handle));
}

SemWaitResult BCL_WaitSem(BHANDLE handle, ULONG timeout)
{
    return ResultOf(WaitForSingleObject(handle, timeout), 1);
}

SemWaitResult BCL_WaitSems(const BHANDLE* handles, ULONG count, INT waitAll, ULONG timeout)
{
    return ResultOf(WaitForMultipleObjects(count, handles, waitAll ? TRUE : FALSE, timeout), count);
}
