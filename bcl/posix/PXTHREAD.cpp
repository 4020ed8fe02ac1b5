// The thread classes' system calls on POSIX systems
// (bcl/private/bclthreados.h): pthreads, their mutexes and condition
// variables, made in the room of their objects.
#include <cerrno>
#include <cstring>
#include <new>

#include <pthread.h>
#include <sys/sysinfo.h>

#include "bclos.h"
#include "bclthread.h"
#include "bclthreados.h"

const CHAR THREADOS_SOURCE[] = "posix\\PXTHREAD";

static_assert(sizeof(pthread_mutex_t) <= sizeof(BCL_LockRoom) &&
              alignof(pthread_mutex_t) <= alignof(BCL_LockRoom));
static_assert(sizeof(pthread_cond_t) <= sizeof(BCL_ConditionRoom) &&
              alignof(pthread_cond_t) <= alignof(BCL_ConditionRoom));
// A thread's handle is its pthread_t; glibc's is the address of the
// thread's descriptor, never 0 (which means no thread).
static_assert(sizeof(pthread_t) <= sizeof(BHANDLE));

namespace {

constexpr ULONG ERROR_NOT_ENOUGH_MEMORY_CODE = 8;

// A pthread call's result as a Windows system error code. EAGAIN is the
// lack of resources for a thread, which Windows reports as no memory.
ULONG ErrorOf(int result)
{
    if (result == EAGAIN)
        return ERROR_NOT_ENOUGH_MEMORY_CODE;
    errno = result;
    return BCL_QueryOSError();
}

pthread_mutex_t* MutexIn(BCL_LockRoom* room)
{
    return reinterpret_cast<pthread_mutex_t*>(room->bytes);
}

pthread_cond_t* ConditionIn(BCL_ConditionRoom* room)
{
    return reinterpret_cast<pthread_cond_t*>(room->bytes);
}

pthread_t ThreadOf(BHANDLE handle)
{
    pthread_t thread{};
    std::memcpy(&thread, &handle, sizeof thread);
    return thread;
}

void* RunRoutine(void* routine) noexcept
{
    const BCL_ThreadRoutine& run = *static_cast<const BCL_ThreadRoutine*>(routine);
    run.function(run.argument);
    return nullptr;
}

} // namespace

ULONG BCL_StartThread(const BCL_ThreadRoutine* routine, BHANDLE* handle)
{
    pthread_t thread{};
    const int result = pthread_create(&thread, nullptr, RunRoutine, const_cast<BCL_ThreadRoutine*>(routine));
    if (result != 0)
        return ErrorOf(result);
    BHANDLE started = nullptr;
    std::memcpy(&started, &thread, sizeof thread);
    *handle = started;
    return THREADOS_SUCCESS;
}

bool BCL_IsCurrentThread(BHANDLE handle)
{
    return pthread_equal(pthread_self(), ThreadOf(handle)) != 0;
}

ULONG BCL_JoinThread(BHANDLE handle)
{
    const int result = pthread_join(ThreadOf(handle), nullptr);
    return result == 0 ? THREADOS_SUCCESS : ErrorOf(result);
}

ULONG BCL_MakeLock(BCL_LockRoom* room)
{
    const int result = pthread_mutex_init(new (room->bytes) pthread_mutex_t, nullptr);
    return result == 0 ? THREADOS_SUCCESS : ErrorOf(result);
}

void BCL_FreeLock(BCL_LockRoom* room)
{
    pthread_mutex_destroy(MutexIn(room));
}

void BCL_AcquireLock(BCL_LockRoom* room)
{
    pthread_mutex_lock(MutexIn(room));
}

void BCL_ReleaseLock(BCL_LockRoom* room)
{
    pthread_mutex_unlock(MutexIn(room));
}

ULONG BCL_MakeCondition(BCL_ConditionRoom* room)
{
    const int result = pthread_cond_init(new (room->bytes) pthread_cond_t, nullptr);
    return result == 0 ? THREADOS_SUCCESS : ErrorOf(result);
}

void BCL_FreeCondition(BCL_ConditionRoom* room)
{
    pthread_cond_destroy(ConditionIn(room));
}

void BCL_WaitCondition(BCL_ConditionRoom* room, BCL_LockRoom* lock)
{
    pthread_cond_wait(ConditionIn(room), MutexIn(lock));
}

void BCL_WakeOneWaiter(BCL_ConditionRoom* room)
{
    pthread_cond_signal(ConditionIn(room));
}

void BCL_WakeAllWaiters(BCL_ConditionRoom* room)
{
    pthread_cond_broadcast(ConditionIn(room));
}

ULONG BCL_CountProcessors()
{
    // The processors online, as the C++ library counts them for its threads.
    const int online = get_nprocs();
    return online > 0 ? static_cast<ULONG>(online) : 0;
}
