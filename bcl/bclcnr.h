// BCL_CnrMT: base of containers shared between threads. It owns an event
// that is set while the container is empty, one that is set while it holds
// data, and a mutex; a derived container sets and resets the two events under
// the mutex as it adds and removes data. A new container counts as empty.
#ifndef BCLCNR_H
#define BCLCNR_H

#include "bclsem.h"

class BCL_CnrMT : public BCL_Object {
public:
    BCL_CnrMT();
    BCL_CnrMT(const BCL_CnrMT&) = delete;
    BCL_CnrMT& operator=(const BCL_CnrMT&) = delete;
    virtual ~BCL_CnrMT();

    // Flags; on failure the event's own code is recorded here unchanged.
    virtual INT WaitForEmpty(ULONG timeout);
    virtual INT WaitForData(ULONG timeout);

protected:
    // Each is null when it could not be allocated.
    BCL_Sem_Event* emptyEvent = nullptr;
    BCL_Sem_Event* dataEvent = nullptr;
    BCL_Sem_Mutex* mutex = nullptr;

private:
    friend class BCL_Sem_MuxWait; // waits on either event

    INT WaitOn(BCL_Sem_Event* event, ULONG timeout, const CHAR* signature, INT origin);
};

#endif
