// The semaphore classes on every system: what each operation records and
// returns. The system's unit (win32/W32SEM, posix/PXSEM) makes the system
// calls (bclsemos.h); their outcomes are recorded here under its name and
// the origins of semorigins.h.
#include "bclsem.h"

#include <new>

#include "bclcnr.h"
#include "bclsemos.h"
#include "bcltext.h"
#include "semorigins.h"

namespace {

// Goes with the origins in BclSemOrigin; the origins in SemOrigin are recorded with SEMOS_SOURCE
// instead. A new recording must keep source and origin from the same pair.
constexpr const CHAR* SOURCE = "bclsem";

// Origins of this unit's own recordings: identifiers of each recording call
// in the library's error interface, kept as they were numbered; not
// positions in a file.
namespace BclSemOrigin {
constexpr INT EVENT_WAIT = 153;
constexpr INT MUXWAIT_ADD_CNR = 291;
constexpr INT MUXWAIT_DEL_CNR = 327;
} // namespace BclSemOrigin

// A null semaphore becomes a null handle, so the Add and Del overloads need no check of their own:
// AddSem refuses null, and DelSem cannot match it because no used place holds null.
BHANDLE HandleOf(const BCL_Sem* sem)
{
    return sem ? sem->QueryHandle() : nullptr;
}

BCL_Sem* SemOf(BCL_SemCarrier* carrier)
{
    return carrier ? carrier->QuerySem() : nullptr;
}

// Keeps a newly obtained handle; a handle the object already held (Open
// called twice) is closed rather than leaked.
void Adopt(BHANDLE& handle, BHANDLE obtained)
{
    // Runs only once the new handle is in hand, so an Open that fails leaves the object with the
    // handle it had.
    if (handle)
        BCL_CloseSem(handle);
    handle = obtained;
}

// Opens through `open` unless the name was lost, and records the outcome.
ULONG OpenInto(BCL_Object& sem, BHANDLE& handle, bool nameLost, const CHAR* osName,
               ULONG (*open)(const CHAR*, BHANDLE*), const CHAR* signature, INT origin)
{
    // This is the outcome when the name was lost: without the check, a semaphore meant to be
    // shared by name would be opened with a null name, and the caller would not learn of it.
    ULONG osError = SEMOS_NOT_ENOUGH_MEMORY;
    if (!nameLost) {
        BHANDLE obtained = nullptr;
        osError = open(osName, &obtained);
        if (osError == SEMOS_SUCCESS)
            Adopt(handle, obtained);
    }
    // The last argument is 0 here because the code comes from the system; the library's own BERR_
    // constants are recorded with 1.
    return sem.SetError(osError, signature, SEMOS_SOURCE, origin, 0);
}

// Closes and forgets a handle. The result is a code: BERR_INVALID_HANDLE
// (not recorded) when there is none, so a second Close never reaches the system.
ULONG CloseOnce(BCL_Object& sem, BHANDLE& handle, const CHAR* signature, INT origin)
{
    if (!handle)
        return BERR_INVALID_HANDLE;
    const ULONG osError = BCL_CloseSem(handle);
    // Forgotten even when the system refused to close it, so a failed Close is not tried again and
    // the destructor that follows does nothing. Only that failure is recorded; a successful close
    // leaves the last recorded outcome alone.
    handle = nullptr;
    if (osError == SEMOS_SUCCESS)
        return BERR_NONE;
    return sem.SetError(osError, signature, SEMOS_SOURCE, origin, 0);
}

// Records the outcome of a call whose result is the system's: non-zero on success.
INT RecordSystemResult(BCL_Object& sem, ULONG osError, const CHAR* signature, INT origin)
{
    // Success is recorded as well, so the error word afterwards speaks of this call and not of an
    // earlier one.
    sem.SetError(osError, signature, SEMOS_SOURCE, origin, 0);
    return osError == SEMOS_SUCCESS;
}

} // namespace

// ---------------------------------------------------------------- BCL_Sem

BCL_Sem::BCL_Sem(const CHAR* givenName)
{
    // Three cases: a null name gives a semaphore without SEMF_SHARED, BSEM_SHARED one that is
    // shared but has no name, and other text one that is shared under a copy of that text.
    if (!givenName)
        return;
    flags |= SEMF_SHARED;
    // Compares the pointers, not the text, so only the constant itself selects this case.
    if (givenName == BSEM_SHARED)
        return;
    name = BCL_CopyText(givenName);
    if (name)
        MakeOSName();
    // Either copy failing counts as a lost name; OpenInto then reports lack of memory and makes no
    // system call.
    nameLost = !name || !osName;
}

