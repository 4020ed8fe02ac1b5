// Helpers of the held-folder tests.
#ifndef BCLHELD_HELDTEST_H
#define BCLHELD_HELDTEST_H

#include <string>

// Makes `link` a symbolic link to `target` (both paths of this system), as
// another user of the machine could: on POSIX with symlink(2), under Wine
// with the host's ln (Wine's own calls make no link). False when it could
// not be made.
bool MakeLinkForTest(const std::string& target, const std::string& link);

#endif
