// The parts of the semaphore classes that need no system call; the system's
// unit (win32/W32SEM) opens, waits on and closes the objects.
#include "bclsem.h"

#include <cstring>
#include <new>

#include "bclcnr.h"

namespace {

constexpr const CHAR* SOURCE = "bclsem";

// A heap copy of text, or null when it cannot be allocated.
CHAR* CopyText(const CHAR* text)
{
    const std::size_t size = std::strlen(text) + 1;
    CHAR* copy = new (std::nothrow) CHAR[size];
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

BHANDLE HandleOf(const BCL_Sem* sem)
{
    return sem ? sem->QueryHandle() : nullptr;
}

BCL_Sem* SemOf(BCL_SemCarrier* carrier)
{
    return carrier ? carrier->QuerySem() : nullptr;
}

} // namespace

// ---------------------------------------------------------------- BCL_Sem

BCL_Sem::BCL_Sem(const CHAR* givenName)
{
    if (!givenName)
        return;
    flags |= SEMF_SHARED;
    if (givenName == BSEM_SHARED)
        return;
    name = CopyText(givenName);
    if (name)
        MakeOSName();
    nameLost = !name || !osName;
}

BCL_Sem::~BCL_Sem()
{
    delete[] osName;
    delete[] name;
}

void BCL_Sem::MakeOSName()
{
    delete[] osName;
    osName = name ? CopyText(name) : nullptr;
}

// ---------------------------------------------------------------- BCL_Sem_Event

BCL_Sem_Event::BCL_Sem_Event(const CHAR* givenName, INT post, INT autoReset)
    : BCL_Sem(givenName)
{
    if (autoReset)
        flags |= SEMF_AUTORESET;
    if (BCL_Sem_Event::Open() == BERR_NONE && post)
        BCL_Sem_Event::Set();
}

BCL_Sem_Event::~BCL_Sem_Event()
{
    BCL_Sem_Event::Close();
}

INT BCL_Sem_Event::Wait(ULONG timeout)
{
    const ULONG code = _Wait(timeout);
    if (code == BERR_NONE && (flags & SEMF_AUTORESET))
        return Reset(nullptr);
    SetError(code, "BCL_Sem_Event::Wait(ULONG)", SOURCE, 153, 1);
    return code == BERR_NONE;
}

// ---------------------------------------------------------------- BCL_Sem_Mutex

BCL_Sem_Mutex::BCL_Sem_Mutex(const CHAR* givenName, INT acquire)
    : BCL_Sem(givenName)
{
    if (BCL_Sem_Mutex::Open() == BERR_NONE && acquire)
        BCL_Sem_Mutex::Request(BSEM_WAIT_FOREVER);
}

BCL_Sem_Mutex::~BCL_Sem_Mutex()
{
    BCL_Sem_Mutex::Close();
}

BCL_Sem_MutexLock::BCL_Sem_MutexLock(const CHAR* givenName)
    : BCL_Sem_Mutex(givenName, 1)
{
}

BCL_Sem_MutexLock::~BCL_Sem_MutexLock()
{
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

ULONG BCL_Sem_MuxWait::Close()
{
    if (!Table())
        return BERR_INVALID_PARAM;
    delete Table();
    handle = nullptr;
    return BERR_NONE;
}

void BCL_Sem_MuxWait::RemovePlace(ULONG i)
{
    MuxWaitTable& table = *Table();
    for (; i + 1 < MUXWAIT_PLACES; ++i) {
        table.handles[i] = table.handles[i + 1];
        table.users[i] = table.users[i + 1];
    }
    table.handles[MUXWAIT_PLACES - 1] = nullptr;
    table.users[MUXWAIT_PLACES - 1] = 0;
    --table.count;
}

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
        SetError(BERR_INVALID_PARAM, "BCL_Sem_MuxWait::Add(BCL_CnrMT*,ULONG,ULONG)", SOURCE, 291, 1);
        return 0;
    }
    if (!cnr)
        return AddSem(nullptr, user);
    return AddSem(HandleOf(which == 0 ? cnr->emptyEvent : cnr->dataEvent), user);
}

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
        return SetError(BERR_INVALID_PARAM, "BCL_Sem_MuxWait::Del(BCL_CnrMT*,ULONG)", SOURCE, 327, 1);
    if (!cnr)
        return DelSem(nullptr);
    return DelSem(HandleOf(which == 0 ? cnr->emptyEvent : cnr->dataEvent));
}

INT BCL_Sem_MuxWait::Poll()
{
    return Wait(0, nullptr);
}
