#include <climits>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include "bcllowio.h"

INT BCL_LowOpenRead(const CHAR* name)
{
    // The permission argument only matters when a file is created.
    return _sopen(name, _O_RDONLY | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE);
}

INT BCL_LowRead(INT handle, void* buffer, ULONG count)
{
    if (count > INT_MAX)
        count = INT_MAX;
    return _read(handle, buffer, static_cast<unsigned>(count));
}

INT BCL_LowClose(INT handle)
{
    return _close(handle);
}
