// Events and the multi-thread container's events, under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <future>
#include <string>

#include "bclcnr.h"
#include "bclsem.h"

namespace {

using namespace std::chrono_literals;

// A wake-up that takes longer than this is a failure, not a hang.
constexpr ULONG WAKE_BOUND_MS = 5000;

// System names live in the Wine prefix the test programs share.
std::string UniqueName(const char* leaf)
{
    // The process id keeps programs running at the same time apart, and the leaf keeps the tests
    // of one program apart.
    return "qn-bclsem-" + std::to_string(GetCurrentProcessId()) + "-" + leaf;
}

// True while the thread behind `f` has not finished after a short look.
template <class T>
bool StillBlocked(std::future<T>& f)
{
    // A thread that has not started yet also counts as blocked, so True means only that no result
    // has arrived within 30 ms.
    return f.wait_for(30ms) == std::future_status::timeout;
}

TEST(Event, StartsNotSetAndTimesOut)
{
    BCL_Sem_Event event;
    ASSERT_NE(event.QueryHandle(), nullptr);
    ASSERT_EQ(event.QueryError(), BERR_NONE);

    EXPECT_EQ(event.Wait(0), 0);
    EXPECT_EQ(event.QueryError(), BERR_TIMEOUT);
    // _Wait hands back the error code itself, whereas Wait returns 0 and leaves the code to
    // QueryError.
    EXPECT_EQ(event._Wait(20), BERR_TIMEOUT);

    // Starts at a value other than the expected 1, so that a Query which writes nothing is
    // noticed.
    ULONG count = 7;
    EXPECT_EQ(event.Query(&count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(event.QueryError(), BERR_TIMEOUT);
}

TEST(Event, TimedWaitLastsAboutItsTimeOut)
{
    BCL_Sem_Event event;
    // A steady clock is used because a change of the system time during the wait would distort the
    // measurement. The wait asks for 40 ms and at least 25 are demanded; an upper bound would fail
    // on a busy machine.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event.Wait(40), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(event.QueryError(), BERR_TIMEOUT);
    // Lower bound only, with room for a coarse system clock.
    EXPECT_GE(waited, 25ms);
}

TEST(Event, ManualResetStaysSetUntilReset)
{
    // The second argument 1 makes the event manual-reset and the third, 0, creates it already set.
    BCL_Sem_Event event(nullptr, 1, 0); // posted
    ULONG count = 0;
    EXPECT_EQ(event.Query(&count), 1);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(event.QueryError(), BERR_NONE);

    EXPECT_EQ(event.Wait(0), 1);
    EXPECT_EQ(event.Wait(0), 1) << "a wait must not consume a manual-reset event";

    EXPECT_NE(event.Reset(nullptr), 0);
    EXPECT_EQ(event.Wait(0), 0);
    // The time-out recorded here also prepares the last check: the following Set has a code to
    // clear.
    EXPECT_EQ(event.QueryError(), BERR_TIMEOUT);

    EXPECT_NE(event.Set(), 0);
    EXPECT_EQ(event.QueryError(), BERR_NONE) << "a success clears the error word";
}

TEST(Event, AutoResetWaitLeavesItReset)
{
    BCL_Sem_Event event(nullptr, 0, 1);
    ASSERT_NE(event.Set(), 0);
    // This wait takes the one signal there is, so both the Query and the second wait find the
    // event not set.
    EXPECT_NE(event.Wait(0), 0);
    EXPECT_EQ(event.Query(nullptr), 0);
    EXPECT_EQ(event.Wait(0), 0);
    EXPECT_EQ(event.QueryError(), BERR_TIMEOUT);
}

TEST(Event, SetWakesAWaitingThread)
{
    BCL_Sem_Event event;
    // The wait has its own limit of 5 seconds. It matters even when an assertion ends the test
    // early, because the future's destructor blocks until the waiter has finished.
    auto waiter = std::async(std::launch::async, [&] { return event.Wait(WAKE_BOUND_MS); });
    ASSERT_TRUE(StillBlocked(waiter)) << "the waiter returned before the event was set";
    ASSERT_NE(event.Set(), 0);
    // Allows twice the waiter's own limit, so that a lost wake-up shows as a result of 0 below and
    // not as a thread still running.
    ASSERT_EQ(waiter.wait_for(2 * WAKE_BOUND_MS * 1ms), std::future_status::ready);
    EXPECT_EQ(waiter.get(), 1);
}

TEST(Event, OneNameIsOneSystemEvent)
{
    const std::string name = UniqueName("event");
    BCL_Sem_Event first(name.c_str());
    // The event exists already, so this constructor opens it, and its request for a posted state
    // sets it for the first wrapper too.
    BCL_Sem_Event second(name.c_str(), 1, 0); // posting the existing event
    ASSERT_EQ(second.QueryError(), BERR_NONE);
    // The wrappers have a handle each, so the state seen through the first one is shared by the
    // event and not by the handle.
    EXPECT_NE(first.QueryHandle(), second.QueryHandle());
    EXPECT_EQ(first.Query(nullptr), 1);

    // The shared marker gives unnamed events: each is its own.
    BCL_Sem_Event markedA(BSEM_SHARED, 1, 0);
    // Built without posting. If the marker acted as a name, this would be the event set by
    // markedA, and both queries would give 1.
    BCL_Sem_Event markedB(BSEM_SHARED);
    EXPECT_EQ(markedA.Query(nullptr), 1);
    EXPECT_EQ(markedB.Query(nullptr), 0);
}

TEST(Event, NameOfAnotherKindFailsMapped)
{
    const std::string name = UniqueName("kind");
    // Keeps the name occupied by a mutex while the event tries to open it.
    BCL_Sem_Mutex mutex(name.c_str());
    ASSERT_NE(mutex.QueryHandle(), nullptr);
    BCL_Sem_Event event(name.c_str());
    EXPECT_EQ(event.QueryHandle(), nullptr);
    EXPECT_EQ(event.QueryError(), BERR_INVALID_HANDLE); // system error 6
    EXPECT_EQ(event.Wait(0), 0);
    EXPECT_EQ(event.QueryError(), BERR_INVALID_HANDLE);
}

TEST(Event, CloseReleasesOnce)
{
    BCL_Sem_Event event(nullptr, 0, 0);
    EXPECT_EQ(event.Close(), BERR_NONE);
    EXPECT_EQ(event.QueryHandle(), nullptr);
    // The code of a repeated Close is found in its return value alone, while the Set below records
    // its failure in the error word.
    EXPECT_EQ(event.Close(), BERR_INVALID_HANDLE);
    EXPECT_EQ(event.QueryError(), BERR_NONE) << "a repeated Close records nothing";
    EXPECT_EQ(event.Set(), 0);
    EXPECT_EQ(event.QueryError(), BERR_INVALID_HANDLE);

    EXPECT_EQ(event.Open(), BERR_NONE) << "a closed event can be opened again";
    EXPECT_NE(event.Set(), 0);
}

// A container that, like a real one, signals its events as data comes and goes.
class SignallingContainer : public BCL_CnrMT {
public:
    // The old state is withdrawn before the new one is announced, so a thread woken by the data
    // event does not find the empty event still set.
    void Fill()
    {
        emptyEvent->Reset(nullptr);
        dataEvent->Set();
    }
    void Drain()
    {
        // Mirrors Fill: data is taken back first, so a thread woken by the empty event does not
        // find data still announced.
        dataEvent->Reset(nullptr);
        emptyEvent->Set();
    }
};

TEST(ContainerMT, NewContainerIsEmptyWithoutData)
{
    BCL_CnrMT container;
    EXPECT_EQ(container.QueryError(), BERR_NONE);
    EXPECT_EQ(container.WaitForEmpty(0), 1);
    EXPECT_EQ(container.WaitForData(0), 0);
    EXPECT_EQ(container.QueryError(), BERR_TIMEOUT);
    // A short real wait after the zero one, as both ways of timing out must report the same code.
    EXPECT_EQ(container.WaitForData(20), 0);
    EXPECT_EQ(container.QueryError(), BERR_TIMEOUT);
}

TEST(ContainerMT, WaitersWakeOnDataAndOnEmpty)
{
    SignallingContainer container;

    auto dataWaiter = std::async(std::launch::async, [&] { return container.WaitForData(WAKE_BOUND_MS); });
    ASSERT_TRUE(StillBlocked(dataWaiter));
    container.Fill();
    ASSERT_EQ(dataWaiter.wait_for(2 * WAKE_BOUND_MS * 1ms), std::future_status::ready);
    EXPECT_EQ(dataWaiter.get(), 1);
    // Holds because Fill reset the empty event before it set the data event that woke the waiter.
    // It is also what makes the next waiter block.
    EXPECT_EQ(container.WaitForEmpty(0), 0);

    auto emptyWaiter = std::async(std::launch::async, [&] { return container.WaitForEmpty(WAKE_BOUND_MS); });
    ASSERT_TRUE(StillBlocked(emptyWaiter));
    container.Drain();
    ASSERT_EQ(emptyWaiter.wait_for(2 * WAKE_BOUND_MS * 1ms), std::future_status::ready);
    EXPECT_EQ(emptyWaiter.get(), 1);
}

} // namespace
