// The semaphore classes' system calls on Windows: events, mutexes and the
// multiple-wait's table and wait.
#include <windows.h>

#include <new>

#include "bclsem.h"

namespace {

constexpr const CHAR* SOURCE = "win32\\W32SEM";

// The last error of a call that failed. A failure must never map onto
// BERR_NONE, so a missing error number becomes one without a mapping.
ULONG FailureError()
{
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

// Keeps a newly obtained handle; a handle the object already held (Open
// called twice) is closed rather than leaked.
void Adopt(BHANDLE& handle, HANDLE obtained)
{
    if (handle)
        CloseHandle(handle);
    handle = obtained;
}

// Closes and forgets a handle. The result is a code: BERR_INVALID_HANDLE
// (not recorded) when there is none, so a second Close never reaches the system.
ULONG CloseOnce(BCL_Object& sem, BHANDLE& handle, const CHAR* signature, INT line)
{
    if (!handle)
        return BERR_INVALID_HANDLE;
    const BOOL closed = CloseHandle(handle);
    handle = nullptr;
    if (closed)
        return BERR_NONE;
    return sem.SetError(FailureError(), signature, SOURCE, line, 0);
}

} // namespace

// ---------------------------------------------------------------- BCL_Sem_Event

ULONG BCL_Sem_Event::Open()
{
    ULONG osError = ERROR_NOT_ENOUGH_MEMORY;
    if (!NameLost()) {
        // Manual reset at the system level; SEMF_AUTORESET is done by Wait.
        HANDLE obtained = CreateEventA(nullptr, TRUE, FALSE, osName);
        osError = obtained ? ERROR_SUCCESS : FailureError();
        if (obtained)
            Adopt(handle, obtained);
    }
    return SetError(osError, "BCL_Sem_Event::Open()", SOURCE, 79, 0);
}

ULONG BCL_Sem_Event::Close()
{
    return CloseOnce(*this, handle, "BCL_Sem_Event::Close()", 94);
}

ULONG BCL_Sem_Event::_Wait(ULONG timeout)
{
    switch (WaitForSingleObject(handle, timeout)) {
    case WAIT_OBJECT_0:
        return BERR_NONE;
    case WAIT_TIMEOUT:
        return SetError(BERR_TIMEOUT, "BCL_Sem_Event::_Wait(ULONG)", SOURCE, 127, 1);
    default:
        return SetError(FailureError(), "BCL_Sem_Event::_Wait(ULONG)", SOURCE, 131, 0);
    }
}

INT BCL_Sem_Event::Query(ULONG* count)
{
    const DWORD state = WaitForSingleObject(handle, 0);
    if (count)
        *count = 1;
    if (state == WAIT_FAILED) {
        SetError(FailureError(), "BCL_Sem_Event::Query(ULONG*)", SOURCE, 166, 0);
        return 0;
    }
    const INT isSet = state == WAIT_OBJECT_0;
    SetError(isSet ? BERR_NONE : BERR_TIMEOUT, "BCL_Sem_Event::Query(ULONG*)", SOURCE, 155, 1);
    return isSet;
}

INT BCL_Sem_Event::Reset(ULONG* /*count*/)
{
    const BOOL done = ResetEvent(handle);
    SetError(done ? ERROR_SUCCESS : FailureError(), "BCL_Sem_Event::Reset(ULONG*)", SOURCE, 188, 0);
    return done;
}

INT BCL_Sem_Event::Set()
{
    const BOOL done = SetEvent(handle);
    SetError(done ? ERROR_SUCCESS : FailureError(), "BCL_Sem_Event::Set()", SOURCE, 204, 0);
    return done;
}

// ---------------------------------------------------------------- BCL_Sem_Mutex

ULONG BCL_Sem_Mutex::Open()
{
    ULONG osError = ERROR_NOT_ENOUGH_MEMORY;
    if (!NameLost()) {
        // An existing mutex of this name first; else a new one, not owned.
        HANDLE obtained = osName ? OpenMutexA(MUTEX_ALL_ACCESS, TRUE, osName) : nullptr;
        if (!obtained)
            obtained = CreateMutexA(nullptr, FALSE, osName);
        osError = obtained ? ERROR_SUCCESS : FailureError();
        if (obtained)
            Adopt(handle, obtained);
    }
    return SetError(osError, "BCL_Sem_Mutex::Open()", SOURCE, 246, 0);
}

ULONG BCL_Sem_Mutex::Close()
{
    return CloseOnce(*this, handle, "BCL_Sem_Mutex::Close()", 261);
}

INT BCL_Sem_Mutex::Query(ULONG* count)
{
    const DWORD probe = WaitForSingleObject(handle, 0);
    if (count)
        *count = 1;
    if (probe == WAIT_FAILED) {
        SetError(FailureError(), "BCL_Sem_Mutex::Query(ULONG*)", SOURCE, 287, 0);
        return 0;
    }
    const bool obtained = probe == WAIT_OBJECT_0 || probe == WAIT_ABANDONED;
    if (obtained)
        Release();
    SetError(BERR_NONE, "BCL_Sem_Mutex::Query(ULONG*)", SOURCE, 292, 1);
    return !obtained;
}

INT BCL_Sem_Mutex::Request(ULONG timeout)
{
    const DWORD result = WaitForSingleObject(handle, timeout);
    if (result == WAIT_TIMEOUT) {
        SetError(BERR_TIMEOUT, "BCL_Sem_Mutex::Request(ULONG)", SOURCE, 330, 1);
        return 0;
    }
    // A mutex whose owner ended without releasing it is owned now all the
    // same; the error word says so, as what it guards may be half done.
    const bool owned = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    const ULONG osError = result == WAIT_OBJECT_0    ? ERROR_SUCCESS
                          : result == WAIT_ABANDONED ? ERROR_SEM_OWNER_DIED
                                                     : FailureError();
    SetError(osError, "BCL_Sem_Mutex::Request(ULONG)", SOURCE, 341, 0);
    return owned;
}

INT BCL_Sem_Mutex::Release()
{
    const BOOL done = ReleaseMutex(handle);
    SetError(done ? ERROR_SUCCESS : FailureError(), "BCL_Sem_Mutex::Release()", SOURCE, 357, 0);
    return done;
}

// ---------------------------------------------------------------- BCL_Sem_MuxWait

static_assert(MUXWAIT_PLACES == MAXIMUM_WAIT_OBJECTS, "one system wait covers every place");

ULONG BCL_Sem_MuxWait::Open()
{
    MuxWaitTable* table = new (std::nothrow) MuxWaitTable{};
    if (!table)
        return SetError(BERR_NO_MEMORY, "BCL_Sem_MuxWait::Open()", SOURCE, 393, 1);
    delete Table(); // a second Open starts over rather than leaking the old table
    handle = table;
    return SetError(BERR_NONE, "BCL_Sem_MuxWait::Open()", SOURCE, 393, 1);
}

INT BCL_Sem_MuxWait::AddSem(BHANDLE h, ULONG user)
{
    constexpr const CHAR* signature = "BCL_Sem_MuxWait::AddSem(BHANDLE,ULONG)";
    MuxWaitTable* table = Table();
    if (!table) {
        SetError(BERR_INVALID_PARAM, signature, SOURCE, 446, 1);
        return 0;
    }
    // A null handle would read as a free place inside the places in use.
    if (!h) {
        SetError(BERR_INVALID_HANDLE, signature, SOURCE, 449, 1);
        return 0;
    }
    // The places in use are 0 to count - 1, so the first free one is count.
    if (table->count == MUXWAIT_PLACES) {
        SetError(BERR_TOO_MANY_SEMS, signature, SOURCE, 454, 1);
        return 0;
    }
    table->handles[table->count] = h;
    table->users[table->count] = user;
    ++table->count;
    return 1;
}

INT BCL_Sem_MuxWait::Wait(ULONG timeout, ULONG* user)
{
    constexpr const CHAR* signature = "BCL_Sem_MuxWait::Wait(ULONG,ULONG*)";
    const MuxWaitTable* table = Table();
    if (!table) {
        SetError(BERR_INVALID_PARAM, signature, SOURCE, 566, 1);
        return 0;
    }
    if (table->count == 0) {
        SetError(BERR_EMPTY_MUXWAIT, signature, SOURCE, 570, 1);
        return 0;
    }
    const BOOL waitAll = (flags & SEMF_WAITANY) ? FALSE : TRUE;
    const DWORD result = WaitForMultipleObjects(table->count, table->handles, waitAll, timeout);
    if (result == WAIT_TIMEOUT) {
        SetError(BERR_TIMEOUT, signature, SOURCE, 584, 1);
        return 0;
    }
    if (result == WAIT_FAILED) {
        SetError(BERR_SYSTEM, signature, SOURCE, 588, 1);
        return 0;
    }
    // Indexes past the places in use are abandoned mutexes.
    const DWORD place = result - WAIT_OBJECT_0;
    if (place >= table->count) {
        SetError(BERR_OWNER_DIED, signature, SOURCE, 607, 1);
        return 0;
    }
    if (user)
        *user = table->users[place];
    return 1;
}
