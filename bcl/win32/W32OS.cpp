// rand_s, which draws on the system's cryptographic random source.
#define _CRT_RAND_S
#include <stdlib.h>

#include <windows.h>

#include <cstring>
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

// Each rand_s call gives four bytes, and the last is cut to what remains: 10 bytes take 4, 4 and
// 2. On failure the buffer may already be partly filled.
INT BCL_RandomBytes(void* buffer, std::size_t count)
{
    auto* at = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        unsigned int value = 0;
        if (rand_s(&value) != 0)
            return 0;
        const std::size_t n = count < sizeof value ? count : sizeof value;
        std::memcpy(at, &value, n);
        at += n;
        count -= n;
    }
    return 1;
}
