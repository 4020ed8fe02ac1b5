// Semaphores of the class library: an event, a mutex with a scoped lock, and
// a multiple-wait semaphore that waits on up to 64 others at once. Each object
// opens its system object in its constructor and closes it in its destructor;
// objects built with the same name share one system object, also between
// processes. On POSIX systems names are shared within the process only,
// which is all the host build needs. The wrappers add no locking of their
// own: one wrapper object's error word and wait table are plain fields.
//
// Results are either a flag (1 success, 0 failure), a code (0 = BERR_NONE is
// success) or a system result (non-zero success); each operation says which.
#ifndef BCLSEM_H
#define BCLSEM_H

#include <cstdint>

#include "bclobj.h"

// Time-outs are milliseconds; this one waits without limit.
constexpr ULONG BSEM_WAIT_FOREVER = 0xFFFFFFFF;

constexpr ULONG SEMF_SHARED    = 0x1;       // a name or the shared marker was given
constexpr ULONG SEMF_AUTORESET = 0x100;     // events: reset after a successful wait
constexpr ULONG SEMF_WAITANY   = 0x1000010; // multiple-wait: any instead of all

// The shared marker as a name: an unnamed semaphore flagged SEMF_SHARED.
inline const CHAR* const BSEM_SHARED = reinterpret_cast<const CHAR*>(~std::uintptr_t{0});

class BCL_CnrMT;

class BCL_Sem : public BCL_Object {
public:
    explicit BCL_Sem(const CHAR* name);
    BCL_Sem(const BCL_Sem&) = delete;
    BCL_Sem& operator=(const BCL_Sem&) = delete;
    virtual ~BCL_Sem();

    virtual void MakeOSName();
    virtual ULONG Open() = 0;
    virtual ULONG Close() = 0;

    BHANDLE QueryHandle() const { return handle; }

protected:
    // A name was given but its copy could not be made: opening it unnamed
    // would silently give a private object, so Open refuses instead.
    bool NameLost() const { return nameLost; }

    BHANDLE handle = nullptr;
    CHAR* name = nullptr;
    CHAR* osName = nullptr;
    ULONG flags = 0;

private:
    bool nameLost = false;
};

class BCL_Sem_Event : public BCL_Sem {
public:
    explicit BCL_Sem_Event(const CHAR* name = nullptr, INT post = 0, INT autoReset = 0);
    ~BCL_Sem_Event() override;

    ULONG Open() override;                 // code
    ULONG Close() override;                // code
    virtual ULONG _Wait(ULONG timeout);    // code; records only failures
    virtual INT Query(ULONG* count);       // flag: 1 when set
    virtual INT Reset(ULONG* count);       // system result
    virtual INT Set();                     // system result
    virtual INT Wait(ULONG timeout);       // flag (Reset's result after an auto-reset)
};

class BCL_Sem_Mutex : public BCL_Sem {
public:
    explicit BCL_Sem_Mutex(const CHAR* name = nullptr, INT acquire = 0);
    ~BCL_Sem_Mutex() override;

    ULONG Open() override;                 // code
    ULONG Close() override;                // code
    virtual INT Query(ULONG* count);       // flag: 1 when another thread owns it
    virtual INT Request(ULONG timeout);    // flag: 1 when owned
    virtual INT Release();                 // system result
};

// Holds its mutex for exactly its own lifetime.
class BCL_Sem_MutexLock : public BCL_Sem_Mutex {
public:
    explicit BCL_Sem_MutexLock(const CHAR* name = nullptr);
    ~BCL_Sem_MutexLock() override;
};

// An object of another library class that carries a semaphore member; a
// multiple-wait adds or removes that member's handle.
class BCL_SemCarrier {
public:
    virtual BCL_Sem* QuerySem() = 0;

protected:
    ~BCL_SemCarrier() = default;
};

// The most handles one system wait accepts.
constexpr ULONG MUXWAIT_PLACES = 64;

// Places 0 to count - 1 are in use, in the order they were added; a null
// handle marks a free place.
struct MuxWaitTable {
    BHANDLE handles[MUXWAIT_PLACES];
    ULONG users[MUXWAIT_PLACES];
    ULONG count;
};

// Its handle field holds its MuxWaitTable. The places must be changed by one
// thread at a time.
class BCL_Sem_MuxWait : public BCL_Sem {
public:
    explicit BCL_Sem_MuxWait(const CHAR* name = nullptr, INT waitAny = 0);
    ~BCL_Sem_MuxWait() override;

    ULONG Open() override;                                   // code
    ULONG Close() override;                                  // code, not recorded
    virtual INT AddSem(BHANDLE h, ULONG user);               // flag
    virtual ULONG DelSem(BHANDLE h);                         // code, not recorded
    virtual INT Add(BCL_Sem* sem, ULONG user);               // flag
    virtual INT Add(BCL_SemCarrier* carrier, ULONG user);    // flag
    virtual INT Add(BCL_CnrMT* cnr, ULONG which, ULONG user); // flag; which 0 empty, 1 data
    virtual ULONG Del(BCL_Sem* sem);                         // code
    virtual ULONG Del(BCL_SemCarrier* carrier);              // code
    virtual ULONG Del(BCL_CnrMT* cnr, ULONG which);          // code
    virtual ULONG DelUser(ULONG user);                       // code, not recorded
    virtual INT Poll();                                      // flag
    virtual INT Wait(ULONG timeout, ULONG* user);            // flag; user of the waking place

protected:
    MuxWaitTable* Table() const { return static_cast<MuxWaitTable*>(handle); }

private:
    // Removes the place at index i and closes the gap.
    void RemovePlace(ULONG i);
};

#endif
