/*
 * Pins down what callers of SyncEvent may rely on: WaitFor returns true when the time ran out and
 * false when a signal came, a signal given early is kept, and several early signals count as one.
 * The last test hammers the moment between checking the flag and going to sleep.
 */
#include "Device/Common/SyncEvent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(SyncEvent, WaitResultsAndTheFlagIsAlwaysCleared)
{
    struct Case
    {
        const char* name;
        bool signalledBefore;
        int32_t ms;
        bool timedOut;
    };
    const Case cases[] = {
        { "zero, not signalled", false, 0, true },
        { "negative, not signalled", false, -5, true },
        { "zero, signalled", true, 0, false },
        { "long, signalled before", true, 60000, false },
        { "short, not signalled", false, 20, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SyncEvent event;
        if (c.signalledBefore)
            event.Signal();
        const auto start = Clock::now();
        EXPECT_EQ(event.WaitFor(c.ms), c.timedOut);
        // The bound matters for the 60000 ms row, which must return on the stored signal and not
        // sleep.
        EXPECT_LT(Clock::now() - start, 5s);
        EXPECT_TRUE(event.WaitFor(0)) << "the wait clears the flag";
    }
}

TEST(SyncEvent, SignalsWhileNobodyWaitsAreKeptOnce)
{
    SyncEvent event;
    event.Signal();
    event.Signal();
    EXPECT_FALSE(event.WaitFor(1000));
    EXPECT_TRUE(event.WaitFor(10)) << "the second wait waits again";
}

TEST(SyncEvent, SignalFromAnotherThreadWakesAWaiterAtOnce)
{
    SyncEvent event;
    std::thread signaller([&] { event.Signal(); });
    const auto start = Clock::now();
    EXPECT_FALSE(event.WaitFor(60000));
    EXPECT_LT(Clock::now() - start, 10s);
    signaller.join();
}

// A signal that lands between the waiter's look at the flag and the start of its wait must
// still count: every round here must report "signalled", never wait out its period.
TEST(SyncEvent, ASignalRacingTheStartOfAWaitIsNeverLost)
{
    SyncEvent event;
    std::mutex mutex;
    std::condition_variable roundChanged;
    int round = 0;
    bool stop = false;
    std::thread signaller([&] {
        int seen = 0;
        std::unique_lock<std::mutex> lock(mutex);
        while (true)
        {
            // Comparing round with seen lets the signaller notice a round announced before it
            // began to wait, so a notification that finds no waiter does no harm.
            roundChanged.wait(lock, [&] { return stop || round != seen; });
            if (stop)
                return;
            seen = round;
            lock.unlock();
            event.Signal();
            lock.lock();
        }
    });
    int lost = 0;
    // Stopping at the first loss keeps a failing run to one 2 s timeout instead of up to 2000 of
    // them.
    for (int r = 1; r <= 2000 && lost == 0; ++r)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            round = r;
        }
        roundChanged.notify_one();
        // The wait consumes this round's signal, so the next round starts with a clear flag.
        if (event.WaitFor(2000))
            ++lost;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    roundChanged.notify_one();
    // The thread uses locals of this test by reference and must be joined before they go.
    signaller.join();
    EXPECT_EQ(lost, 0);
}
