// Windows: the shell passes patterns as typed, so the program expands them.
#include "args.h"

bool SystemFileArguments(const Args& arguments, Args& expanded, ArgumentFault& fault)
{
    return ExpandWildcards(arguments, expanded, fault);
}
