// What the host's semaphores do where Windows promises nothing: a handle
// value is never handed out again, and a wait keeps the objects it waits on.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

#include "../semtest.h"
#include "bclsem.h"

namespace {

using namespace semtest;

TEST(PosixHandles, ClosedHandleNeverComesToMeanANewerObject)
{
    BCL_Sem_Event closed;
    BCL_Sem_MuxWait mux(nullptr, 1);
    ASSERT_EQ(mux.Add(&closed, 1), 1);
    const BHANDLE stale = closed.QueryHandle();
    ASSERT_EQ(closed.Close(), BERR_NONE);

    // Windows may give the value to a new object; the host never does.
    std::vector<std::unique_ptr<BCL_Sem_Event>> newer;
    for (int i = 0; i < 50; ++i) {
        newer.push_back(std::make_unique<BCL_Sem_Event>(nullptr, 1, 0));
        ASSERT_NE(newer.back()->QueryHandle(), stale);
    }
    ASSERT_EQ(closed.Open(), BERR_NONE);
    EXPECT_NE(closed.QueryHandle(), stale);
    EXPECT_EQ(mux.Poll(), 0) << "the place's old handle must stay dead";
    EXPECT_EQ(mux.QueryError(), BERR_SYSTEM);
}

TEST(PosixHandles, WaitOutlivesTheCloseOfItsHandle)
{
    BCL_Sem_Event event;
    BCL_Sem_MuxWait mux(nullptr, 1);
    ASSERT_EQ(mux.Add(&event, 1), 1);
    struct Seen {
        INT waited;
        ULONG error;
    };
    auto waiter = std::async(std::launch::async, [&] {
        const INT waited = mux.Wait(300, nullptr);
        return Seen{waited, mux.QueryError()};
    });
    ASSERT_TRUE(StillBlocked(waiter));
    // The last handle goes while the wait is on: the wait keeps the event
    // and ends by its time-out.
    ASSERT_EQ(event.Close(), BERR_NONE);
    ASSERT_TRUE(Finishes(waiter));
    const Seen seen = waiter.get();
    EXPECT_EQ(seen.waited, 0);
    EXPECT_EQ(seen.error, BERR_TIMEOUT);
}

} // namespace
