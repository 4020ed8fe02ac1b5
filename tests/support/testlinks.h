// Links another user of the machine could make, for the tests. Each
// system's definition is in testlinks_posix.h or testlinks_win32.h, which
// one unit in a test folder's posix/ or win32/ includes.
#ifndef TEST_TESTLINKS_H
#define TEST_TESTLINKS_H

#include <string>

// Makes `link` a symbolic link to `target` (both paths of this system), as
// another user of the machine could: on POSIX with symlink(2), under Wine
// with the host's ln (Wine's own calls make no link). False when it could
// not be made.
bool MakeLinkForTest(const std::string& target, const std::string& link);

#endif
