// Threads, locks and conditions of the class library: a thread runs its
// function and Join waits for its end; a lock excludes; a condition's wait
// gives up its lock until a wake.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "bclthread.h"
#include "semtest.h"

namespace {

using namespace semtest;

// What a test thread is given: it sleeps a little, so that a Join that does
// not wait would come too early, then records that it ran.
struct ThreadRun {
    std::atomic<bool> started{false};
    int seen = 0; // written by the thread; read after its Join
};

void SlowlySeeArgument(void* argument)
{
    ThreadRun& run = *static_cast<ThreadRun*>(argument);
    run.started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(SHORT_MS));
    run.seen = 42;
}

TEST(Thread, RunsItsFunctionAndJoinWaitsForItsEnd)
{
    BCL_Thread thread;
    EXPECT_FALSE(thread.Running());
    ThreadRun run;
    ASSERT_EQ(thread.Start(SlowlySeeArgument, &run), 1);
    EXPECT_EQ(thread.QueryError(), BERR_NONE);
    EXPECT_TRUE(thread.Running());
    ASSERT_EQ(thread.Join(), 1);
    EXPECT_EQ(thread.QueryError(), BERR_NONE);
    EXPECT_FALSE(thread.Running());
    EXPECT_EQ(run.seen, 42) << "Join returned before the thread had ended";

    ThreadRun again;
    ASSERT_EQ(thread.Start(SlowlySeeArgument, &again), 1) << "a joined thread object starts another";
    ASSERT_EQ(thread.Join(), 1);
    EXPECT_EQ(again.seen, 42);
}

TEST(Thread, EndOfTheObjectJoins)
{
    ThreadRun run;
    {
        BCL_Thread thread;
        ASSERT_EQ(thread.Start(SlowlySeeArgument, &run), 1);
    }
    EXPECT_EQ(run.seen, 42);
}

TEST(Thread, RefusedCallsChangeNothing)
{
    BCL_Thread thread;
    EXPECT_EQ(thread.Join(), 0);
    EXPECT_EQ(thread.QueryError(), BERR_INVALID_HANDLE);
    EXPECT_EQ(thread.Start(nullptr, nullptr), 0);
    EXPECT_EQ(thread.QueryError(), BERR_INVALID_PARAM);
    EXPECT_FALSE(thread.Running());

    ThreadRun first;
    ASSERT_EQ(thread.Start(SlowlySeeArgument, &first), 1);
    ThreadRun second;
    EXPECT_EQ(thread.Start(SlowlySeeArgument, &second), 0) << "a second start while the first runs";
    EXPECT_EQ(thread.QueryError(), BERR_INVALID_PARAM);
    ASSERT_EQ(thread.Join(), 1);
    EXPECT_EQ(first.seen, 42);
    EXPECT_FALSE(second.started) << "the refused start ran its function";
}

// The thread joins its own object once its starter has let go of it.
struct SelfJoin {
    BCL_Thread thread;
    BCL_Lock lock;
    BCL_Condition startReturned;
    bool returned = false;
    INT joined = -1;
    ULONG error = 0;
};

void JoinSelf(void* argument)
{
    SelfJoin& self = *static_cast<SelfJoin*>(argument);
    {
        BCL_LockHold hold(self.lock);
        self.startReturned.WaitUntil(self.lock, [&] { return self.returned; });
    }
    self.joined = self.thread.Join();
    self.error = self.thread.QueryError();
}

TEST(Thread, JoinOnTheThreadItselfIsRefused)
{
    SelfJoin self;
    ASSERT_EQ(self.thread.Start(JoinSelf, &self), 1);
    {
        BCL_LockHold hold(self.lock);
        self.returned = true;
    }
    self.startReturned.WakeAll();
    ASSERT_EQ(self.thread.Join(), 1);
    EXPECT_EQ(self.joined, 0) << "the thread waited for its own end";
    EXPECT_EQ(self.error, BERR_INVALID_PARAM);
}

TEST(Lock, ExcludesOtherThreads)
{
    BCL_Lock lock;
    ASSERT_TRUE(lock.Valid());
    EXPECT_EQ(lock.QueryError(), BERR_NONE);
    // A plain counter: increments that the lock did not keep apart would
    // lose some (and ThreadSanitizer names the race).
    long counter = 0;
    constexpr int THREADS = 4, ROUNDS = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < ROUNDS; ++i) {
                BCL_LockHold hold(lock);
                ++counter;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, long{THREADS} * ROUNDS);
}

// Waiters on one condition, each until `go` is set. A test that fails
// still ends them, one wake each.
struct Waiters {
    BCL_Lock lock;
    BCL_Condition condition;
    bool go = false;
    std::vector<std::future<void>> done;

    ~Waiters()
    {
        Go();
        for (std::future<void>& f : done) {
            while (f.wait_for(10ms) != std::future_status::ready)
                condition.WakeOne();
        }
    }

    void Add()
    {
        done.push_back(std::async(std::launch::async, [this] {
            BCL_LockHold hold(lock);
            condition.WaitUntil(lock, [this] { return go; });
        }));
    }
    void Go()
    {
        BCL_LockHold hold(lock);
        go = true;
    }
    int Finished()
    {
        int finished = 0;
        for (std::future<void>& f : done)
            finished += Finishes(f) ? 1 : 0;
        return finished;
    }
};

TEST(Condition, WaitGivesUpItsLockUntilAWake)
{
    Waiters waiters;
    ASSERT_TRUE(waiters.condition.Valid());
    EXPECT_EQ(waiters.condition.QueryError(), BERR_NONE);
    waiters.Add();
    ASSERT_TRUE(StillBlocked(waiters.done[0])) << "the waiter returned before its state was set";
    // The lock is free while it waits: Go takes it.
    waiters.Go();
    waiters.condition.WakeOne();
    EXPECT_EQ(waiters.Finished(), 1);
}

TEST(Condition, WakeAllWakesEveryWaiter)
{
    Waiters waiters;
    for (int i = 0; i < 3; ++i)
        waiters.Add();
    for (std::future<void>& f : waiters.done)
        ASSERT_TRUE(StillBlocked(f));
    waiters.Go();
    waiters.condition.WakeAll();
    EXPECT_EQ(waiters.Finished(), 3);
}

TEST(Condition, WaitUntilAReadyStateDoesNotWait)
{
    BCL_Lock lock;
    BCL_Condition condition;
    int asked = 0;
    BCL_LockHold hold(lock);
    condition.WaitUntil(lock, [&] { return ++asked > 0; });
    EXPECT_EQ(asked, 1);
}

TEST(Processors, SameCountAsTheCppLibrary)
{
    const unsigned library = std::thread::hardware_concurrency();
    EXPECT_EQ(BCL_QueryProcessors(), library > 0 ? library : 1u);
}

} // namespace