// Frees only the names. The handle is closed by each derived destructor, which runs before this
// one and knows what kind of handle it is.
BCL_Sem::~BCL_Sem()
{
    delete[] osName;
    delete[] name;
}

void BCL_Sem::MakeOSName()
{
    delete[] osName;
    osName = name ? BCL_CopyText(name) : nullptr;
}

// ---------------------------------------------------------------- BCL_Sem_Event

BCL_Sem_Event::BCL_Sem_Event(const CHAR* givenName, INT post, INT autoReset)
    : BCL_Sem(givenName)
{
    // The flag is not passed to BCL_CreateEvent; it takes effect in Wait, which resets the event
    // itself after a successful wait.
    if (autoReset)
        flags |= SEMF_AUTORESET;
    // Posting needs a handle, so it is skipped when Open failed, and the failure stays recorded
    // for the creator to query.
    if (BCL_Sem_Event::Open() == BERR_NONE && post)
        BCL_Sem_Event::Set();
}

BCL_Sem_Event::~BCL_Sem_Event()
{
    BCL_Sem_Event::Close();
}

ULONG BCL_Sem_Event::Open()
{
    return OpenInto(*this, handle, NameLost(), osName, BCL_CreateEvent, "BCL_Sem_Event::Open()",
                    SemOrigin::EVENT_OPEN);
}

ULONG BCL_Sem_Event::Close()
{
    return CloseOnce(*this, handle, "BCL_Sem_Event::Close()", SemOrigin::EVENT_CLOSE);
}

// Returns a code rather than a truth value, and records only timeouts and failures; success is
// left for Wait to record.
ULONG BCL_Sem_Event::_Wait(ULONG timeout)
{
    constexpr const CHAR* signature = "BCL_Sem_Event::_Wait(ULONG)";
    const SemWaitResult wait = BCL_WaitSem(handle, timeout);
    switch (wait.end) {
    case SemWaitEnd::OBTAINED:
        return BERR_NONE;
    case SemWaitEnd::TIMED_OUT:
        return SetError(BERR_TIMEOUT, signature, SEMOS_SOURCE, SemOrigin::EVENT_WAIT_TIMEOUT, 1);
    default:
        return SetError(wait.osError, signature, SEMOS_SOURCE, SemOrigin::EVENT_WAIT_FAILED, 0);
    }
}

// Probes with a wait of zero length. A result of 0 means either not set or failed; the recorded
// code tells them apart, BERR_TIMEOUT for the former and the system's code for the latter.
INT BCL_Sem_Event::Query(ULONG* count)
{
    constexpr const CHAR* signature = "BCL_Sem_Event::Query(ULONG*)";
    const SemWaitResult probe = BCL_WaitSem(handle, 0);
    // Filled in before the outcome is looked at, so the caller gets a value on failure too. It is
    // a fixed 1, not a tally of posts.
    if (count)
        *count = 1;
    if (probe.end == SemWaitEnd::FAILED) {
        SetError(probe.osError, signature, SEMOS_SOURCE, SemOrigin::EVENT_QUERY_FAILED, 0);
        return 0;
    }
    const INT isSet = probe.end == SemWaitEnd::OBTAINED;
    SetError(isSet ? BERR_NONE : BERR_TIMEOUT, signature, SEMOS_SOURCE, SemOrigin::EVENT_QUERY, 1);
    return isSet;
}

INT BCL_Sem_Event::Reset(ULONG* /*count*/)
{
    return RecordSystemResult(*this, BCL_ResetEvent(handle), "BCL_Sem_Event::Reset(ULONG*)",
                              SemOrigin::EVENT_RESET);
}

INT BCL_Sem_Event::Set()
{
    return RecordSystemResult(*this, BCL_SetEvent(handle), "BCL_Sem_Event::Set()", SemOrigin::EVENT_SET);
}

