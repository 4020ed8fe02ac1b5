/*
 * Returns the calling thread's last Windows error number, which a later call may replace.
 */
#include <windows.h>

#include "bclos.h"

ULONG BCL_QueryOSError()
{
    return GetLastError();
}
