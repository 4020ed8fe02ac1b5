// What the semaphore tests share: the bounds of their waits, names of their
// own, and other threads. Two threads never use one wrapper object at once
// (its error word is a plain field): a second thread opens its own wrapper
// of a named semaphore.
#ifndef SEMTEST_H
#define SEMTEST_H

#include <chrono>
#include <future>
#include <random>
#include <string>

#include "bcltypes.h"

namespace semtest {

using namespace std::chrono_literals;

// A wake-up that takes longer than this is a failure, not a hang.
constexpr ULONG WAKE_BOUND_MS = 5000;
// A wait meant to time out.
constexpr ULONG SHORT_MS = 30;
constexpr ULONG UNTOUCHED = 0xDEADBEEF;

// Windows names are seen by every process of the Wine prefix: a part drawn
// once per run keeps a run's names its own.
inline std::string UniqueName(const char* leaf)
{
    static const std::string run = std::to_string(std::random_device{}());
    return "qn-bclsem-" + run + "-" + leaf;
}

// True while the thread behind `f` has not finished after a short look.
template <class T>
bool StillBlocked(std::future<T>& f)
{
    return f.wait_for(30ms) == std::future_status::timeout;
}

// True when the thread behind `f` finishes within the bound of a wake-up.
template <class T>
bool Finishes(std::future<T>& f)
{
    return f.wait_for(2 * WAKE_BOUND_MS * 1ms) == std::future_status::ready;
}

// Runs `fn` on a thread of its own and gives back its result.
template <class F>
auto OnOtherThread(F fn)
{
    return std::async(std::launch::async, fn).get();
}

} // namespace semtest

#endif