INT BCL_Sem_Event::Wait(ULONG timeout)
{
    const ULONG code = _Wait(timeout);
    // With auto-reset the result and the recorded outcome are those of Reset, so a wait that
    // succeeded still returns 0 if the event could not be reset.
    if (code == BERR_NONE && (flags & SEMF_AUTORESET))
        return Reset(nullptr);
    SetError(code, "BCL_Sem_Event::Wait(ULONG)", SOURCE, BclSemOrigin::EVENT_WAIT, 1);
    return code == BERR_NONE;
}

// ---------------------------------------------------------------- BCL_Sem_Mutex

BCL_Sem_Mutex::BCL_Sem_Mutex(const CHAR* givenName, INT acquire)
    : BCL_Sem(givenName)
{
    // Waits without limit, so constructing with acquire set blocks for as long as another owner
    // holds the mutex.
    if (BCL_Sem_Mutex::Open() == BERR_NONE && acquire)
        BCL_Sem_Mutex::Request(BSEM_WAIT_FOREVER);
}

BCL_Sem_Mutex::~BCL_Sem_Mutex()
{
    BCL_Sem_Mutex::Close();
}

ULONG BCL_Sem_Mutex::Open()
{
    return OpenInto(*this, handle, NameLost(), osName, BCL_OpenMutex, "BCL_Sem_Mutex::Open()",
                    SemOrigin::MUTEX_OPEN);
}

ULONG BCL_Sem_Mutex::Close()
{
    return CloseOnce(*this, handle, "BCL_Sem_Mutex::Close()", SemOrigin::MUTEX_CLOSE);
}

// Finds out whether the mutex is taken by trying to take it without waiting. Non-zero means busy,
// so the sense differs from the event's Query, where non-zero means a wait would succeed.
INT BCL_Sem_Mutex::Query(ULONG* count)
{
    constexpr const CHAR* signature = "BCL_Sem_Mutex::Query(ULONG*)";
    const SemWaitResult probe = BCL_WaitSem(handle, 0);
    if (count)
        *count = 1;
    if (probe.end == SemWaitEnd::FAILED) {
        SetError(probe.osError, signature, SEMOS_SOURCE, SemOrigin::MUTEX_QUERY_FAILED, 0);
        return 0;
    }
    // An abandoned mutex has also passed to this thread, so both ends must be given back, or the
    // query itself would leave the mutex locked.
    const bool obtained = probe.end == SemWaitEnd::OBTAINED || probe.end == SemWaitEnd::ABANDONED;
    if (obtained)
        Release();
    // Comes after Release, which records an outcome of its own, so that the query's outcome is the
    // last one recorded.
    SetError(BERR_NONE, signature, SEMOS_SOURCE, SemOrigin::MUTEX_QUERY, 1);
    return !obtained;
}

INT BCL_Sem_Mutex::Request(ULONG timeout)
{
    constexpr const CHAR* signature = "BCL_Sem_Mutex::Request(ULONG)";
    const SemWaitResult wait = BCL_WaitSem(handle, timeout);
    if (wait.end == SemWaitEnd::TIMED_OUT) {
        SetError(BERR_TIMEOUT, signature, SEMOS_SOURCE, SemOrigin::MUTEX_REQUEST_TIMEOUT, 1);
        return 0;
    }
    // A mutex whose owner ended without releasing it is owned now all the
    // same; the error word says so (SEMOS_OWNER_DIED), as what it guards
    // may be half done.
    SetError(wait.osError, signature, SEMOS_SOURCE, SemOrigin::MUTEX_REQUEST, 0);
    // A failed wait also gets here and yields 0, with the system's code already recorded above.
    return wait.end == SemWaitEnd::OBTAINED || wait.end == SemWaitEnd::ABANDONED;
}

INT BCL_Sem_Mutex::Release()
{
    return RecordSystemResult(*this, BCL_ReleaseMutex(handle), "BCL_Sem_Mutex::Release()",
                              SemOrigin::MUTEX_RELEASE);
}

// Passing 1 for acquire makes the base constructor wait without limit, so the lock spans the
// object's lifetime.
BCL_Sem_MutexLock::BCL_Sem_MutexLock(const CHAR* givenName)
    : BCL_Sem_Mutex(givenName, 1)
{
}

BCL_Sem_MutexLock::~BCL_Sem_MutexLock()
{
    // Must happen here, as the base destructor that runs next closes the handle and a release
    // needs it open.
    BCL_Sem_Mutex::Release();
}

// ---------------------------------------------------------------- BCL_Sem_MuxWait

