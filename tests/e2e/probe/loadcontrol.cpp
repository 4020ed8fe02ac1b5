// The control of the planted DLL scenarios: loads each DLL its command line
// names, by name, in the system's usual search order (the program's own
// folder first), as a program that takes no care does. Its exit code is the
// number of names that could not be loaded.
#include <windows.h>

int main(int argc, char** argv)
{
    int failed = 0;
    for (int i = 1; i < argc; ++i)
        if (!LoadLibraryA(argv[i]))
            ++failed;
    return failed;
}
