// Windows: the shell passes patterns as typed, so the program expands them.
#include "args.h"

bool SystemFileArguments(const Args& arguments, Args& expanded, std::string& unmatched)
{
    return ExpandWildcards(arguments, expanded, unmatched);
}
