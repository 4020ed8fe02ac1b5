// The multiple-wait semaphore: its places, its waits and its failures.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bclcnr.h"
#include "bclsem.h"
#include "semtest.h"

namespace {

using namespace semtest;

// The handle of a multiple wait is a pointer to its table, so tests can look at the places
// directly. Call this on an open object only: after Close the handle is null and there is no table
// to refer to.
const MuxWaitTable& TableOf(const BCL_Sem_MuxWait& mux)
{
    return *static_cast<const MuxWaitTable*>(mux.QueryHandle());
}

std::vector<std::unique_ptr<BCL_Sem_Event>> MakeEvents(int n)
{
    // Holding the events by pointer keeps their addresses fixed while the vector grows, and the
    // vector owns them until the test ends.
    std::vector<std::unique_ptr<BCL_Sem_Event>> events;
    for (int i = 0; i < n; ++i)
        events.push_back(std::make_unique<BCL_Sem_Event>());
    return events;
}

TEST(MuxWait, SixtyFourPlacesKeptInOrder)
{
    // One event more than there are places: 0 to 63 fill the table with user values 100 to 163,
    // and event 64 is the one refused.
    auto events = MakeEvents(65);
    BCL_Sem_MuxWait mux;
    ASSERT_EQ(mux.QueryError(), BERR_NONE);
    for (ULONG i = 0; i < 64; ++i)
        ASSERT_EQ(mux.Add(events[i].get(), 100 + i), 1) << "place " << i;
    EXPECT_EQ(mux.Add(events[64].get(), 164), 0);
    EXPECT_EQ(mux.QueryError(), BERR_TOO_MANY_SEMS);
    EXPECT_EQ(TableOf(mux).count, 64u);

    // Removing place 3 closes the gap; the next semaphore goes last.
    EXPECT_EQ(mux.DelSem(events[3]->QueryHandle()), BERR_NONE);
    const MuxWaitTable& table = TableOf(mux);
    EXPECT_EQ(table.count, 63u);
    // From place 3 on, handles and user values must have moved down together. Place 3 now holds
    // event 4 with user value 104, and place 62 holds event 63 with 163.
    for (ULONG place = 3; place < 63; ++place) {
        EXPECT_EQ(table.handles[place], events[place + 1]->QueryHandle()) << "place " << place;
        EXPECT_EQ(table.users[place], 101 + place) << "place " << place;
    }
    // The place freed at the end is cleared, so no second copy of the last handle stays behind.
    EXPECT_EQ(table.handles[63], nullptr);
    EXPECT_EQ(mux.AddSem(events[64]->QueryHandle(), 164), 1);
    EXPECT_EQ(table.handles[63], events[64]->QueryHandle());
    EXPECT_EQ(table.users[63], 164u);
}

TEST(MuxWait, RemovalByHandleAndByUser)
{
    auto events = MakeEvents(3);
    // The second argument 1 asks for a wait on any semaphore; objects built without it wait for
    // all.
    BCL_Sem_MuxWait mux(nullptr, 1);
    for (ULONG i = 0; i < 3; ++i)
        ASSERT_EQ(mux.Add(events[i].get(), 10 * (i + 1)), 1);

    EXPECT_EQ(mux.DelUser(20), BERR_NONE);
    EXPECT_EQ(mux.DelUser(20), BERR_NOT_FOUND);
    EXPECT_EQ(mux.Del(events[0].get()), BERR_NONE);
    EXPECT_EQ(mux.Del(events[0].get()), BERR_NOT_FOUND);
    EXPECT_EQ(mux.QueryError(), BERR_NONE) << "removal codes are returned, not recorded";
    // Event 2 started at place 2 with user value 30. The removal of events 1 and 0 brings it to
    // place 0, with its user value still attached.
    ASSERT_EQ(TableOf(mux).count, 1u);
    EXPECT_EQ(TableOf(mux).handles[0], events[2]->QueryHandle());
    EXPECT_EQ(TableOf(mux).users[0], 30u);
}

TEST(MuxWait, WaitWithoutSemaphoresFails)
{
    BCL_Sem_MuxWait mux(nullptr, 1);
    // A recognisable value that is no user value of these tests, so a failed wait that writes its
    // result anyway is noticed.
    ULONG user = UNTOUCHED;
    EXPECT_EQ(mux.Wait(WAKE_BOUND_MS, &user), 0);
    // This code, and not BERR_TIMEOUT, shows that an empty set is refused rather than waited on.
    EXPECT_EQ(mux.QueryError(), BERR_EMPTY_MUXWAIT);
    EXPECT_EQ(user, UNTOUCHED);
}

TEST(MuxWait, WaitAnyWakesOnTheFirstOfSeveral)
{
    auto events = MakeEvents(3);
    BCL_Sem_MuxWait mux(nullptr, 1);
    for (ULONG i = 0; i < 3; ++i)
        ASSERT_EQ(mux.Add(events[i].get(), 10 * (i + 1)), 1);

    EXPECT_EQ(mux.Poll(), 0);
    EXPECT_EQ(mux.QueryError(), BERR_TIMEOUT);

    ULONG user = UNTOUCHED;
    // The waiter writes `user` from its own thread. Reading it is sound only after the future's
    // get(), which orders the write before the read.
    auto waiter = std::async(std::launch::async, [&] { return mux.Wait(WAKE_BOUND_MS, &user); });
    ASSERT_TRUE(StillBlocked(waiter));
    ASSERT_NE(events[2]->Set(), 0);
    ASSERT_TRUE(Finishes(waiter));
    EXPECT_EQ(waiter.get(), 1);
    EXPECT_EQ(user, 30u) << "the user value of place 2";
}

TEST(MuxWait, WaitAllNeedsEverySemaphore)
{
    auto events = MakeEvents(3);
    BCL_Sem_MuxWait mux; // wait for all
    for (ULONG i = 0; i < 3; ++i)
        ASSERT_EQ(mux.Add(events[i].get(), 10 * (i + 1)), 1);
    // Places 0 and 2 are ready and place 1 is not, so a wait for any would return here while a
    // wait for all has to time out.
    events[0]->Set();
    events[2]->Set();

    ULONG user = UNTOUCHED;
    EXPECT_EQ(mux.Wait(SHORT_MS, &user), 0);
    EXPECT_EQ(mux.QueryError(), BERR_TIMEOUT);
    EXPECT_EQ(user, UNTOUCHED);

    events[1]->Set();
    // The two events set earlier still count, so the failed wait used up neither of them. A
    // completed wait for all reports the user value of place 0, which is 10, although event 1 was
    // the last to be set.
    EXPECT_EQ(mux.Wait(0, &user), 1);
    EXPECT_EQ(user, 10u);
}

TEST(MuxWait, WaitAllTakesNothingUntilEveryOneIsReady)
{
    // Named so that the waiter can use its own wrapper of the mutex while this thread requests and
    // releases it through another.
    const std::string name = UniqueName("all");
    BCL_Sem_Mutex mutex(name.c_str());
    BCL_Sem_Event event;
    struct Seen {
        INT waited;
        INT released;
    };
    auto waiter = std::async(std::launch::async, [&] {
        BCL_Sem_Mutex mine(name.c_str());
        BCL_Sem_MuxWait mux; // wait for all
        mux.Add(&mine, 1);
        mux.Add(&event, 2);
        const INT waited = mux.Wait(WAKE_BOUND_MS, nullptr);
        // A mutex belongs to the thread that waited for it, so the release has to happen inside
        // the waiter; from the test's thread it would be refused.
        return Seen{waited, mine.Release()};
    });
    ASSERT_TRUE(StillBlocked(waiter));
    // The free mutex is not held by a wait that still lacks the event.
    EXPECT_EQ(mutex.Request(0), 1);
    // Without this release the mutex would be missing once the event is set, and the wait for all
    // could not complete.
    ASSERT_NE(mutex.Release(), 0);

    ASSERT_NE(event.Set(), 0);
    ASSERT_TRUE(Finishes(waiter));
    const Seen seen = waiter.get();
    EXPECT_EQ(seen.waited, 1);
    EXPECT_NE(seen.released, 0) << "the wait for all left the waiter owning the mutex";
}

TEST(MuxWait, AbandonedMutexReportsOwnerDied)
{
    BCL_Sem_Mutex mutex;
    INT taken = 0;
    std::thread([&] { taken = mutex.Request(WAKE_BOUND_MS); }).join(); // ends still owning it
    ASSERT_EQ(taken, 1);

    // This event stays unset, so the abandoned mutex alone can end the wait.
    BCL_Sem_Event idle;
    BCL_Sem_MuxWait mux(nullptr, 1);
    ASSERT_EQ(mux.Add(&idle, 1), 1);
    ASSERT_EQ(mux.Add(&mutex, 2), 1);
    ULONG user = UNTOUCHED;
    // Unlike BCL_Sem_Mutex::Request, which returns 1 for an abandoned mutex, the multiple wait
    // returns 0 and writes no user value. The caller must still release the mutex, as the last
    // line shows.
    EXPECT_EQ(mux.Wait(WAKE_BOUND_MS, &user), 0);
    EXPECT_EQ(mux.QueryError(), BERR_OWNER_DIED);
    EXPECT_EQ(user, UNTOUCHED);
    // The wait gave this thread the mutex all the same.
    EXPECT_NE(mutex.Release(), 0);
}

TEST(MuxWait, FailedWaitRecordsSystemError)
{
    BCL_Sem_Event event;
    BCL_Sem_MuxWait mux(nullptr, 1);
    // Add stores the handle as it is now. The place is not updated when the event's wrapper is
    // closed afterwards.
    ASSERT_EQ(mux.Add(&event, 1), 1);
    ASSERT_EQ(event.Close(), BERR_NONE); // the place now holds a dead handle
    EXPECT_EQ(mux.Poll(), 0);
    EXPECT_EQ(mux.QueryError(), BERR_SYSTEM);
}

TEST(MuxWait, ClosedHandleIsRefusedWhileItsEventLives)
{
    const std::string name = UniqueName("closed");
    // Two wrappers of one named event, which is manual-reset and posted. The successful Poll below
    // therefore does not use up the signal that `kept` checks at the end.
    BCL_Sem_Event kept(name.c_str(), 1, 0);
    BCL_Sem_Event closed(name.c_str());
    BCL_Sem_MuxWait mux(nullptr, 1);
    ASSERT_EQ(mux.Add(&closed, 1), 1);
    ASSERT_EQ(mux.Poll(), 1);
    // From here on the event is alive and set, but the handle in the table is dead. The Poll must
    // fail, because a place stands for a handle and not for the object behind it.
    ASSERT_EQ(closed.Close(), BERR_NONE);
    EXPECT_EQ(mux.Poll(), 0);
    EXPECT_EQ(mux.QueryError(), BERR_SYSTEM);
    EXPECT_EQ(kept.Wait(0), 1) << "the event itself lives on";
}

TEST(MuxWait, RefusesSemaphoresWithoutHandle)
{
    BCL_Sem_Event closed;
    closed.Close();
    BCL_Sem_MuxWait mux;
    EXPECT_EQ(mux.Add(&closed, 1), 0);
    EXPECT_EQ(mux.QueryError(), BERR_INVALID_HANDLE);
    EXPECT_EQ(mux.AddSem(nullptr, 2), 0);
    // The cast picks the overload for semaphores, as the one for carriers takes a pointer and a
    // user value too.
    EXPECT_EQ(mux.Add(static_cast<BCL_Sem*>(nullptr), 3), 0);
    EXPECT_EQ(TableOf(mux).count, 0u);
    // Free places can hold null handles, so a search for null must not match one of them.
    EXPECT_EQ(mux.DelSem(nullptr), BERR_NOT_FOUND);
}

TEST(MuxWait, ClosedTableFailsEveryOperation)
{
    BCL_Sem_Event event;
    BCL_Sem_MuxWait mux(nullptr, 1);
    ASSERT_EQ(mux.Close(), BERR_NONE);
    EXPECT_EQ(mux.QueryHandle(), nullptr);
    EXPECT_EQ(mux.Close(), BERR_INVALID_PARAM);
    EXPECT_EQ(mux.DelSem(event.QueryHandle()), BERR_INVALID_PARAM);
    EXPECT_EQ(mux.DelUser(1), BERR_INVALID_PARAM);

    EXPECT_EQ(mux.Add(&event, 1), 0) << "a failure must not read as success";
    EXPECT_EQ(mux.QueryError(), BERR_INVALID_PARAM);
    // Set beforehand so that the 0 from Poll cannot mean an event that is not ready. The same
    // signal lets the Poll after reopening succeed.
    event.Set();
    EXPECT_EQ(mux.Poll(), 0);
    EXPECT_EQ(mux.QueryError(), BERR_INVALID_PARAM);

    EXPECT_EQ(mux.Open(), BERR_NONE);
    EXPECT_EQ(mux.Add(&event, 1), 1);
    EXPECT_EQ(mux.Poll(), 1);
}

TEST(MuxWait, ContainerEventsBySelector)
{
    BCL_CnrMT container;
    BCL_Sem_MuxWait mux(nullptr, 1);
    // Selector 0 stands for the container's empty event and 1 for its data event. A selector of 2
    // is refused and takes no place.
    EXPECT_EQ(mux.Add(&container, 2, 99), 0);
    EXPECT_EQ(mux.QueryError(), BERR_INVALID_PARAM);
    EXPECT_EQ(TableOf(mux).count, 0u);

    ASSERT_EQ(mux.Add(&container, 1, 11), 1); // data: not set
    ASSERT_EQ(mux.Add(&container, 0, 10), 1); // empty: set
    ULONG user = UNTOUCHED;
    // A new container is empty, so the event added second is the one that is set, and its value 10
    // comes back.
    EXPECT_EQ(mux.Wait(0, &user), 1);
    EXPECT_EQ(user, 10u);

    EXPECT_EQ(mux.Del(&container, 2), BERR_INVALID_PARAM) << "a failure must not read as success";
    EXPECT_EQ(mux.QueryError(), BERR_INVALID_PARAM);
    EXPECT_EQ(TableOf(mux).count, 2u);
    // Leaves the data event alone in the table. It is not set, so the Poll that follows times out.
    EXPECT_EQ(mux.Del(&container, 0), BERR_NONE);
    EXPECT_EQ(mux.Poll(), 0);
    EXPECT_EQ(mux.QueryError(), BERR_TIMEOUT);
}

TEST(MuxWait, CarrierAddsItsSemaphore)
{
    // A carrier is not a semaphore itself: the multiple wait reaches the event through QuerySem.
    // Giving the same event at Add and at Del lets the removal find its place.
    struct Carrier : BCL_SemCarrier {
        BCL_Sem_Event event;
        BCL_Sem* QuerySem() override { return &event; }
    } carrier;
    BCL_Sem_MuxWait mux(nullptr, 1);
    ASSERT_EQ(mux.Add(&carrier, 5), 1);
    // Set after Add, which works because the place refers to the carrier's own event and not to
    // its state at that moment.
    carrier.event.Set();
    ULONG user = UNTOUCHED;
    EXPECT_EQ(mux.Wait(0, &user), 1);
    EXPECT_EQ(user, 5u);
    EXPECT_EQ(mux.Del(&carrier), BERR_NONE);
    EXPECT_EQ(TableOf(mux).count, 0u);
}

} // namespace
