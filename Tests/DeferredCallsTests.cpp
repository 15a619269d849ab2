/*
 * Checks two helpers: a per-thread marker for being inside an engine callback, and a queue that
 * runs posted calls in order on another thread. The queue tests record what the calls did under a
 * mutex or in atomics, and read it once WaitIdle or Close has returned. Latches hold a call open
 * where the order of events matters.
 */
#include "Device/Common/DeferredCalls.h"
#include "Device/Common/EngineCallback.h"

#include "CommandEngineSupport.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(CommandEngineCallback, TheMarkerHoldsOnTheMarkedThreadOnlyAndNests)
{
    EXPECT_FALSE(EngineCallback::IsInside());
    {
        EngineCallback::Scope outer;
        {
            EngineCallback::Scope inner;
            EXPECT_TRUE(EngineCallback::IsInside());
        }
        EXPECT_TRUE(EngineCallback::IsInside());
        // Starts true, so the check below fails unless the other thread has run and read false.
        bool elsewhere = true;
        std::thread other([&] { elsewhere = EngineCallback::IsInside(); });
        other.join();
        EXPECT_FALSE(elsewhere);
    }
    EXPECT_FALSE(EngineCallback::IsInside());
}

TEST(CommandEngineDeferredCalls, RunInOrderOffThePostingThreadAndSurviveAThrow)
{
    DeferredCalls calls;
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 5; ++i)
    {
        // The index is captured by value because the loop may have moved on when the call runs.
        ASSERT_TRUE(calls.Post([&, i] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            }
            // Thrown after the push, so 2 is still recorded; 3 and 4 then show that the queue
            // carried on.
            if (i == 2)
                throw std::runtime_error("a failing call");
        }));
    }
    // Must come before the lock below: the calls take the same mutex and could not finish while it
    // was held.
    calls.WaitIdle();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 3, 4 }));
    for (const auto& id : threads)
    {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, threads.front()) << "one call at a time, on one thread";
    }
}

TEST(CommandEngineDeferredCalls, CloseWaitsForTheCallsTakenAndRefusesLaterOnes)
{
    DeferredCalls calls;
    EngineTest::Latch entered, release;
    // The last flag starts true, so a first call that never reached its end fails the test.
    std::atomic<bool> ran { false }, closed { false }, closedBeforeTheCallEnded { true };
    calls.Post([&] {
        entered.Open();
        release.Wait();
        closedBeforeTheCallEnded = closed.load();
    });
    calls.Post([&] { ran = true; });
    ASSERT_TRUE(entered.Wait());

    EngineTest::Background closer([&] {
        calls.Close();
        closed = true;
    });
    // Refused posts show that Close has begun; it then waits for the running call.
    EXPECT_TRUE(eventually([&] { return !calls.Post([] {}); }));
    release.Open();
    EXPECT_TRUE(closer.WaitFinished(10s));
    closer.Join();
    EXPECT_FALSE(closedBeforeTheCallEnded);
    EXPECT_TRUE(ran) << "a call posted before Close still runs";
}

TEST(CommandEngineDeferredCalls, ACallThatWaitsForIdleOrClosesDoesNotWaitForItself)
{
    DeferredCalls calls;
    std::mutex mutex;
    bool done = false;
    // Both waits happen inside the queue's own call, so counting that call as pending would block
    // it forever and leave done false.
    calls.Post([&] {
        calls.WaitIdle();
        calls.Close();
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    });
    EXPECT_TRUE(EngineTest::FinishesWithin(10s, [&] { calls.WaitIdle(); }));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(done);
}
