// The allocation functions of an updater built without exceptions. The C++
// library's own raise std::bad_alloc, and linking them brings in the whole
// exception machinery: tables, unwinder and runtime, a third of the
// updater. Here memory that cannot be had ends the program at once (with
// the library's report, throw.cpp); an update under way then leaves its
// journal, and the next run of the updater puts the folder back or
// finishes. The nothrow forms give null, as the code that asks for them
// expects.
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

void* Allocate(std::size_t size)
{
    return std::malloc(size ? size : 1);
}

[[noreturn]] void OutOfMemory()
{
    std::fputs("the updater ends: not enough memory\n", stderr);
    std::abort();
}

void* AllocateOrEnd(std::size_t size)
{
    void* block = Allocate(size);
    if (!block)
        OutOfMemory();
    return block;
}

} // namespace

void* operator new(std::size_t size)
{
    return AllocateOrEnd(size);
}

void* operator new[](std::size_t size)
{
    return AllocateOrEnd(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
