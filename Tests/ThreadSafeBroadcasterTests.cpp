#include "Utils/ThreadSafeBroadcaster.h"

#include "MessageLoopFixture.h"
#include "Waiting.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>

using namespace std::chrono_literals;

namespace
{
struct Listener
{
    std::atomic<int> calls { 0 };
};
using Broadcaster = ThreadSafeBroadcaster<Listener*>;

// What one listener was called with, and on which threads.
struct Log
{
    std::mutex mutex;
    std::vector<int> values;
    std::set<std::thread::id> threads;

    void Add(int value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        values.push_back(value);
        threads.insert(std::this_thread::get_id());
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return values.size();
    }
};

size_t threadsInProcess()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}
} // namespace

TEST(ThreadSafeBroadcaster, AddIgnoresDuplicatesAndRemoveReportsAbsence)
{
    Broadcaster b;
    Listener l;
    EXPECT_TRUE(b.AddListener(&l));
    EXPECT_FALSE(b.AddListener(&l));
    b.ForEachListener([](Listener*& x) { ++x->calls; });
    EXPECT_EQ(l.calls, 1);
    EXPECT_TRUE(b.RemoveListener(&l));
    EXPECT_FALSE(b.RemoveListener(&l));
    b.ForEachListener([](Listener*& x) { ++x->calls; });
    EXPECT_EQ(l.calls, 1);
}

TEST(ThreadSafeBroadcaster, ForEachKeepsRegistrationOrder)
{
    Broadcaster b;
    Listener l1, l2, l3;
    for (auto* l : { &l2, &l1, &l3 })
        b.AddListener(l);
    b.RemoveListener(&l1);
    b.AddListener(&l1);
    std::vector<Listener*> seen;
    b.ForEachListener([&](Listener*& x) { seen.push_back(x); });
    EXPECT_EQ(seen, (std::vector<Listener*> { &l2, &l3, &l1 }));
}

TEST(ThreadSafeBroadcaster, DisabledCallsNobody)
{
    Listener l;
    std::promise<void> marker;
    Broadcaster b;
    b.AddListener(&l);
    b.enabled = false;
    b.ForEachListener([](Listener*& x) { ++x->calls; });
    b.AsyncForEachListener([](Listener*& x) { ++x->calls; });
    b.enabled = true;
    // Delivered in order, so the marker comes after anything the disabled call queued.
    b.AsyncForEachListener([&](Listener*&) { marker.set_value(); });
    ASSERT_EQ(marker.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(l.calls, 0);
}

TEST(ThreadSafeBroadcaster, AsyncCallsEachListenerOnceOffTheRaisingThread)
{
    // Declared before the broadcaster: its destructor waits for the calls that use them.
    Listener ls[3];
    Log log;
    Broadcaster b;
    for (auto& l : ls)
        b.AddListener(&l);
    b.AsyncForEachListener([&](Listener*& x) {
        log.Add(0);
        ++x->calls;
    });
    ASSERT_TRUE(eventually([&] { return ls[0].calls + ls[1].calls + ls[2].calls == 3; }));
    for (auto& l : ls)
        EXPECT_EQ(l.calls, 1);
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.threads.count(std::this_thread::get_id()), 0u);
}

TEST(ThreadSafeBroadcaster, AsyncNoticesReachEachListenerInTheOrderRaised)
{
    constexpr int kNotices = 500;
    Listener first, second;
    Log firstLog, secondLog;
    Broadcaster b;
    b.AddListener(&first);
    b.AddListener(&second);
    for (int i = 0; i < kNotices; ++i)
        b.AsyncForEachListener([&, i](Listener*& x) { (x == &first ? firstLog : secondLog).Add(i); });

    ASSERT_TRUE(eventually([&] { return firstLog.Size() == kNotices && secondLog.Size() == kNotices; }));
    std::vector<int> raised(kNotices);
    for (int i = 0; i < kNotices; ++i)
        raised[static_cast<size_t>(i)] = i;
    EXPECT_EQ(firstLog.values, raised);
    EXPECT_EQ(secondLog.values, raised);
}

TEST(ThreadSafeBroadcaster, AStreamOfNoticesStartsNoThreadPerNotice)
{
    constexpr int kNotices = 200;
    Listener l;
    Log log;
    Gate entered, release;
    Broadcaster b;
    b.AddListener(&l);
    // The first call holds on, so that every notice after it is still pending at the count.
    auto notice = [&](int i) {
        b.AsyncForEachListener([&, i](Listener*&) {
            if (i == 0)
            {
                entered.Open();
                release.Wait();
            }
            log.Add(i);
        });
    };
    notice(0);
    const bool first = entered.Wait();
    // Counted once the list's delivery thread runs (and any thread the runtime starts with
    // the process's second thread).
    const auto before = threadsInProcess();
    for (int i = 1; i < kNotices; ++i)
        notice(i);
    const auto during = threadsInProcess();
    release.Open();

    ASSERT_TRUE(first);
    EXPECT_LE(during, before);
    ASSERT_TRUE(eventually([&] { return log.Size() == kNotices; }));
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.threads.size(), 1u);
    EXPECT_TRUE(std::is_sorted(log.values.begin(), log.values.end()));
}

