// The definition of MakeLinkForTest on POSIX (testlinks.h): included by one
// unit of each test program that uses it.
#ifndef TEST_TESTLINKS_POSIX_H
#define TEST_TESTLINKS_POSIX_H

#include <unistd.h>

#include "testlinks.h"

bool MakeLinkForTest(const std::string& target, const std::string& link)
{
    return symlink(target.c_str(), link.c_str()) == 0;
}

#endif