BCL_Sem_MuxWait::BCL_Sem_MuxWait(const CHAR* givenName, INT waitAny)
    : BCL_Sem(givenName)
{
    if (waitAny)
        flags |= SEMF_WAITANY;
    BCL_Sem_MuxWait::Open();
}

BCL_Sem_MuxWait::~BCL_Sem_MuxWait()
{
    BCL_Sem_MuxWait::Close();
}

ULONG BCL_Sem_MuxWait::Open()
{
    constexpr const CHAR* signature = "BCL_Sem_MuxWait::Open()";
    // For this class the handle is a pointer to a table in memory, not a system object, and the
    // name plays no part in opening it. The new table is made before the old one goes, so running
    // out of memory leaves the old one usable.
    MuxWaitTable* table = new (std::nothrow) MuxWaitTable{};
    if (!table)
        return SetError(BERR_NO_MEMORY, signature, SEMOS_SOURCE, SemOrigin::MUXWAIT_OPEN, 1);
    delete Table(); // a second Open starts over rather than leaking the old table
    handle = table;
    return SetError(BERR_NONE, signature, SEMOS_SOURCE, SemOrigin::MUXWAIT_OPEN, 1);
}

// Frees the table only; the semaphores listed in it belong to others and stay open. The codes
// returned here are not recorded.
ULONG BCL_Sem_MuxWait::Close()
{
    if (!Table())
        return BERR_INVALID_PARAM;
    delete Table();
    handle = nullptr;
    return BERR_NONE;
}

// Closes the gap so that the used places stay 0 to count - 1, which AddSem and Wait rely on. With
// A, B, C in use and i = 1, C moves to place 1, place 2 becomes free and count drops from 3 to 2.
// The caller must pass i below count.
void BCL_Sem_MuxWait::RemovePlace(ULONG i)
{
    MuxWaitTable& table = *Table();
    for (; i + 1 < MUXWAIT_PLACES; ++i) {
        table.handles[i] = table.handles[i + 1];
        table.users[i] = table.users[i + 1];
    }
    // Nothing follows the last place to be copied into it, so it is cleared by hand.
    table.handles[MUXWAIT_PLACES - 1] = nullptr;
    table.users[MUXWAIT_PLACES - 1] = 0;
    --table.count;
}

// Removes the first match only. AddSem accepts the same handle twice, and each entry then needs
// its own removal.
ULONG BCL_Sem_MuxWait::DelSem(BHANDLE h)
{
    MuxWaitTable* table = Table();
    if (!table)
        return BERR_INVALID_PARAM;
    for (ULONG i = 0; i < table->count; ++i) {
        if (table->handles[i] == h) {
            RemovePlace(i);
            return BERR_NONE;
        }
    }
    return BERR_NOT_FOUND;
}

// User numbers need not be unique; of several equal ones, the entry added earliest goes.
ULONG BCL_Sem_MuxWait::DelUser(ULONG user)
{
    MuxWaitTable* table = Table();
    if (!table)
        return BERR_INVALID_PARAM;
    for (ULONG i = 0; i < table->count; ++i) {
        if (table->users[i] == user) {
            RemovePlace(i);
            return BERR_NONE;
        }
    }
    return BERR_NOT_FOUND;
}

INT BCL_Sem_MuxWait::AddSem(BHANDLE h, ULONG user)
{
    constexpr const CHAR* signature = "BCL_Sem_MuxWait::AddSem(BHANDLE,ULONG)";
    MuxWaitTable* table = Table();
    if (!table) {
        SetError(BERR_INVALID_PARAM, signature, SEMOS_SOURCE, SemOrigin::MUXWAIT_ADD_NO_TABLE, 1);
        return 0;
    }
    // A null handle would read as a free place inside the places in use.
    if (!h) {
        SetError(BERR_INVALID_HANDLE, signature, SEMOS_SOURCE, SemOrigin::MUXWAIT_ADD_NO_HANDLE, 1);
        return 0;
    }
    // The places in use are 0 to count - 1, so the first free one is count.
    if (table->count == MUXWAIT_PLACES) {
        SetError(BERR_TOO_MANY_SEMS, signature, SEMOS_SOURCE, SemOrigin::MUXWAIT_ADD_FULL, 1);
        return 0;
    }
    // The table keeps a copy of the handle, so a semaphore that is reopened later must be removed
    // under its old handle and added again.
    table->handles[table->count] = h;
    table->users[table->count] = user;
    ++table->count;
    return 1;
}

