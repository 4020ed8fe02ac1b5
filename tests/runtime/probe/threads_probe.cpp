// The C++ runtime's own uses of thread functions, on threads of the class
// library as in the updater: static locals first reached by several threads
// at once, exceptions thrown and caught on several threads at once, a
// thread's last error across a throw, and the functions themselves (once,
// mutexes of both kinds, a condition, a key's destructor at a thread's
// end). Built twice, linked with runtime/pthread.cpp and without
// winpthreads as the updater is, and with winpthreads: both must pass.
// Prints each failure and ends with 1; with 0 when every check holds.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <pthread.h>

#include "bclthread.h"

namespace {

// A plain int is enough because Check runs only on the main thread: thread bodies store what they
// saw in variables of their own, and these are checked after the threads are joined.
int failures = 0;

void Check(bool holds, const char* what)
{
    if (!holds) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

constexpr int THREADS = 6;

// Runs `body(index)` on THREADS library threads released together.
template <class Body>
void OnThreads(Body body)
{
    // Everything a thread needs, passed through the single void pointer that Start takes. The
    // pointers lead into OnThreads' own stack frame, which stays valid because every thread is
    // joined before the function returns.
    struct Start {
        Body* body;
        int index;
        BCL_Lock* lock;
        BCL_Condition* go;
        bool* released;
    };
    BCL_Lock lock;
    BCL_Condition go;
    bool released = false;
    Start starts[THREADS];
    BCL_Thread threads[THREADS];
    for (int i = 0; i < THREADS; ++i) {
        starts[i] = Start{&body, i, &lock, &go, &released};
        const INT started = threads[i].Start(
            [](void* argument) {
                Start& start = *static_cast<Start*>(argument);
                {
                    BCL_LockHold hold(*start.lock);
                    // A thread that gets here after the wake finds `released` already true and
                    // goes straight on, so late starters are not left waiting.
                    start.go->WaitUntil(*start.lock, [&] { return *start.released; });
                }
                (*start.body)(start.index);
            },
            &starts[i]);
        Check(started == 1, "a thread could not be started");
    }
    {
        BCL_LockHold hold(lock);
        // Set under the lock, so the change cannot fall between a thread's test of the flag and
        // its going to sleep, where the wake would be missed.
        released = true;
    }
    go.WakeAll();
    // The joins also let callers read the results the bodies wrote without further locking.
    for (BCL_Thread& thread : threads)
        thread.Join();
}

// ---- the runtime's uses

LONG made = 0;

struct SlowToMake {
    SlowToMake()
    {
        Sleep(50); // the other threads wait on the guard meanwhile
        // Interlocked, so that even constructors running side by side would be counted rightly.
        // The single expected run leaves 1 in both `made` and `value`.
        value = InterlockedIncrement(&made);
    }
    LONG value;
};

LONG FirstUse()
{
    // Static storage is zero before its constructor runs, so a thread let past the guard too early
    // would return 0, not 1.
    static SlowToMake once;
    return once.value;
}

void StaticLocalsAreMadeOnce()
{
    LONG seen[THREADS] = {};
    OnThreads([&](int i) { seen[i] = FirstUse(); });
    Check(made == 1, "a static local was made more than once");
    for (LONG value : seen)
        Check(value == 1, "a thread saw a static local before it was made");
}

struct Thrown {
    int thread;
    int round;
};

// Each thread keeps two exceptions alive at once, 2000 times over. In round 5 thread 2 throws {2,
// 5} and, while still handling it, {2, -5}; a mix-up of the threads' exception state shows as a
// wrong thread or round.
void ExceptionsOnEveryThreadAtOnce()
{
    int wrong[THREADS] = {};
    OnThreads([&](int i) {
        for (int round = 0; round < 2000; ++round) {
            try {
                try {
                    throw Thrown{i, round};
                } catch (const Thrown& inner) {
                    if (inner.thread != i || inner.round != round)
                        ++wrong[i];
                    throw Thrown{i, -round};
                }
            } catch (const Thrown& outer) {
                if (outer.thread != i || outer.round != -round)
                    ++wrong[i];
            }
        }
    });
    for (int count : wrong)
        Check(count == 0, "a thread caught another thread's exception");
}

void LastErrorSurvivesAThrow()
{
    DWORD after[THREADS] = {};
    OnThreads([&](int i) {
        // A different value for each thread, 1000 to 1005. Looking up per-thread state can reset
        // the last error on Windows (TlsGetValue does so on success), so the exception machinery
        // has to preserve it.
        SetLastError(1000 + i);
        try {
            throw i;
        } catch (int) {
        }
        after[i] = GetLastError();
    });
    for (int i = 0; i < THREADS; ++i)
        Check(after[i] == DWORD(1000 + i), "a throw and its catch changed the thread's last error");
}

// ---- the functions themselves

LONG onceRuns = 0;
LONG onceDone = 0;

void SlowOnce()
{
    Sleep(50);
    InterlockedIncrement(&onceRuns);
    // Set last, after the sleep, so a caller that returns while the routine is still running reads
    // 0.
    InterlockedExchange(&onceDone, 1);
}

void OnceRunsOnceAndEveryCallerWaitsForIt()
{
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    LONG doneAfter[THREADS] = {};
    OnThreads([&](int i) {
        pthread_once(&once, SlowOnce);
        // Exchanging 0 for 0 changes nothing; it serves as an atomic read.
        doneAfter[i] = InterlockedCompareExchange(&onceDone, 0, 0);
    });
    Check(onceRuns == 1, "a once ran more than once");
    for (LONG done : doneAfter)
        Check(done == 1, "pthread_once returned before its routine had run");
}

void MutexExcludesAndConditionWakesEveryWaiter()
{
    pthread_mutex_t mutex;
    Check(pthread_mutex_init(&mutex, nullptr) == 0, "pthread_mutex_init");
    pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
    // Deliberately not atomic: only the mutex protects it, so overlapping increments would lose
    // some and leave less than 6 * 20000 = 120000.
    long counter = 0;
    int waiting = 0;
    bool go = false;
    OnThreads([&](int) {
        for (int i = 0; i < 20000; ++i) {
            pthread_mutex_lock(&mutex);
            ++counter;
            pthread_mutex_unlock(&mutex);
        }
        // Every thread waits until the last one has come, which wakes them.
        pthread_mutex_lock(&mutex);
        if (++waiting == THREADS) {
            go = true;
            pthread_cond_broadcast(&condition);
        }
        // The wait gives up the mutex, which lets the remaining threads reach the count. The loop
        // tests `go` again because a condition may wake without a signal; the sixth thread has set
        // it and never waits.
        while (!go)
            pthread_cond_wait(&condition, &mutex);
        pthread_mutex_unlock(&mutex);
    });
    Check(counter == 20000L * THREADS, "the mutex let increments through at once");
    Check(pthread_mutex_destroy(&mutex) == 0, "pthread_mutex_destroy");
}

void OwnersRelockAsTheirKindSays()
{
    // Static, so that the captureless lambda below can name it.
    static pthread_mutex_t mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER;
    Check(pthread_mutex_unlock(&mutex) != 0, "a mutex never locked was unlocked");
    Check(pthread_mutex_lock(&mutex) == 0 && pthread_mutex_lock(&mutex) == 0, "the owner locked it again");
    int otherUnlock = 0;
    OnThreads([&](int i) {
        // Only thread 0 tries, while the main thread holds the mutex twice; the refusal must leave
        // that count as it was.
        if (i == 0)
            otherUnlock = pthread_mutex_unlock(&mutex);
    });
    Check(otherUnlock != 0, "another thread unlocked the owner's mutex");
    Check(pthread_mutex_unlock(&mutex) == 0, "the first unlock");
    // Still held once: another thread waits until the second unlock.
    LONG taken = 0;
    BCL_Thread other;
    // Started directly because OnThreads joins before it returns, and this thread cannot end until
    // the main thread makes its second unlock.
    other.Start(
        [](void* flag) {
            pthread_mutex_lock(&mutex);
            InterlockedExchange(static_cast<LONG*>(flag), 1);
            pthread_mutex_unlock(&mutex);
        },
        &taken);
    // Gives the other thread time to reach its lock call. `taken` must still be 0 then, as one of
    // the two locks remains.
    Sleep(50);
    Check(InterlockedCompareExchange(&taken, 0, 0) == 0, "the mutex was free after one of two unlocks");
    Check(pthread_mutex_unlock(&mutex) == 0, "the second unlock");
    other.Join();
    Check(taken == 1, "another thread could not take the mutex once it was free");

    static pthread_mutex_t checked = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER;
    // The second lock reports EDEADLK at once instead of blocking, and adds no hold, so one unlock
    // releases the mutex.
    Check(pthread_mutex_lock(&checked) == 0 && pthread_mutex_lock(&checked) == EDEADLK,
          "an error-checking mutex locked again by its owner");
    Check(pthread_mutex_unlock(&checked) == 0, "the error-checking mutex's unlock");
}

int destroyed = 0;
void* destroyedValue = nullptr;

void CountDestruction(void* value)
{
    ++destroyed; // one thread ends at a time here
    destroyedValue = value;
}

void KeyDestructorRunsAsAThreadEnds()
{
    pthread_key_t key;
    Check(pthread_key_create(&key, CountDestruction) == 0, "pthread_key_create");
    // Static for the lambda's sake; its address is the value the destructor must be handed.
    static int mine = 7;
    BCL_Thread setter;
    setter.Start([](void* k) { pthread_setspecific(*static_cast<pthread_key_t*>(k), &mine); }, &key);
    // The destructor runs on the ending thread, so its results are read only after the join.
    setter.Join();
    Check(destroyed == 1 && destroyedValue == &mine, "the value's destructor did not run as its thread ended");
    const int before = destroyed;
    BCL_Thread bystander;
    // This thread only reads the key. Its value there is null, and destructors are not called for
    // null values.
    bystander.Start([](void* k) { (void)pthread_getspecific(*static_cast<pthread_key_t*>(k)); }, &key);
    bystander.Join();
    Check(destroyed == before, "a destructor ran for a thread that set no value");
    Check(pthread_getspecific(key) == nullptr, "a value set on one thread is seen on another");
}

} // namespace

int main()
{
    StaticLocalsAreMadeOnce();
    ExceptionsOnEveryThreadAtOnce();
    LastErrorSurvivesAThrow();
    OnceRunsOnceAndEveryCallerWaitsForIt();
    MutexExcludesAndConditionWakesEveryWaiter();
    OwnersRelockAsTheirKindSays();
    KeyDestructorRunsAsAThreadEnds();
    if (failures == 0)
        std::printf("threads probe passed\n");
    return failures == 0 ? 0 : 1;
}
