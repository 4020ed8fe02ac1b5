// The exceptions the C++ library's own code raises (a vector grown past its
// limit, a bad index, a failed system call of a thread or a lock), defined
// here for the statically linked updater. The library's own definitions
// carry their text in the runtime's reference-counted strings, and linking
// them brings those strings and the exception classes built on them (about
// 50 KB) into a program that never catches any of them.
//
// Running out of room for a container is the updater's bad_alloc, which its
// code handles as memory that cannot be had; every other one is a fault of
// the program, raised as an exception that keeps the library's text for the
// report of an uncaught exception (terminate.cpp).
#include <cstdarg>
#include <exception>
#include <new>
#include <typeinfo>

namespace {

class LibraryFault : public std::exception {
public:
    explicit LibraryFault(const char* text) : text(text ? text : "C++ library fault") {}
    const char* what() const noexcept override { return text; }

private:
    const char* text;
};

} // namespace

namespace std {

void __throw_bad_exception() { throw std::bad_exception(); }
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_bad_cast() { throw std::bad_cast(); }
void __throw_bad_typeid() { throw std::bad_typeid(); }
void __throw_length_error(const char*) { throw std::bad_alloc(); }
void __throw_logic_error(const char* text) { throw LibraryFault(text); }
void __throw_domain_error(const char* text) { throw LibraryFault(text); }
void __throw_invalid_argument(const char* text) { throw LibraryFault(text); }
void __throw_out_of_range(const char* text) { throw LibraryFault(text); }
void __throw_out_of_range_fmt(const char* format, ...) { throw LibraryFault(format); }
void __throw_runtime_error(const char* text) { throw LibraryFault(text); }
void __throw_range_error(const char* text) { throw LibraryFault(text); }
void __throw_overflow_error(const char* text) { throw LibraryFault(text); }
void __throw_underflow_error(const char* text) { throw LibraryFault(text); }
void __throw_system_error(int) { throw LibraryFault("a system call of the C++ library failed"); }
void __throw_bad_function_call() { throw LibraryFault("bad function call"); }

} // namespace std
