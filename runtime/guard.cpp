// The guards of static locals (the one-time initialisation of a local
// `static` with a value computed at run time, as crc32.cpp's tables) for an
// updater built without exceptions. The C++ library's own raise an
// exception when an initialisation is re-entered, and linking them brings
// in the whole exception machinery. Here one lock, which its holder may
// take again (an initialisation may start another), orders every first
// initialisation of the program; once done, a guard is only read.
#include <windows.h>

#include <cstdint>

namespace {

SRWLOCK guardLock = SRWLOCK_INIT;
DWORD holder = 0; // the thread that holds guardLock, 0 for none
unsigned depth = 0;

void Take()
{
    const DWORD self = GetCurrentThreadId();
    if (holder == self) {
        ++depth;
        return;
    }
    AcquireSRWLockExclusive(&guardLock);
    holder = self;
    depth = 1;
}

void Give()
{
    if (--depth == 0) {
        holder = 0;
        ReleaseSRWLockExclusive(&guardLock);
    }
}

// The guard's first byte: 1 once its static is initialised.
bool Done(const std::uint64_t* guard)
{
    return __atomic_load_n(reinterpret_cast<const unsigned char*>(guard), __ATOMIC_ACQUIRE) != 0;
}

} // namespace

extern "C" int __cxa_guard_acquire(std::uint64_t* guard)
{
    if (Done(guard))
        return 0;
    Take();
    if (Done(guard)) {
        Give();
        return 0;
    }
    return 1; // the caller initialises, holding the lock
}

extern "C" void __cxa_guard_release(std::uint64_t* guard)
{
    __atomic_store_n(reinterpret_cast<unsigned char*>(guard), 1, __ATOMIC_RELEASE);
    Give();
}

extern "C" void __cxa_guard_abort(std::uint64_t*)
{
    Give();
}
