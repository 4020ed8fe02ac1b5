// Events: their states, their waits, their names and their handles.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "bclsem.h"
#include "semtest.h"

namespace {

using namespace semtest;

TEST(Event, StartsNotSetAndTimesOut)
{
    BCL_Sem_Event event;
    ASSERT_NE(event.QueryHandle(), nullptr);
    ASSERT_EQ(event.QueryError(), BERR_NONE);

    EXPECT_EQ(event.Wait(0), 0);
    EXPECT_EQ(event.QueryError(), BERR_TIMEOUT);
    // Wait returns 1 or 0 and leaves the reason in the error word, while _Wait returns the error
    // code directly.
    EXPECT_EQ(event._Wait(20), BERR_TIMEOUT);

    // The start value differs from the expected one, so the check proves that Query wrote the
    // count. It reports 1 although the event is not set: the state is in the return value, not in
    // the count.
    ULONG count = 7;
    EXPECT_EQ(event.Query(&count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(event.QueryError(), BERR_TIMEOUT);
}

TEST(Event, TimedWaitLastsAboutItsTimeOut)
{
    BCL_Sem_Event event;
    // A steady clock is used so that a change of the system time cannot falsify the measured wait.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event.Wait(40), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(event.QueryError(), BERR_TIMEOUT);
    // Lower bound only, with room for a coarse system clock.
    EXPECT_GE(waited, 25ms);
}

TEST(Event, ManualResetStaysSetUntilReset)
{
    // The second argument 1 asks for manual reset, and the third is 0 for an event that starts set
    // and 1 for one that does not.
    BCL_Sem_Event event(nullptr, 1, 0); // posted
    ULONG count = 0;
    EXPECT_EQ(event.Query(&count), 1);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(event.QueryError(), BERR_NONE);

    EXPECT_EQ(event.Wait(0), 1);
    EXPECT_EQ(event.Wait(0), 1) << "a wait must not consume a manual-reset event";

    EXPECT_NE(event.Reset(nullptr), 0);
    EXPECT_EQ(event.Wait(0), 0);
    EXPECT_EQ(event.QueryError(), BERR_TIMEOUT);

    EXPECT_NE(event.Set(), 0);
    EXPECT_EQ(event.QueryError(), BERR_NONE) << "a success clears the error word";
}

TEST(Event, AutoResetWaitLeavesItReset)
{
    // Automatic reset, not set at the start. The first wait uses up the Set, so the Query and the
    // second wait both find the event reset.
    BCL_Sem_Event event(nullptr, 0, 1);
    ASSERT_NE(event.Set(), 0);
    EXPECT_NE(event.Wait(0), 0);
    EXPECT_EQ(event.Query(nullptr), 0);
    EXPECT_EQ(event.Wait(0), 0);
    EXPECT_EQ(event.QueryError(), BERR_TIMEOUT);
}

TEST(Event, SetWakesAWaitingThread)
{
    const std::string name = UniqueName("wake");
    BCL_Sem_Event event(name.c_str());
    ASSERT_EQ(event.QueryError(), BERR_NONE);
    // The thread opens the event by name with an object of its own, so the wake has to pass
    // through the system's event and not through a shared C++ object.
    auto waiter = std::async(std::launch::async, [&] {
        BCL_Sem_Event mine(name.c_str());
        return mine.Wait(WAKE_BOUND_MS);
    });
    // This must come before Set, or a wait that never blocked would pass as a wake. If it fails,
    // the future's destructor still waits for the thread, which the timed wait keeps from lasting
    // forever.
    ASSERT_TRUE(StillBlocked(waiter)) << "the waiter returned before the event was set";
    ASSERT_NE(event.Set(), 0);
    ASSERT_TRUE(Finishes(waiter));
    EXPECT_EQ(waiter.get(), 1);
}

TEST(Event, OneNameIsOneSystemEvent)
{
    const std::string name = UniqueName("event");
    BCL_Sem_Event first(name.c_str());
    // The two objects have different handles, yet the Set asked for here must be visible through
    // the first one.
    BCL_Sem_Event second(name.c_str(), 1, 0); // posting the existing event
    ASSERT_EQ(second.QueryError(), BERR_NONE);
    EXPECT_NE(first.QueryHandle(), second.QueryHandle());
    EXPECT_EQ(first.Query(nullptr), 1);

    // The shared marker gives unnamed events: each is its own.
    BCL_Sem_Event markedA(BSEM_SHARED, 1, 0);
    BCL_Sem_Event markedB(BSEM_SHARED);
    EXPECT_EQ(markedA.Query(nullptr), 1);
    EXPECT_EQ(markedB.Query(nullptr), 0);
}

TEST(Event, NameLastsWhileAHandleIsOpen)
{
    const std::string name = UniqueName("lasting");
    // The event starts set, which marks it: an event newly made under the same name by the later
    // default constructors would be found not set.
    BCL_Sem_Event first(name.c_str(), 1, 0);
    {
        BCL_Sem_Event passing(name.c_str());
    }
    BCL_Sem_Event second(name.c_str());
    EXPECT_EQ(second.Query(nullptr), 1) << "one handle closed, the other kept the event";

    // Both handles must go before the name is free; with one still open, the next object would
    // find the old event, still set.
    ASSERT_EQ(first.Close(), BERR_NONE);
    ASSERT_EQ(second.Close(), BERR_NONE);
    BCL_Sem_Event fresh(name.c_str());
    EXPECT_EQ(fresh.Query(nullptr), 0) << "the last close ended the event and its name";
}

TEST(Event, NameOfAnotherKindFailsMapped)
{
    const std::string name = UniqueName("event-on-mutex-name");
    // Named events and mutexes share one set of names in the system, so the event cannot be made
    // while the mutex holds the name.
    BCL_Sem_Mutex mutex(name.c_str());
    ASSERT_NE(mutex.QueryHandle(), nullptr);
    BCL_Sem_Event event(name.c_str());
    EXPECT_EQ(event.QueryHandle(), nullptr);
    EXPECT_EQ(event.QueryError(), BERR_INVALID_HANDLE); // system error 6
    // The object stays usable after the failure: a wait returns at once with 0 and records the
    // same error.
    EXPECT_EQ(event.Wait(0), 0);
    EXPECT_EQ(event.QueryError(), BERR_INVALID_HANDLE);
}

TEST(Event, CloseReleasesOnce)
{
    BCL_Sem_Event event(nullptr, 0, 0);
    EXPECT_EQ(event.Close(), BERR_NONE);
    EXPECT_EQ(event.QueryHandle(), nullptr);
    EXPECT_EQ(event.Close(), BERR_INVALID_HANDLE);
    // The second Close hands its error to the caller alone, so the error word still shows the
    // success of the first. Set on the closed event, by contrast, does record its failure.
    EXPECT_EQ(event.QueryError(), BERR_NONE) << "a repeated Close records nothing";
    EXPECT_EQ(event.Set(), 0);
    EXPECT_EQ(event.QueryError(), BERR_INVALID_HANDLE);

    EXPECT_EQ(event.Open(), BERR_NONE) << "a closed event can be opened again";
    EXPECT_NE(event.Set(), 0);
}

} // namespace
