#include <windows.h>

#include <io.h>

#include "bclos.h"

ULONG BCL_QueryOSError()
{
    return GetLastError();
}

INT BCL_IsTerminal(std::FILE* stream)
{
    return _isatty(_fileno(stream)) != 0;
}
