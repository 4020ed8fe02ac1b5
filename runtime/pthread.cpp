// The POSIX thread functions that the C++ runtime of this toolchain calls,
// defined here over Win32 for the statically linked updater. Its threads are
// the class library's (bcl/bclthread.h), so the only callers are the
// runtime's own: libgcc's unwinder (a lock over the registered frame tables)
// and its emulated thread-local storage (the exception globals), libstdc++'s
// guards of static locals and its pool of memory for exceptions. The
// library the toolchain links for them otherwise, winpthreads, would bring
// some 30 KB of a threads' library of its own; the updater is linked without
// it (-no-pthread, app/CMakeLists.txt), so a call that the runtime makes and
// this unit lacks fails the link rather than bringing it back.
//
// Types and initial values are those of winpthreads' pthread.h, with which
// the runtime was compiled. A mutex or a condition is one word: a static
// initialiser (-1; -2 and -3 for an error-checking and a recursive mutex)
// until its first use replaces it with a record made on the heap, as
// winpthreads does; a record that cannot be had is ENOMEM. A mutex is a
// slim reader/writer lock held exclusively, with its owner and, for a
// recursive one, its depth; a condition is a condition variable. A once is
// an INIT_ONCE, whose initial value is PTHREAD_ONCE_INIT's. A key is a TLS
// index whose destructor the C runtime's own thread-exit callback runs, as
// for GCC's Win32 thread model.
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>
#include <pthread.h>

// The C runtime's (libmingw32) list of TLS destructors, run as each thread
// ends: those whose index holds a value other than null.
extern "C" int __mingwthr_key_dtor(DWORD key, void (*dtor)(void*));

static_assert(sizeof(pthread_once_t) == sizeof(INIT_ONCE) && PTHREAD_ONCE_INIT == 0,
              "a once is an INIT_ONCE, starting as INIT_ONCE_STATIC_INIT");
static_assert(sizeof(pthread_mutex_t) == sizeof(void*) && sizeof(pthread_cond_t) == sizeof(void*),
              "a mutex and a condition hold their record");
static_assert(PTHREAD_COND_INITIALIZER == PTHREAD_MUTEX_INITIALIZER, "one initialiser for both");

namespace {

// The kinds of winpthreads' static initialisers; pthread_mutex_init makes
// the default one.
enum class MutexKind { NORMAL, ERROR_CHECK, RECURSIVE };

struct MutexRecord {
    SRWLOCK lock = SRWLOCK_INIT;
    std::atomic<DWORD> owner{0}; // the thread that holds it, 0 for none
    unsigned long depth = 0;     // the owner's locks
    MutexKind kind = MutexKind::NORMAL;
};

struct ConditionRecord {
    CONDITION_VARIABLE variable = CONDITION_VARIABLE_INIT;
};

bool IsInitialiser(std::intptr_t word)
{
    return word == std::intptr_t(PTHREAD_MUTEX_INITIALIZER) ||
           word == std::intptr_t(PTHREAD_ERRORCHECK_MUTEX_INITIALIZER) ||
           word == std::intptr_t(PTHREAD_RECURSIVE_MUTEX_INITIALIZER);
}

std::intptr_t Load(std::intptr_t* word)
{
    return std::atomic_ref<std::intptr_t>(*word).load(std::memory_order_acquire);
}

// The record a word holds, made and put in place at the word's first use by
// any thread; null for a word that was never made (0), when the record's
// memory cannot be had, or when `make` is false and the word has none yet.
template <class Record, class Setup>
Record* RecordOf(std::intptr_t* word, bool make, Setup setup)
{
    std::intptr_t seen = Load(word);
    if (seen == 0)
        return nullptr;
    if (!IsInitialiser(seen))
        return reinterpret_cast<Record*>(seen);
    if (!make)
        return nullptr;
    void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(Record));
    if (!memory)
        return nullptr;
    Record* made = new (memory) Record;
    setup(*made, seen);
    std::atomic_ref<std::intptr_t> held(*word);
    if (held.compare_exchange_strong(seen, reinterpret_cast<std::intptr_t>(made), std::memory_order_acq_rel))
        return made;
    // Another thread put its record first.
    HeapFree(GetProcessHeap(), 0, made);
    return reinterpret_cast<Record*>(seen);
}

MutexRecord* MutexOf(pthread_mutex_t* mutex, bool make)
{
    return RecordOf<MutexRecord>(mutex, make, [](MutexRecord& record, std::intptr_t initialiser) {
        if (initialiser == std::intptr_t(PTHREAD_RECURSIVE_MUTEX_INITIALIZER))
            record.kind = MutexKind::RECURSIVE;
        else if (initialiser == std::intptr_t(PTHREAD_ERRORCHECK_MUTEX_INITIALIZER))
            record.kind = MutexKind::ERROR_CHECK;
    });
}