// A producer far faster than the delivery (a stream of readings while a listener is slow)
// neither grows the queue without limit nor makes removing a listener slow, and it loses
// nothing: the producer waits for room instead of dropping notices.
TEST(ThreadSafeBroadcaster, AFloodIsHeldAtTheBoundAndItsListenerGoesQuickly)
{
    constexpr int kNotices = 100000;
    Listener slow, flooded;
    Log slowLog, floodedLog;
    Gate entered, release;
    Broadcaster b;
    b.AddListener(&slow);
    b.AddListener(&flooded);
    std::atomic<int> raised { 0 };
    std::thread producer([&] {
        for (int i = 0; i < kNotices; ++i, ++raised)
            b.AsyncForEachListener([&, i](Listener*& x) {
                if (x != &slow)
                    return floodedLog.Add(i);
                if (i == 0)
                {
                    entered.Open();
                    release.Wait(60s);
                }
                slowLog.Add(i);
            });
    });
    // The delivery is held in the slow listener's first call while the producer floods.
    ASSERT_TRUE(entered.Wait());
    // Full: no room for one more notice to the two listeners.
    ASSERT_TRUE(eventually([&] { return raised == kNotices || b.PendingNotices() + 2 > Broadcaster::kMaxPendingNotices; }, 60s));
    EXPECT_LT(raised.load(), kNotices) << "the producer was never held back";
    EXPECT_LE(b.PendingNotices(), Broadcaster::kMaxPendingNotices);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(b.RemoveListener(&flooded));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 500ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    const auto floodedSeen = floodedLog.Size();
    release.Open();
    producer.join();

    ASSERT_TRUE(eventually([&] { return slowLog.Size() == kNotices; }, 60s)) << slowLog.Size();
    std::vector<int> all(kNotices);
    for (int i = 0; i < kNotices; ++i)
        all[static_cast<size_t>(i)] = i;
    EXPECT_EQ(slowLog.values, all);
    // The removed listener got nothing more once its removal returned.
    EXPECT_EQ(floodedLog.Size(), floodedSeen);
}

// A listener that raises a notice on its own list while the queue is full is not held
// back: it runs on the one thread that empties the queue.
TEST(ThreadSafeBroadcaster, ACallMayRaiseANoticeWhenTheQueueIsFull)
{
    Listener l;
    Log log;
    Gate entered, release;
    Broadcaster b;
    b.AddListener(&l);
    std::atomic<bool> reraised { false };
    b.AsyncForEachListener([&](Listener*&) {
        entered.Open();
        release.Wait();
        b.AsyncForEachListener([&](Listener*&) { log.Add(-1); });
        reraised = true;
    });
    ASSERT_TRUE(entered.Wait());
    std::thread producer([&] {
        for (size_t i = 0; i < Broadcaster::kMaxPendingNotices + 10; ++i)
            b.AsyncForEachListener([&, i](Listener*&) { log.Add(static_cast<int>(i)); });
    });
    ASSERT_TRUE(eventually([&] { return b.PendingNotices() >= Broadcaster::kMaxPendingNotices; }));
    release.Open();
    producer.join();
    EXPECT_TRUE(eventually([&] { return log.Size() == Broadcaster::kMaxPendingNotices + 11; }));
    EXPECT_TRUE(reraised);
}

TEST(ThreadSafeBroadcaster, RemoveWaitsForARunningCallThenNoneReachesTheListener)
{
    Broadcaster b;
    auto* listener = new Listener;
    b.AddListener(listener);

    std::promise<void> entered, release;
    auto releaseFuture = release.get_future().share();
    b.AsyncForEachListener([&, releaseFuture](Listener*& x) {
        entered.set_value();
        releaseFuture.wait();
        ++x->calls; // touches the listener after the remover has started
    });
    entered.get_future().wait();

    auto removed = std::async(std::launch::async, [&] { return b.RemoveListener(listener); });
    EXPECT_EQ(removed.wait_for(100ms), std::future_status::timeout) << "removal returned during a running call";
    release.set_value();
    EXPECT_TRUE(removed.get());
    EXPECT_EQ(listener->calls, 1);
    delete listener; // any later call would be a use after free

    b.AsyncForEachListener([](Listener*& x) { ++x->calls; });
    b.ForEachListener([](Listener*& x) { ++x->calls; });
}

