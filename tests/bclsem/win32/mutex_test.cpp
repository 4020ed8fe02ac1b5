// Mutexes and mutex locks across threads, under Wine. A mutex is recursive
// for its owner, so exclusion is always checked from a second thread.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "bclsem.h"

namespace {

using namespace std::chrono_literals;

constexpr ULONG WAKE_BOUND_MS = 5000;
constexpr ULONG SHORT_MS = 30;

std::string UniqueName(const char* leaf)
{
    return "qn-bclsem-" + std::to_string(GetCurrentProcessId()) + "-" + leaf;
}

// Runs `fn` on a thread of its own and gives back its result.
template <class F>
auto OnOtherThread(F fn)
{
    return std::async(std::launch::async, fn).get();
}

// A thread takes the mutex and ends without releasing it; gives back
// whether it got the mutex.
INT AbandonOnOtherThread(BCL_Sem_Mutex& mutex)
{
    INT got = 0;
    std::thread([&] { got = mutex.Request(WAKE_BOUND_MS); }).join();
    return got;
}

TEST(Mutex, FreeMutexQueriesFreeAndStaysFree)
{
    BCL_Sem_Mutex mutex;
    ASSERT_NE(mutex.QueryHandle(), nullptr);
    ULONG count = 0;
    EXPECT_EQ(mutex.Query(&count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(mutex.QueryError(), BERR_NONE);
    EXPECT_EQ(OnOtherThread([&] {
                  const INT got = mutex.Request(0);
                  return got && mutex.Release();
              }),
              1)
        << "the probe left the mutex owned";
}

TEST(Mutex, OwnerExcludesASecondThreadUntilRelease)
{
    BCL_Sem_Mutex mutex(nullptr, 1); // acquired
    ASSERT_EQ(mutex.QueryError(), BERR_NONE);

    struct Seen {
        INT request;
        ULONG requestError;
        INT query;
    };
    const Seen seen = OnOtherThread([&] {
        const INT request = mutex.Request(SHORT_MS);
        const ULONG requestError = mutex.QueryError();
        return Seen{request, requestError, mutex.Query(nullptr)};
    });
    EXPECT_EQ(seen.request, 0);
    EXPECT_EQ(seen.requestError, BERR_TIMEOUT);
    EXPECT_EQ(seen.query, 1) << "another thread owns it";

    // A waiting thread gets the mutex as soon as the owner releases it.
    auto waiter = std::async(std::launch::async, [&] {
        const INT got = mutex.Request(WAKE_BOUND_MS);
        return got && mutex.Release();
    });
    ASSERT_EQ(waiter.wait_for(30ms), std::future_status::timeout);
    ASSERT_NE(mutex.Release(), 0);
    ASSERT_EQ(waiter.wait_for(2 * WAKE_BOUND_MS * 1ms), std::future_status::ready);
    EXPECT_EQ(waiter.get(), 1);
}

TEST(Mutex, RequestAfterOwnerDiedOwnsAndReportsIt)
{
    BCL_Sem_Mutex mutex;
    ASSERT_EQ(AbandonOnOtherThread(mutex), 1);

    EXPECT_EQ(mutex.Request(WAKE_BOUND_MS), 1);
    EXPECT_EQ(mutex.QueryError(), BERR_OWNER_DIED);
    EXPECT_EQ(OnOtherThread([&] { return mutex.Request(0); }), 0) << "not owned after all";
    ASSERT_NE(mutex.Release(), 0);

    // Released properly once, the mutex is an ordinary one again.
    EXPECT_EQ(mutex.Request(0), 1);
    EXPECT_EQ(mutex.QueryError(), BERR_NONE);
    EXPECT_NE(mutex.Release(), 0);
}

TEST(Mutex, ReleaseWithoutOwningFails)
{
    BCL_Sem_Mutex mutex;
    EXPECT_EQ(mutex.Release(), 0);
    EXPECT_EQ(mutex.QueryError(), BERR_NOT_OWNER); // system error 288
}

TEST(Mutex, OneNameIsOneSystemMutex)
{
    const std::string name = UniqueName("mutex");
    BCL_Sem_Mutex owner(name.c_str(), 1);
    ASSERT_EQ(owner.QueryError(), BERR_NONE);
    EXPECT_EQ(OnOtherThread([&] {
                  BCL_Sem_Mutex other(name.c_str());
                  return other.Query(nullptr);
              }),
              1);
    EXPECT_NE(owner.Release(), 0);
}

TEST(Mutex, LockHoldsTheMutexForItsLifetime)
{
    const std::string name = UniqueName("lock");
    BCL_Sem_Mutex probe(name.c_str());
    auto requestElsewhere = [&] {
        return OnOtherThread([&] {
            const INT got = probe.Request(0);
            if (got)
                probe.Release();
            return got;
        });
    };
    {
        BCL_Sem_MutexLock lock(name.c_str());
        ASSERT_EQ(lock.QueryError(), BERR_NONE);
        EXPECT_EQ(requestElsewhere(), 0);
    }
    EXPECT_EQ(requestElsewhere(), 1);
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
