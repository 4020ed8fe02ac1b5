// The semaphores' system calls on the host build (bcl/private/bclsemos.h),
// on one table of events and mutexes per process, kept as a kernel keeps
// its objects: callers hold handles to them, never the objects. One lock
// guards the whole table and one condition variable is notified at every
// change that can end a wait, so a wait for several objects checks and
// takes all of them in one step, as a wait for all must.
//
// Handles are numbers that are never handed out twice: a closed handle is
// looked up and refused, never dereferenced, and never comes to mean a
// newer object. Names are shared within the process only. Mutexes are
// recursive for their owner; a thread that ends while owning one leaves it
// abandoned, and the next wait that obtains it is told so.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bclsem.h"
#include "bclsemos.h"

const CHAR SEMOS_SOURCE[] = "posix\\PXSEM";

namespace {

// The Windows system error codes of the failures given here.
constexpr ULONG ERROR_INVALID_HANDLE_CODE = 6; // also a name taken by the other kind
constexpr ULONG ERROR_INVALID_PARAMETER_CODE = 87;
constexpr ULONG ERROR_NOT_OWNER_CODE = 288;

enum class Kind { EVENT, MUTEX };

struct SemObject {
    explicit SemObject(Kind k) : kind(k) {}

    const Kind kind;
    std::string name;      // empty when unnamed
    ULONG handles = 0;     // open handles; the name goes with the last one
    bool set = false;      // events
    std::thread::id owner; // mutexes, while recursion > 0
    ULONG recursion = 0;
    bool abandoned = false; // its owner ended without releasing it
};

using SemRef = std::shared_ptr<SemObject>;

struct SemTable {
    std::mutex lock;
    std::condition_variable changed;
    std::unordered_map<std::uintptr_t, SemRef> handles;
    std::unordered_map<std::string, SemRef> names;
    std::uintptr_t lastHandle = 0;
};

// Never destroyed: a thread may still end, and abandon its mutexes, while
// the process runs its exit handlers.
SemTable& Table()
{
    static SemTable* const table = new SemTable;
    return *table;
}

std::uintptr_t KeyOf(BHANDLE handle)
{
    return reinterpret_cast<std::uintptr_t>(handle);
}

// The object behind a live handle, or null.
SemObject* Find(SemTable& table, BHANDLE handle)
{
    const auto found = table.handles.find(KeyOf(handle));
    return found != table.handles.end() ? found->second.get() : nullptr;
}

SemObject* Find(SemTable& table, BHANDLE handle, Kind kind)
{
    SemObject* object = Find(table, handle);
    return object && object->kind == kind ? object : nullptr;
}

// The mutexes the calling thread owns. When the thread ends, those it still
// owns are abandoned and every waiter looks again. Used under the table's lock.
class OwnedMutexes {
public:
    OwnedMutexes() = default;
    OwnedMutexes(const OwnedMutexes&) = delete;
    OwnedMutexes& operator=(const OwnedMutexes&) = delete;

    ~OwnedMutexes()
    {
        if (owned.empty())
            return;
        SemTable& table = Table();
        const std::lock_guard<std::mutex> guard(table.lock);
        for (const SemRef& mutex : owned) {
            mutex->recursion = 0;
            mutex->owner = std::thread::id();
            mutex->abandoned = true;
        }
        owned.clear();
        table.changed.notify_all();
    }