TEST(ThreadSafeBroadcaster, NoCallAfterRemovalEvenWhenItsNoticeIsStillQueued)
{
    for (int round = 0; round < 200; ++round)
    {
        std::atomic<bool> removed { false };
        std::atomic<bool> calledAfterRemoval { false };
        Broadcaster b;
        auto* listener = new Listener;
        b.AddListener(listener);
        for (int i = 0; i < 3; ++i)
            b.AsyncForEachListener([&](Listener*& x) {
                if (removed)
                    calledAfterRemoval = true;
                ++x->calls;
            });
        b.RemoveListener(listener);
        removed = true;
        delete listener;
        ASSERT_FALSE(calledAfterRemoval) << "round " << round;
    }
}

TEST(ThreadSafeBroadcaster, ListenerMayRemoveItselfDuringItsCall)
{
    Listener l;
    std::promise<bool> result;
    Broadcaster b;
    b.AddListener(&l);
    b.ForEachListener([&](Listener*& x) { EXPECT_TRUE(b.RemoveListener(x)); });
    b.AddListener(&l);
    b.AsyncForEachListener([&](Listener*& x) { result.set_value(b.RemoveListener(x)); });
    auto f = result.get_future();
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(f.get());
}

TEST(ThreadSafeBroadcaster, AListMayBeDestroyedFromWithinItsOwnCall)
{
    Listener l;
    std::promise<void> destroyed;
    auto* b = new Broadcaster;
    b->AddListener(&l);
    b->AsyncForEachListener([&](Listener*&) {
        delete b;
        destroyed.set_value();
    });
    EXPECT_EQ(destroyed.get_future().wait_for(5s), std::future_status::ready);
}

class ThreadSafeBroadcasterOnMessageThread : public MessageLoopFixture
{
};

// A page's notice waits for another thread while the page, on the message thread, removes
// itself: the removal blocks until the call is over, runs nothing posted to the message
// thread meanwhile, and the page's later notices never arrive.
TEST_F(ThreadSafeBroadcasterOnMessageThread, RemovalWaitsForANoticeWithoutDispatching)
{
    Listener page;
    Gate entered, release;
    std::atomic<int> laterNotices { 0 };
    std::atomic<bool> postedRan { false };
    Broadcaster b;
    b.AddListener(&page);
    b.AsyncForEachListener([&](Listener*&) {
        entered.Open();
        release.Wait();
    });
    b.AsyncForEachListener([&](Listener*&) { ++laterNotices; });
    ASSERT_TRUE(entered.Wait());

    juce::MessageManager::callAsync([&] { postedRan = true; });
    auto releaser = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(100ms);
        release.Open();
    });
    EXPECT_TRUE(b.RemoveListener(&page));
    EXPECT_TRUE(release.IsOpen()) << "removal returned while the notice was still running";
    EXPECT_FALSE(postedRan) << "removal dispatched messages";

    EXPECT_TRUE(WaitFor([&] { return postedRan.load(); }));
    EXPECT_EQ(laterNotices, 0);
}

// The rule's hop: a notice posts its work to the message thread with a weak guard, and work
// that runs after the page has gone finds the guard empty.
TEST_F(ThreadSafeBroadcasterOnMessageThread, AHopPostedBeforeRemovalFindsThePageGone)
{
    auto page = std::make_shared<Listener>();
    std::atomic<bool> hopRan { false };
    std::promise<void> posted;
    Broadcaster b;
    b.AddListener(page.get());
    b.AsyncForEachListener([&, weak = std::weak_ptr<Listener>(page)](Listener*&) {
        juce::MessageManager::callAsync([&hopRan, weak] {
            if (auto alive = weak.lock())
                ++alive->calls;
            hopRan = true;
        });
        posted.set_value();
    });
    ASSERT_EQ(posted.get_future().wait_for(5s), std::future_status::ready);
    b.RemoveListener(page.get());
    page.reset();
    EXPECT_TRUE(WaitFor([&] { return hopRan.load(); }));
}

// After the application has quit, nothing dispatches any more: a removal that waits for a
// notice in progress blocks until it ends, and does not spin meanwhile.
TEST_F(ThreadSafeBroadcasterOnMessageThread, RemovalAfterQuitBlocksWithoutSpinning)
{
    Listener page;
    Gate entered, release;
    Broadcaster b;
    b.AddListener(&page);
    b.AsyncForEachListener([&](Listener*&) {
        entered.Open();
        release.Wait();
    });
    ASSERT_TRUE(entered.Wait());
    QuitMessageLoop();

    auto releaser = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(300ms);
        release.Open();
    });
    const auto cpuBefore = ThreadCpuTime();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(b.RemoveListener(&page));
    const auto waited = std::chrono::steady_clock::now() - start;
    const auto cpu = ThreadCpuTime() - cpuBefore;

    EXPECT_GE(waited, 250ms);
    EXPECT_LT(cpu, 50ms) << "the removal used the processor while it waited";
}
