#include "bclcnr.h"

#include <new>

namespace {

constexpr const CHAR* SOURCE = "bclcnr";

// Origins of this unit's recordings: identifiers of each recording call in
// the library's error interface, kept as they were numbered; not positions
// in a file.
namespace CnrOrigin {
constexpr INT CONSTRUCT = 75;
constexpr INT WAIT_FOR_EMPTY = 104;
constexpr INT WAIT_FOR_DATA = 121;
} // namespace CnrOrigin

// The code that tells why a member semaphore is unusable, or BERR_NONE.
ULONG MemberFailure(const BCL_Sem* sem)
{
    if (!sem)
        return BERR_NO_MEMORY;
    if (!sem->QueryHandle())
        return sem->QueryError() != BERR_NONE ? sem->QueryError() : BERR_INVALID_HANDLE;
    return BERR_NONE;
}

} // namespace

BCL_CnrMT::BCL_CnrMT()
{
    emptyEvent = new (std::nothrow) BCL_Sem_Event(nullptr, 0, 0);
    dataEvent = new (std::nothrow) BCL_Sem_Event(nullptr, 0, 0);
    mutex = new (std::nothrow) BCL_Sem_Mutex(nullptr, 0);
    if (emptyEvent)
        emptyEvent->Set();

    // A container that lacks one of its semaphores stays usable as far as it
    // goes; its error word tells why, and a wait on a missing event fails.
    const BCL_Sem* const members[] = {emptyEvent, dataEvent, mutex};
    for (const BCL_Sem* member : members) {
        const ULONG code = MemberFailure(member);
        if (code != BERR_NONE) {
            SetError(code, "BCL_CnrMT::BCL_CnrMT()", SOURCE, CnrOrigin::CONSTRUCT, 1);
            break;
        }
    }
}

BCL_CnrMT::~BCL_CnrMT()
{
    delete mutex;
    delete dataEvent;
    delete emptyEvent;
}

INT BCL_CnrMT::WaitForEmpty(ULONG timeout)
{
    return WaitOn(emptyEvent, timeout, "BCL_CnrMT::WaitForEmpty(ULONG)", CnrOrigin::WAIT_FOR_EMPTY);
}

INT BCL_CnrMT::WaitForData(ULONG timeout)
{
    return WaitOn(dataEvent, timeout, "BCL_CnrMT::WaitForData(ULONG)", CnrOrigin::WAIT_FOR_DATA);
}

INT BCL_CnrMT::WaitOn(BCL_Sem_Event* event, ULONG timeout, const CHAR* signature, INT origin)
{
    if (event && event->Wait(timeout))
        return 1;
    // The event's reason is passed on unchanged.
    SetError(event ? event->QueryError() : BERR_NO_MEMORY, signature, SOURCE, origin, 1);
    return 0;
}
