/*
 * Reduces each outcome to a single library code kept in the object: a system number goes through a
 * first-match table search, while a library code is stored unchanged.
 */
#include "bclobj.h"

const BCL_OSErrorPair OSErrorMap[] = {
    {0, BERR_NONE},
    {8, BERR_NO_MEMORY},
    {121, BERR_TIMEOUT},
    {2, BERR_NOT_FOUND},
    {80, BERR_EXISTS},
    {87, BERR_INVALID_PARAM},
    {123, BERR_INVALID_NAME},
    {6, BERR_INVALID_HANDLE},
    {4, BERR_TOO_MANY_OPEN},
    {103, BERR_TOO_MANY_REQUESTS},
    {105, BERR_OWNER_DIED},
    {288, BERR_NOT_OWNER},
    {101, BERR_ALREADY_OWNED},
    {100, BERR_TOO_MANY_SEMS},
    {127, BERR_PROC_NOT_FOUND},
    {18, BERR_NO_MORE_FILES},
    {0xFFFFFFFF, BERR_SYSTEM},
};

BCL_Object::~BCL_Object() = default;

ULONG BCL_Object::SetError(ULONG code, const CHAR* /*signature*/,
                           const CHAR* /*source*/, INT /*line*/, INT direct)
{
    const ULONG stored = direct ? code : MapOSError(code);
    error.store(stored, std::memory_order_relaxed);
    return stored;
}

ULONG BCL_Object::MapOSError(ULONG osError) const
{
    constexpr ULONG end = 0xFFFFFFFF;
    // The end pair itself is never compared.
    for (const BCL_OSErrorPair* p = OSErrorMap; p->osError != end; ++p) {
        if (p->osError == osError)
            return p->code;
    }
    // A number with no pair, such as 5, ends here, and so does 0xFFFFFFFF, the key that stops the
    // loop before it can match.
    return BERR_SYSTEM;
}
