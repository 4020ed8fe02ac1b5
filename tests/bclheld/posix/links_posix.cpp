#include <unistd.h>

#include "../heldtest.h"

bool MakeLinkForTest(const std::string& target, const std::string& link)
{
    return symlink(target.c_str(), link.c_str()) == 0;
}
