// The exceptions the C++ library's own code raises (a vector grown past its
// limit, a bad index, a failed system call of a thread or a lock), defined
// here for the statically linked updater. The library's own definitions
// carry their text in the runtime's reference-counted strings, and linking
// them brings those strings and the exception classes built on them (about
// 50 KB) into a program that never catches any of them.
//
// Running out of room for a container is the updater's bad_alloc; every
// other one is a fault of the program, raised as an exception that keeps
// the library's text for the report of an uncaught exception
// (terminate.cpp). An updater built without exceptions reports the text
// and ends at once (memory.cpp says what then becomes of an update).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

namespace {

#if __cpp_exceptions
class LibraryFault : public std::exception {
public:
    explicit LibraryFault(const char* text) : text(text ? text : "C++ library fault") {}
    const char* what() const noexcept override { return text; }

private:
    const char* text;
};

[[noreturn]] void Raise(const char* text)
{
    throw LibraryFault(text);
}

[[noreturn]] void RaiseNoMemory()
{
    throw std::bad_alloc();
}
#else
[[noreturn]] void Raise(const char* text)
{
    std::fputs("the updater ends: ", stderr);
    std::fputs(text ? text : "C++ library fault", stderr);
    std::fputs("\n", stderr);
    std::abort();
}

[[noreturn]] void RaiseNoMemory()
{
    Raise("not enough memory");
}
#endif

} // namespace

namespace std {

void __throw_bad_exception() { Raise("bad exception"); }
void __throw_bad_alloc() { RaiseNoMemory(); }
void __throw_bad_array_new_length() { RaiseNoMemory(); }
void __throw_bad_cast() { Raise("bad cast"); }
void __throw_bad_typeid() { Raise("bad typeid"); }
void __throw_length_error(const char*) { RaiseNoMemory(); }
void __throw_logic_error(const char* text) { Raise(text); }
void __throw_domain_error(const char* text) { Raise(text); }
void __throw_invalid_argument(const char* text) { Raise(text); }
void __throw_out_of_range(const char* text) { Raise(text); }
void __throw_out_of_range_fmt(const char* format, ...) { Raise(format); }
void __throw_runtime_error(const char* text) { Raise(text); }
void __throw_range_error(const char* text) { Raise(text); }
void __throw_overflow_error(const char* text) { Raise(text); }
void __throw_underflow_error(const char* text) { Raise(text); }
void __throw_system_error(int) { Raise("a system call of the C++ library failed"); }
void __throw_bad_function_call() { Raise("bad function call"); }

} // namespace std
