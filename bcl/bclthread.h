// Threads of the class library and what they wait and wake with: a thread
// started on a function and its argument, then joined; a lock that one
// thread holds at a time; a condition that threads wait on, under a lock,
// until another thread wakes them. On Windows a thread is the C runtime's
// (_beginthreadex), a lock a slim reader/writer lock held exclusively and a
// condition a condition variable; on POSIX systems a pthread, a mutex and a
// condition variable. A lock and a condition live inside their objects:
// nothing is allocated, and on Windows nothing can fail.
//
// Results are flags (1 success, 0 failure); the error word says why.
#ifndef BCLTHREAD_H
#define BCLTHREAD_H

#include "bclobj.h"

// What a thread runs: `function(argument)`. An exception that leaves the
// function ends the program, as from any thread's first function.
typedef void (*BCL_ThreadFunction)(void* argument);

struct BCL_ThreadRoutine {
    BCL_ThreadFunction function = nullptr;
    void* argument = nullptr;
};

class BCL_Thread : public BCL_Object {
public:
    BCL_Thread() = default;
    BCL_Thread(const BCL_Thread&) = delete;
    BCL_Thread& operator=(const BCL_Thread&) = delete;
    // Joins a thread that is still running.
    ~BCL_Thread() override;

    // Starts a thread on `function(argument)`; refused while this object
    // has a thread that is not joined yet.
    INT Start(BCL_ThreadFunction function, void* argument);
    // Waits until the thread has ended; refused without a thread and on the
    // thread itself, which would wait for ever.
    INT Join();
    // True from a successful Start to its Join.
    bool Running() const { return handle != nullptr; }

private:
    BCL_ThreadRoutine routine; // read by the new thread as it starts
    BHANDLE handle = nullptr;
};

// A lock that is not recursive: the thread that holds it must not acquire it
// again, and only that thread releases it.
class BCL_Lock : public BCL_Object {
public:
    BCL_Lock();
    BCL_Lock(const BCL_Lock&) = delete;
    BCL_Lock& operator=(const BCL_Lock&) = delete;
    ~BCL_Lock() override;

    // False when the system could not make the lock (POSIX may refuse one
    // for want of resources; the error word says why); such a lock does
    // nothing, so its user must not start threads that share it.
    bool Valid() const { return valid; }
    void Acquire();
    void Release();

private:
    friend class BCL_Condition;
    BCL_LockRoom room;
    bool valid = false;
};

// Holds a lock for its own lifetime; the holder may release it and acquire
// it again meanwhile, holding it when the hold ends.
class BCL_LockHold {
public:
    explicit BCL_LockHold(BCL_Lock& lock) : lock(lock) { lock.Acquire(); }
    BCL_LockHold(const BCL_LockHold&) = delete;
    BCL_LockHold& operator=(const BCL_LockHold&) = delete;
    ~BCL_LockHold() { lock.Release(); }

private:
    BCL_Lock& lock;
};

class BCL_Condition : public BCL_Object {
public:
    BCL_Condition();
    BCL_Condition(const BCL_Condition&) = delete;
    BCL_Condition& operator=(const BCL_Condition&) = delete;
    ~BCL_Condition() override;

    // As BCL_Lock::Valid; a condition that is not valid never waits.
    bool Valid() const { return valid; }
    // Releases `lock`, which the caller holds, waits until woken and
    // acquires it again. A wait may also end unwoken: wait in a loop on the
    // state the lock guards, as WaitUntil does.
    void Wait(BCL_Lock& lock);
    // Waits under `lock` until `ready()`, which is called with it held.
    template <class Ready>
    void WaitUntil(BCL_Lock& lock, Ready ready)
    {
        while (!ready())
            Wait(lock);
    }
    // Wakes one waiting thread, or every one; nothing when none waits.
    void WakeOne();
    void WakeAll();

private:
    BCL_ConditionRoom room;
    bool valid = false;
};

// The processors this process can run on, at least 1: on Windows those of
// its affinity mask, on POSIX systems those online.
ULONG BCL_QueryProcessors();

#endif
