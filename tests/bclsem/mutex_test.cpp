// Mutexes and mutex locks across threads. A mutex is recursive for its
// owner, so exclusion is always checked from a second thread.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "bclsem.h"
#include "semtest.h"

namespace {

using namespace semtest;

// A thread takes the mutex `depth` times and ends without releasing it;
// gives back whether it got the mutex every time.
INT AbandonOnOtherThread(BCL_Sem_Mutex& mutex, int depth = 1)
{
    // Starts at 1 because the loop can only turn it to 0. After one failed request the && stops
    // asking, and a depth of 0 would report success.
    INT got = 1;
    // Joining here means the owner has already ended when this function returns. Without that, the
    // caller's request could meet a mutex still held by a living thread.
    std::thread([&] {
        for (int i = 0; i < depth; ++i)
            got = got && mutex.Request(WAKE_BOUND_MS);
    }).join();
    return got;
}

// Whether another thread can take the mutex at once (it lets it go again).
INT TakenElsewhere(BCL_Sem_Mutex& mutex)
{
    return OnOtherThread([&] {
        // A zero time-out makes the request a probe that answers at once instead of waiting for
        // the owner.
        const INT got = mutex.Request(0);
        // The thread that took the mutex must give it back before it ends. Otherwise the probe
        // would itself leave an abandoned mutex, and the next request would report
        // BERR_OWNER_DIED.
        if (got)
            mutex.Release();
        return got;
    });
}

TEST(Mutex, FreeMutexQueriesFreeAndStaysFree)
{
    BCL_Sem_Mutex mutex;
    ASSERT_NE(mutex.QueryHandle(), nullptr);
    // Starts at 0 so that the 1 read back can only have been written by Query.
    ULONG count = 0;
    EXPECT_EQ(mutex.Query(&count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(mutex.QueryError(), BERR_NONE);
    // Query must not keep what it looks at. If it took the mutex and left it owned by this thread,
    // a request from here would still succeed, but one from a second thread would fail.
    EXPECT_EQ(OnOtherThread([&] {
                  const INT got = mutex.Request(0);
                  return got && mutex.Release();
              }),
              1)
        << "the probe left the mutex owned";
}

TEST(Mutex, OwnerExcludesASecondThreadUntilRelease)
{
    // The mutex is named so that the waiter below can open a wrapper of its own, since this thread
    // calls Release on `mutex` while the waiter is waiting.
    const std::string name = UniqueName("exclusion");
    BCL_Sem_Mutex mutex(name.c_str(), 1); // acquired
    ASSERT_EQ(mutex.QueryError(), BERR_NONE);

    struct Seen {
        INT request;
        ULONG requestError;
        INT query;
    };
    // Sharing the wrapper is possible here because this thread stands still until the other one
    // has finished.
    const Seen seen = OnOtherThread([&] {
        const INT request = mutex.Request(SHORT_MS);
        // Read before the Query below, so that the error word still belongs to the timed-out
        // Request.
        const ULONG requestError = mutex.QueryError();
        return Seen{request, requestError, mutex.Query(nullptr)};
    });
    EXPECT_EQ(seen.request, 0);
    EXPECT_EQ(seen.requestError, BERR_TIMEOUT);
    EXPECT_EQ(seen.query, 1) << "another thread owns it";

    // A waiting thread gets the mutex as soon as the owner releases it.
    auto waiter = std::async(std::launch::async, [&] {
        BCL_Sem_Mutex mine(name.c_str());
        const INT got = mine.Request(WAKE_BOUND_MS);
        return got && mine.Release();
    });
    // This look has to come before the Release: once the mutex is free, a finished waiter would
    // prove nothing about exclusion.
    ASSERT_TRUE(StillBlocked(waiter)) << "the waiter got the mutex while it was owned";
    ASSERT_NE(mutex.Release(), 0);
    ASSERT_TRUE(Finishes(waiter));
    EXPECT_EQ(waiter.get(), 1);
}

TEST(Mutex, RecursiveForItsOwner)
{
    BCL_Sem_Mutex mutex;
    ASSERT_EQ(mutex.Request(0), 1);
    ASSERT_EQ(mutex.Request(0), 1) << "the owner gets it again";
    EXPECT_EQ(mutex.Query(nullptr), 0) << "owned by this thread, not by another";

    // Two requests need two releases. The holds go from 2 to 1 here, which still excludes others,
    // then to 0, and a third release is refused with BERR_NOT_OWNER.
    ASSERT_NE(mutex.Release(), 0);
    EXPECT_EQ(TakenElsewhere(mutex), 0) << "one release of two requests leaves it owned";
    ASSERT_NE(mutex.Release(), 0);
    EXPECT_EQ(TakenElsewhere(mutex), 1);
    EXPECT_EQ(mutex.Release(), 0) << "released as often as requested";
    EXPECT_EQ(mutex.QueryError(), BERR_NOT_OWNER);
}

TEST(Mutex, RequestAfterOwnerDiedOwnsAndReportsIt)
{
    BCL_Sem_Mutex mutex;
    ASSERT_EQ(AbandonOnOtherThread(mutex), 1);

    // Success and an error code come together here: the request returns 1 and the caller owns the
    // mutex, while the error word tells that the previous owner ended without releasing it.
    EXPECT_EQ(mutex.Request(WAKE_BOUND_MS), 1);
    EXPECT_EQ(mutex.QueryError(), BERR_OWNER_DIED);
    EXPECT_EQ(OnOtherThread([&] { return mutex.Request(0); }), 0) << "not owned after all";
    ASSERT_NE(mutex.Release(), 0);

    // Released properly once, the mutex is an ordinary one again.
    EXPECT_EQ(mutex.Request(0), 1);
    EXPECT_EQ(mutex.QueryError(), BERR_NONE);
    EXPECT_NE(mutex.Release(), 0);
}

TEST(Mutex, OwnerDiedHoldingItTwiceLeavesOneHold)
{
    BCL_Sem_Mutex mutex;
    ASSERT_EQ(AbandonOnOtherThread(mutex, 2), 1);

    // The dead thread held the mutex twice, yet this request starts a fresh count of 1, so the
    // single release below is enough to free it.
    EXPECT_EQ(mutex.Request(WAKE_BOUND_MS), 1);
    EXPECT_EQ(mutex.QueryError(), BERR_OWNER_DIED);
    ASSERT_NE(mutex.Release(), 0);
    EXPECT_EQ(TakenElsewhere(mutex), 1) << "the dead owner's holds went with it";
}

TEST(Mutex, ReleaseWithoutOwningFails)
{
    BCL_Sem_Mutex mutex;
    EXPECT_EQ(mutex.Release(), 0);
    EXPECT_EQ(mutex.QueryError(), BERR_NOT_OWNER); // system error 288

    // Owned by this thread, it is not another thread's to release.
    ASSERT_EQ(mutex.Request(0), 1);
    struct Seen {
        INT release;
        ULONG error;
    };
    // The refusal is recorded in the shared wrapper, so the other thread reads the code right
    // after its own call and carries both values out.
    const Seen seen = OnOtherThread([&] {
        const INT release = mutex.Release();
        return Seen{release, mutex.QueryError()};
    });
    EXPECT_EQ(seen.release, 0);
    EXPECT_EQ(seen.error, BERR_NOT_OWNER);
    // Succeeds only if the refused release on the other thread left this thread's hold in place.
    EXPECT_NE(mutex.Release(), 0);
}

TEST(Mutex, OneNameIsOneSystemMutex)
{
    const std::string name = UniqueName("mutex");
    BCL_Sem_Mutex owner(name.c_str(), 1);
    ASSERT_EQ(owner.QueryError(), BERR_NONE);
    // A new, separate mutex would be free and query 0. The 1 shows that the second wrapper reached
    // the mutex already owned through the first.
    EXPECT_EQ(OnOtherThread([&] {
                  BCL_Sem_Mutex other(name.c_str());
                  return other.Query(nullptr);
              }),
              1);
    EXPECT_NE(owner.Release(), 0);
}

TEST(Mutex, NameOfAnotherKindFailsMapped)
{
    const std::string name = UniqueName("mutex-on-event-name");
    // The event has to stay open while the mutex is constructed, since it is what occupies the
    // name.
    BCL_Sem_Event event(name.c_str());
    ASSERT_NE(event.QueryHandle(), nullptr);
    BCL_Sem_Mutex mutex(name.c_str());
    EXPECT_EQ(mutex.QueryHandle(), nullptr);
    EXPECT_EQ(mutex.QueryError(), BERR_INVALID_HANDLE); // system error 6
    // A wrapper whose opening failed stays usable as an object: calls return 0 and record the
    // code.
    EXPECT_EQ(mutex.Request(0), 0);
    EXPECT_EQ(mutex.QueryError(), BERR_INVALID_HANDLE);
}

TEST(Mutex, LockHoldsTheMutexForItsLifetime)
{
    const std::string name = UniqueName("lock");
    // Opened outside the block so that the same mutex can be probed both during the life of the
    // lock and after its destructor has released it.
    BCL_Sem_Mutex probe(name.c_str());
    {
        BCL_Sem_MutexLock lock(name.c_str());
        ASSERT_EQ(lock.QueryError(), BERR_NONE);
        EXPECT_EQ(TakenElsewhere(probe), 0);
    }
    EXPECT_EQ(TakenElsewhere(probe), 1);
}

TEST(Mutex, ClosedMutexFailsMapped)
{
    BCL_Sem_Mutex mutex;
    EXPECT_EQ(mutex.Close(), BERR_NONE);
    EXPECT_EQ(mutex.Close(), BERR_INVALID_HANDLE);
    EXPECT_EQ(mutex.Request(0), 0);
    EXPECT_EQ(mutex.QueryError(), BERR_INVALID_HANDLE);
    ULONG count = 0;
    EXPECT_EQ(mutex.Query(&count), 0);
    EXPECT_EQ(count, 1u) << "written also after a failure";
    EXPECT_EQ(mutex.QueryError(), BERR_INVALID_HANDLE);
}

} // namespace
