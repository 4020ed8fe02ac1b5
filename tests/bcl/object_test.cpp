/*
 * Checks the error word that BCL_Object keeps and the table that turns system error numbers into
 * library codes. A fresh object, the table lookup and SetError are tried in turn, each on an
 * object of its own.
 */
#include <gtest/gtest.h>

#include "bclobj.h"

namespace {

TEST(Object, StartsWithNoError)
{
    BCL_Object object;
    EXPECT_EQ(object.QueryError(), BERR_NONE);
}

TEST(Object, MapOSErrorFollowsTheTable)
{
    const struct {
        ULONG os;
        ULONG code;
    } cases[] = {
        {0, BERR_NONE},          {8, BERR_NO_MEMORY},        {121, BERR_TIMEOUT},
        {2, BERR_NOT_FOUND},     {80, BERR_EXISTS},          {87, BERR_INVALID_PARAM},
        {123, BERR_INVALID_NAME}, {6, BERR_INVALID_HANDLE},  {4, BERR_TOO_MANY_OPEN},
        {103, BERR_TOO_MANY_REQUESTS}, {105, BERR_OWNER_DIED}, {288, BERR_NOT_OWNER},
        {101, BERR_ALREADY_OWNED}, {100, BERR_TOO_MANY_SEMS}, {127, BERR_PROC_NOT_FOUND},
        {18, BERR_NO_MORE_FILES},
        // unlisted numbers, the end key included
        {5, BERR_SYSTEM}, {32, BERR_SYSTEM}, {0xFFFFFFFF, BERR_SYSTEM},
    };
    BCL_Object object;
    for (const auto& c : cases)
        EXPECT_EQ(object.MapOSError(c.os), c.code) << "system error " << c.os;
    // MapOSError is a pure lookup: after the whole table has been walked the error word still
    // holds its starting value.
    EXPECT_EQ(object.QueryError(), BERR_NONE) << "mapping leaves the object alone";
}

TEST(Object, SetErrorStoresDirectOrMappedCodes)
{
    BCL_Object object;
    // The last argument chooses how the number is taken. With 0 it goes through the table, so 2
    // becomes BERR_NOT_FOUND; with 1 it is stored as it stands, so 2 stays 2.
    EXPECT_EQ(object.SetError(2, "f()", "src", 1, 0), BERR_NOT_FOUND);
    EXPECT_EQ(object.QueryError(), BERR_NOT_FOUND);
    EXPECT_EQ(object.SetError(2, "f()", "src", 1, 1), 2u);
    EXPECT_EQ(object.QueryError(), 2u);
    EXPECT_EQ(object.SetError(0, "f()", "src", 1, 0), BERR_NONE);
}

} // namespace
