// POSIX: the shell has expanded the patterns; what is left are names.
#include "args.h"

bool SystemFileArguments(const Args& arguments, Args& expanded, ArgumentFault&)
{
    expanded = arguments;
    return true;
}
