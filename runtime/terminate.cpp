// The updater's report of a C++ exception that nothing catches: the lines
// of the C++ runtime's own default report, with the exception's type named
// as the compiler encodes it. Defining the runtime's default handler here
// keeps the runtime's name decoder (about 48 KB) out of the statically
// linked updater, a windowed program whose error output is rarely seen.
// The lines are put together with fputs: printf would link its whole
// engine (about 27 KB) for two texts.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include <cxxabi.h>

void __gnu_cxx::__verbose_terminate_handler()
{
    static bool terminating = false;
    if (terminating) {
        std::fputs("terminate called recursively\n", stderr);
        std::abort();
    }
    terminating = true;

#if __cpp_exceptions
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) {
        std::fputs("terminate called without an active exception\n", stderr);
        std::abort();
    }
    // A name starting with '*' marks a type local to its unit.
    const char* name = type->name();
    std::fputs("terminate called after throwing an instance of '", stderr);
    std::fputs(name[0] == '*' ? name + 1 : name, stderr);
    std::fputs("'\n", stderr);
    try {
        throw;
    } catch (const std::exception& e) {
        std::fputs("  what():  ", stderr);
        std::fputs(e.what(), stderr);
        std::fputs("\n", stderr);
    } catch (...) {
    }
#else
    // Built without exceptions: nothing was thrown that could be named.
    std::fputs("terminate called\n", stderr);
#endif
    std::abort();
}