INT BCL_Sem_MuxWait::Add(BCL_Sem* sem, ULONG user)
{
    return AddSem(HandleOf(sem), user);
}

INT BCL_Sem_MuxWait::Add(BCL_SemCarrier* carrier, ULONG user)
{
    return AddSem(HandleOf(SemOf(carrier)), user);
}

INT BCL_Sem_MuxWait::Add(BCL_CnrMT* cnr, ULONG which, ULONG user)
{
    if (which > 1) {
        SetError(BERR_INVALID_PARAM, "BCL_Sem_MuxWait::Add(BCL_CnrMT*,ULONG,ULONG)", SOURCE,
                 BclSemOrigin::MUXWAIT_ADD_CNR, 1);
        return 0;
    }
    // Sent through AddSem so that a null container is refused and recorded just like a null
    // semaphore.
    if (!cnr)
        return AddSem(nullptr, user);
    return AddSem(HandleOf(which == 0 ? cnr->emptyEvent : cnr->dataEvent), user);
}

// Returns a code, BERR_NONE on success, while Add returns non-zero on success; the two results
// must not be tested alike.
ULONG BCL_Sem_MuxWait::Del(BCL_Sem* sem)
{
    return DelSem(HandleOf(sem));
}

ULONG BCL_Sem_MuxWait::Del(BCL_SemCarrier* carrier)
{
    return DelSem(HandleOf(SemOf(carrier)));
}

ULONG BCL_Sem_MuxWait::Del(BCL_CnrMT* cnr, ULONG which)
{
    // A bad selector is a failure, so its code (never 0) is the result.
    if (which > 1)
        return SetError(BERR_INVALID_PARAM, "BCL_Sem_MuxWait::Del(BCL_CnrMT*,ULONG)", SOURCE,
                        BclSemOrigin::MUXWAIT_DEL_CNR, 1);
    if (!cnr)
        return DelSem(nullptr);
    return DelSem(HandleOf(which == 0 ? cnr->emptyEvent : cnr->dataEvent));
}

// A wait of zero length that drops the user number; it returns 0 both when nothing is ready and on
// an error, and the recorded code tells which.
INT BCL_Sem_MuxWait::Poll()
{
    return Wait(0, nullptr);
}

INT BCL_Sem_MuxWait::Wait(ULONG timeout, ULONG* user)
{
    constexpr const CHAR* signature = "BCL_Sem_MuxWait::Wait(ULONG,ULONG*)";
    const MuxWaitTable* table = Table();
    if (!table) {
        SetError(BERR_INVALID_PARAM, signature, SEMOS_SOURCE, SemOrigin::MUXWAIT_WAIT_NO_TABLE, 1);
        return 0;
    }
    // An empty list is refused here and never reaches the system call.
    if (table->count == 0) {
        SetError(BERR_EMPTY_MUXWAIT, signature, SEMOS_SOURCE, SemOrigin::MUXWAIT_WAIT_EMPTY, 1);
        return 0;
    }
    const INT waitAll = (flags & SEMF_WAITANY) ? 0 : 1;
    const SemWaitResult wait = BCL_WaitSems(table->handles, table->count, waitAll, timeout);
    switch (wait.end) {
    case SemWaitEnd::TIMED_OUT:
        SetError(BERR_TIMEOUT, signature, SEMOS_SOURCE, SemOrigin::MUXWAIT_WAIT_TIMEOUT, 1);
        return 0;
    case SemWaitEnd::FAILED:
        SetError(BERR_SYSTEM, signature, SEMOS_SOURCE, SemOrigin::MUXWAIT_WAIT_FAILED, 1);
        return 0;
    // Unlike a mutex's Request, an abandoned mutex among the semaphores makes this wait return 0,
    // and the user number is not written.
    case SemWaitEnd::ABANDONED:
        SetError(BERR_OWNER_DIED, signature, SEMOS_SOURCE, SemOrigin::MUXWAIT_WAIT_OWNER_DIED, 1);
        return 0;
    case SemWaitEnd::OBTAINED:
        break;
    }
    // The place indexes the same table that was waited on: with users 10 and 20 and place 1, the
    // caller gets 20. Written only on success, and success records nothing.
    if (user)
        *user = table->users[wait.place];
    return 1;
}
