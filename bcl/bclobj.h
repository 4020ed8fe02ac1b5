// Root of the class library: an error word per object, the library error
// codes and the fixed mapping of operating-system error numbers onto them.
#ifndef BCLOBJ_H
#define BCLOBJ_H

#include <atomic>

#include "bcltypes.h"

// Top byte 0x81, 0x82 or 0x8F: a failure. 0x41 or 0x42: nothing was done
// (no element, a boundary, the state already held, the result would not fit).
constexpr ULONG BERR_NONE              = 0x00000000;
constexpr ULONG BERR_NO_MEMORY         = 0x81000001;
constexpr ULONG BERR_TIMEOUT           = 0x81000002;
constexpr ULONG BERR_NOT_FOUND         = 0x81000003;
constexpr ULONG BERR_EXISTS            = 0x81000004;
constexpr ULONG BERR_INVALID_PARAM     = 0x81000005;
constexpr ULONG BERR_INVALID_NAME      = 0x81000006;
constexpr ULONG BERR_TOO_MANY_OPEN     = 0x81000007;
constexpr ULONG BERR_INVALID_HANDLE    = 0x81000008;
constexpr ULONG BERR_TOO_MANY_REQUESTS = 0x8100000A;
constexpr ULONG BERR_OWNER_DIED        = 0x8100000B;
constexpr ULONG BERR_NOT_OWNER         = 0x8100000C;
constexpr ULONG BERR_EMPTY_MUXWAIT     = 0x8100000D;
constexpr ULONG BERR_ALREADY_OWNED     = 0x41000013;
constexpr ULONG BERR_TOO_MANY_SEMS     = 0x81000014;
constexpr ULONG BERR_PROC_NOT_FOUND    = 0x81000015;
constexpr ULONG BERR_BUFFER_TOO_SMALL  = 0x4100001F;
constexpr ULONG BERR_NO_MORE_FILES     = 0x81000020;
constexpr ULONG BERR_CNR_EMPTY         = 0x42000000;
constexpr ULONG BERR_CNR_END           = 0x42000005;
constexpr ULONG BERR_CNR_NOT_FOUND     = 0x82000008;
constexpr ULONG BERR_SYSTEM            = 0x8F000001;

// One pair of OSErrorMap: a Windows system error code and its library code.
struct BCL_OSErrorPair {
    ULONG osError;
    ULONG code;
};

// Searched in order; ended by a pair whose key has all bits set.
extern const BCL_OSErrorPair OSErrorMap[];

class BCL_Object {
public:
    BCL_Object() = default;
    BCL_Object(const BCL_Object& other) : error(other.QueryError()) {}
    BCL_Object& operator=(const BCL_Object& other)
    {
        error.store(other.QueryError(), std::memory_order_relaxed);
        return *this;
    }
    virtual ~BCL_Object();

    // Records an outcome and returns the stored code. With `direct` non-zero
    // `code` is a library code; otherwise it is a Windows system error code
    // and its mapping is stored. The origin (signature, source, line) names
    // the recording call; it is part of the interface and is not kept.
    ULONG SetError(ULONG code, const CHAR* signature, const CHAR* source,
                   INT line, INT direct);
    ULONG QueryError() const { return error.load(std::memory_order_relaxed); }
    ULONG MapOSError(ULONG osError) const;

private:
    // Threads that share one object (a semaphore wrapper waited on by one
    // thread and set by another) may each record into it: the word then
    // holds whichever code came last, never a torn or undefined value.
    std::atomic<ULONG> error{BERR_NONE};
    static_assert(sizeof(std::atomic<ULONG>) == sizeof(ULONG) && std::atomic<ULONG>::is_always_lock_free);
};

#endif