    // Room for `more` mutexes, so that a wait, once it may take them, cannot fail half-way.
    void Reserve(std::size_t more) { owned.reserve(owned.size() + more); }
    void Add(const SemRef& mutex) { owned.push_back(mutex); }
    void Remove(const SemObject* mutex)
    {
        const auto at = std::find_if(owned.begin(), owned.end(),
                                     [&](const SemRef& m) { return m.get() == mutex; });
        if (at != owned.end())
            owned.erase(at);
    }

private:
    std::vector<SemRef> owned;
};

OwnedMutexes& ThisThreadsMutexes()
{
    thread_local OwnedMutexes mutexes;
    return mutexes;
}

bool Obtainable(const SemObject& object, std::thread::id caller)
{
    if (object.kind == Kind::EVENT)
        return object.set;
    return object.recursion == 0 || object.owner == caller;
}

// Takes an obtainable object: an event stays set (manual reset), a mutex is
// the caller's once more. True when the mutex had been abandoned.
bool Take(const SemRef& object, std::thread::id caller)
{
    if (object->kind == Kind::EVENT)
        return false;
    if (object->recursion == 0) {
        ThisThreadsMutexes().Add(object); // room reserved by the wait
        object->owner = caller;
    }
    ++object->recursion;
    const bool wasAbandoned = object->abandoned;
    object->abandoned = false;
    return wasAbandoned;
}

// Waits under `guard` until `ready` holds; false when the time-out passed first.
template <class Ready>
bool WaitUntil(std::unique_lock<std::mutex>& guard, std::condition_variable& changed, ULONG timeout,
               Ready ready)
{
    if (timeout == BSEM_WAIT_FOREVER) {
        changed.wait(guard, ready);
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    return changed.wait_until(guard, deadline, ready);
}

SemWaitResult Failed(ULONG osError)
{
    return {SemWaitEnd::FAILED, 0, osError};
}

SemWaitResult Ended(bool abandoned, ULONG place)
{
    if (abandoned)
        return {SemWaitEnd::ABANDONED, place, SEMOS_OWNER_DIED};
    return {SemWaitEnd::OBTAINED, place, SEMOS_SUCCESS};
}

SemWaitResult WaitFor(const BHANDLE* handles, ULONG count, bool waitAll, ULONG timeout)
{
    if (count == 0 || count > MUXWAIT_PLACES)
        return Failed(ERROR_INVALID_PARAMETER_CODE);
    SemTable& table = Table();
    std::unique_lock<std::mutex> guard(table.lock);
    // Held for the whole wait: a handle closed meanwhile leaves its object alive.
    SemRef objects[MUXWAIT_PLACES];
    for (ULONG i = 0; i < count; ++i) {
        const auto found = table.handles.find(KeyOf(handles[i]));
        if (found == table.handles.end())
            return Failed(ERROR_INVALID_HANDLE_CODE);
        objects[i] = found->second;
    }
    const auto isMutex = [](const SemRef& object) { return object->kind == Kind::MUTEX; };
    const auto mutexes = static_cast<std::size_t>(std::count_if(objects, objects + count, isMutex));
    try {
        if (mutexes > 0)
            ThisThreadsMutexes().Reserve(mutexes);
    } catch (const std::bad_alloc&) {
        return Failed(SEMOS_NOT_ENOUGH_MEMORY);
    }

    const std::thread::id caller = std::this_thread::get_id();
    const auto obtainable = [&](const SemRef& object) { return Obtainable(*object, caller); };
    const SemRef* const begin = objects;
    const SemRef* const end = objects + count;
    const SemRef* first = end;
    const auto ready = [&] {
        if (waitAll)
            return std::all_of(begin, end, obtainable);
        first = std::find_if(begin, end, obtainable);
        return first != end;
    };
    if (!WaitUntil(guard, table.changed, timeout, ready))
        return {SemWaitEnd::TIMED_OUT, 0, SEMOS_SUCCESS};

    if (!waitAll)
        return Ended(Take(*first, caller), static_cast<ULONG>(first - begin));
    bool abandoned = false;
    ULONG abandonedPlace = 0;
    for (ULONG i = 0; i < count; ++i) {
        if (Take(objects[i], caller) && !abandoned) {
            abandoned = true;
            abandonedPlace = i;
        }
    }
    return Ended(abandoned, abandonedPlace);
}

ULONG OpenObject(Kind kind, const CHAR* name, BHANDLE* handle)
{
    // An empty name is no name, as on Windows.
    const bool named = name && *name;
    SemTable& table = Table();
    const std::lock_guard<std::mutex> guard(table.lock);
    try {
        SemRef object;
        if (named) {
            const auto found = table.names.find(name);
            if (found != table.names.end()) {
                if (found->second->kind != kind)
                    return ERROR_INVALID_HANDLE_CODE;
                object = found->second;
            }
        }
        const bool made = !object;
        if (made) {
            object = std::make_shared<SemObject>(kind);
            if (named)
                object->name = name;
        }
        const std::uintptr_t key = table.lastHandle + 1;
        const auto entry = table.handles.emplace(key, object).first;
        if (made && named) {
            try {
                table.names.emplace(object->name, object);
            } catch (const std::bad_alloc&) {
                table.handles.erase(entry);
                throw;
            }
        }
        table.lastHandle = key;
        ++object->handles;
        *handle = reinterpret_cast<BHANDLE>(key);
        return SEMOS_SUCCESS;
    } catch (const std::bad_alloc&) {
        return SEMOS_NOT_ENOUGH_MEMORY;
    }
}

} // namespace

ULONG BCL_CreateEvent(const CHAR* name, BHANDLE* handle)
{
    return OpenObject(Kind::EVENT, name, handle);
}

ULONG BCL_OpenMutex(const CHAR* name, BHANDLE* handle)
{
    return OpenObject(Kind::MUTEX, name, handle);
}

ULONG BCL_CloseSem(BHANDLE handle)
{
    SemTable& table = Table();
    const std::lock_guard<std::mutex> guard(table.lock);
    const auto found = table.handles.find(KeyOf(handle));
    if (found == table.handles.end())
        return ERROR_INVALID_HANDLE_CODE;
    // Waits in progress and an owner keep the object; the name goes now.
    const SemRef object = std::move(found->second);
    table.handles.erase(found);
    if (--object->handles == 0 && !object->name.empty())
        table.names.erase(object->name);
    return SEMOS_SUCCESS;
}

namespace {

// Runs `change` on the object of a live handle of `kind`, under the table's
// lock; a closed handle, or one of the other kind, is refused.
template <typename Change>
ULONG ChangeObject(BHANDLE handle, Kind kind, Change change)
{
    SemTable& table = Table();
    const std::lock_guard<std::mutex> guard(table.lock);
    SemObject* object = Find(table, handle, kind);
    return object ? change(table, *object) : ERROR_INVALID_HANDLE_CODE;
}

} // namespace

ULONG BCL_SetEvent(BHANDLE handle)
{
    return ChangeObject(handle, Kind::EVENT, [](SemTable& table, SemObject& event) {
        event.set = true;
        table.changed.notify_all();
        return SEMOS_SUCCESS;
    });
}

ULONG BCL_ResetEvent(BHANDLE handle)
{
    return ChangeObject(handle, Kind::EVENT, [](SemTable&, SemObject& event) {
        event.set = false;
        return SEMOS_SUCCESS;
    });
}

ULONG BCL_ReleaseMutex(BHANDLE handle)
{
    return ChangeObject(handle, Kind::MUTEX, [](SemTable& table, SemObject& mutex) {
        if (mutex.recursion == 0 || mutex.owner != std::this_thread::get_id())
            return ERROR_NOT_OWNER_CODE;
        if (--mutex.recursion == 0) {
            mutex.owner = std::thread::id();
            ThisThreadsMutexes().Remove(&mutex);
            table.changed.notify_all();
        }
        return SEMOS_SUCCESS;
    });
}

SemWaitResult BCL_WaitSem(BHANDLE handle, ULONG timeout)
{
    return WaitFor(&handle, 1, true, timeout);
}

SemWaitResult BCL_WaitSems(const BHANDLE* handles, ULONG count, INT waitAll, ULONG timeout)
{
    return WaitFor(handles, count, waitAll != 0, timeout);
}
