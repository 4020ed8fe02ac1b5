// The multi-thread container's events: a new container is empty, and
// waiters wake as data comes and goes.
#include <gtest/gtest.h>

#include <future>

#include "bclcnr.h"
#include "semtest.h"

namespace {

using namespace semtest;

// A container that, like a real one, signals its events as data comes and goes.
class SignallingContainer : public BCL_CnrMT {
public:
    void Fill()
    {
        emptyEvent->Reset(nullptr);
        dataEvent->Set();
    }
    void Drain()
    {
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
    EXPECT_EQ(container.WaitForData(20), 0);
    EXPECT_EQ(container.QueryError(), BERR_TIMEOUT);
}

TEST(ContainerMT, WaitersWakeOnDataAndOnEmpty)
{
    SignallingContainer container;

    auto dataWaiter = std::async(std::launch::async, [&] { return container.WaitForData(WAKE_BOUND_MS); });
    ASSERT_TRUE(StillBlocked(dataWaiter));
    container.Fill();
    ASSERT_TRUE(Finishes(dataWaiter));
    EXPECT_EQ(dataWaiter.get(), 1);
    EXPECT_EQ(container.WaitForEmpty(0), 0);

    auto emptyWaiter = std::async(std::launch::async, [&] { return container.WaitForEmpty(WAKE_BOUND_MS); });
    ASSERT_TRUE(StillBlocked(emptyWaiter));
    container.Drain();
    ASSERT_TRUE(Finishes(emptyWaiter));
    EXPECT_EQ(emptyWaiter.get(), 1);
}

} // namespace