ConditionRecord* ConditionOf(pthread_cond_t* condition, bool make)
{
    return RecordOf<ConditionRecord>(condition, make, [](ConditionRecord&, std::intptr_t) {});
}

BOOL CALLBACK RunOnce(INIT_ONCE*, void* routine, void**)
{
    (*static_cast<void (**)()>(routine))();
    return TRUE;
}

} // namespace

int pthread_once(pthread_once_t* once, void (*routine)())
{
    InitOnceExecuteOnce(reinterpret_cast<INIT_ONCE*>(once), RunOnce, &routine, nullptr);
    return 0;
}

// The runtime makes its mutexes without attributes (no pthread_mutexattr_*
// call links): each is a mutex of the default kind.
int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes)
{
    if (attributes)
        return EINVAL;
    *mutex = PTHREAD_MUTEX_INITIALIZER;
    return 0;
}

// Back to the initialiser, as winpthreads leaves it.
int pthread_mutex_destroy(pthread_mutex_t* mutex)
{
    std::atomic_ref<std::intptr_t> held(*mutex);
    const std::intptr_t record = held.exchange(std::intptr_t(PTHREAD_MUTEX_INITIALIZER));
    if (!IsInitialiser(record))
        HeapFree(GetProcessHeap(), 0, reinterpret_cast<MutexRecord*>(record));
    return 0;
}

int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    MutexRecord* record = MutexOf(mutex, true);
    if (!record)
        return Load(mutex) == 0 ? EINVAL : ENOMEM;
    const DWORD self = GetCurrentThreadId();
    // Only the owner itself can find its own id there; a mutex of the
    // default kind locked again by its owner waits for ever, as POSIX has it.
    if (record->owner.load(std::memory_order_relaxed) == self) {
        if (record->kind == MutexKind::ERROR_CHECK)
            return EDEADLK;
        if (record->kind == MutexKind::RECURSIVE) {
            ++record->depth;
            return 0;
        }
    }
    AcquireSRWLockExclusive(&record->lock);
    record->owner.store(self, std::memory_order_relaxed);
    record->depth = 1;
    return 0;
}

int pthread_mutex_unlock(pthread_mutex_t* mutex)
{
    MutexRecord* record = MutexOf(mutex, false);
    if (!record || record->owner.load(std::memory_order_relaxed) != GetCurrentThreadId())
        return EPERM;
    if (--record->depth > 0)
        return 0;
    record->owner.store(0, std::memory_order_relaxed);
    ReleaseSRWLockExclusive(&record->lock);
    return 0;
}

// The caller holds the mutex once.
int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    MutexRecord* held = MutexOf(mutex, false);
    const DWORD self = GetCurrentThreadId();
    if (!held || held->owner.load(std::memory_order_relaxed) != self || held->depth != 1)
        return EPERM;
    ConditionRecord* record = ConditionOf(condition, true);
    if (!record)
        return Load(condition) == 0 ? EINVAL : ENOMEM;
    held->owner.store(0, std::memory_order_relaxed);
    SleepConditionVariableSRW(&record->variable, &held->lock, INFINITE, 0);
    held->owner.store(self, std::memory_order_relaxed);
    held->depth = 1;
    return 0;
}

// A condition still holding its initialiser has no waiter: a waiter makes
// its record before it sleeps, under the mutex whose state it waits on.
int pthread_cond_broadcast(pthread_cond_t* condition)
{
    if (ConditionRecord* record = ConditionOf(condition, false))
        WakeAllConditionVariable(&record->variable);
    return 0;
}

int pthread_key_create(pthread_key_t* key, void (*destructor)(void*))
{
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES)
        return EAGAIN;
    if (destructor && __mingwthr_key_dtor(index, destructor) != 0) {
        TlsFree(index);
        return ENOMEM;
    }
    *key = index;
    return 0;
}

// TlsGetValue clears the thread's last error: it is kept, since this is
// called in the middle of the program's own work (each throw and catch).
void* pthread_getspecific(pthread_key_t key)
{
    const DWORD lastError = GetLastError();
    void* value = TlsGetValue(key);
    SetLastError(lastError);
    return value;
}

int pthread_setspecific(pthread_key_t key, const void* value)
{
    return TlsSetValue(key, const_cast<void*>(value)) ? 0 : EINVAL;
}
