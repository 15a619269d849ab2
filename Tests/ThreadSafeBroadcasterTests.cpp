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
    // The slow listener holds the delivery for as long as the checks below take; with the
    // program's short hold that would count as a stall, which lets producers go on (see the
    // tests after this one). A hold longer than the whole test keeps the producer held.
    Broadcaster b { 60s };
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

    // The removal needs only the call in progress to end, not the backlog: it returns while
    // the slow listener still holds the delivery. The bound only tells a wait from a hang.
    auto removal = std::async(std::launch::async, [&] { return b.RemoveListener(&flooded); });
    const bool removedWhileHeld = removal.wait_for(20s) == std::future_status::ready;
    const auto floodedSeen = floodedLog.Size();
    release.Open();
    EXPECT_TRUE(removedWhileHeld) << "the removal waited for the held delivery";
    EXPECT_TRUE(removal.get());
    producer.join();

    ASSERT_TRUE(eventually([&] { return slowLog.Size() == kNotices; }, 60s)) << slowLog.Size();
    std::vector<int> all(kNotices);
    for (int i = 0; i < kNotices; ++i)
        all[static_cast<size_t>(i)] = i;
    EXPECT_EQ(slowLog.values, all);
    // The removed listener got nothing more once its removal returned.
    EXPECT_EQ(floodedLog.Size(), floodedSeen);
}

namespace
{
// Opens a gate when it goes out of scope, so that a failed check never leaves a delivery
// thread waiting on it while the list's destructor waits for that call.
struct OpenOnExit
{
    Gate& gate;
    ~OpenOnExit() { gate.Open(); }
};

// Each producer's values, in the order the listener saw them.
std::vector<std::vector<int>> byProducer(Log& log, int producers, int perProducer)
{
    std::vector<std::vector<int>> seen(static_cast<size_t>(producers));
    std::lock_guard<std::mutex> lock(log.mutex);
    for (const int value : log.values)
        if (value >= 0)
            seen[static_cast<size_t>(value / perProducer)].push_back(value % perProducer);
    return seen;
}
} // namespace

// A listener stuck in its call (waiting for something) stalls the delivery. Producers, among
// them the MIDI input thread and the message thread, are held back once, briefly, and then go
// on without waiting for as long as the stall lasts: nothing is dropped, each producer's
// notices keep their order, and removing another listener stays one quick pass over the queue.
TEST(ThreadSafeBroadcaster, AStalledDeliveryHoldsProducersOnceThenLetsThemGoOn)
{
    struct Case
    {
        int producers;
        int perProducer;
    };
    for (const Case c : { Case { 1, 60000 }, Case { 4, 15000 } })
    {
        SCOPED_TRACE(std::to_string(c.producers) + " producers");
        const int total = c.producers * c.perProducer;
        Listener stuck, other;
        Log stuckLog, otherLog;
        Gate entered, release;
        OpenOnExit releaseAtEnd { release };
        Broadcaster b;
        b.AddListener(&stuck);
        b.AddListener(&other);
        // -1 marks the notice whose call sticks; producer p raises p * perProducer + i.
        const auto raise = [&](int value) {
            b.AsyncForEachListener([&, value](Listener*& x) {
                if (x == &other)
                    return otherLog.Add(value);
                if (value == -1)
                {
                    entered.Open();
                    release.Wait(60s);
                }
                stuckLog.Add(value);
            });
        };
        raise(-1);
        ASSERT_TRUE(entered.Wait());

        std::atomic<int> finished { 0 };
        std::vector<std::thread> producers;
        for (int p = 0; p < c.producers; ++p)
            producers.emplace_back([&, p] {
                for (int i = 0; i < c.perProducer; ++i)
                    raise(p * c.perProducer + i);
                ++finished;
            });
        const bool allRaised = eventually([&] { return finished == c.producers; }, 20s);
        // Held a notice each, the producers would need hours: the bound tells that from the
        // one short hold.
        EXPECT_TRUE(allRaised) << "the producers were still held after 20 s";

        // Removing the other listener is one pass over the queue, not a wait for the stuck
        // call's backlog: it returns while the delivery is still stuck. A pass that went
        // over the queue once per entry would take hours: the bound tells that from a pass.
        auto removal = std::async(std::launch::async, [&] { return b.RemoveListener(&other); });
        const bool removedWhileStuck = removal.wait_for(60s) == std::future_status::ready;
        const auto otherSeen = otherLog.Size();

        release.Open();
        EXPECT_TRUE(removedWhileStuck) << "the removal waited for the stuck delivery";
        EXPECT_TRUE(removal.get());
        for (auto& producer : producers)
            producer.join();
        ASSERT_TRUE(eventually([&] { return stuckLog.Size() == static_cast<size_t>(total) + 1; }, 60s)) << stuckLog.Size();
        std::vector<int> inOrder(static_cast<size_t>(c.perProducer));
        for (int i = 0; i < c.perProducer; ++i)
            inOrder[static_cast<size_t>(i)] = i;
        for (const auto& seen : byProducer(stuckLog, c.producers, c.perProducer))
            EXPECT_EQ(seen, inOrder);
        EXPECT_EQ(otherLog.Size(), otherSeen) << "the removed listener was called after its removal";
    }
}

// Once the delivery moves again, a producer past the bound waits only until the delivery has
// taken as many notices as it adds, not for the whole backlog, so the queue stops growing
// without the producer waiting long; and when the delivery sticks again, that new stall costs
// one more short wait at most.
TEST(ThreadSafeBroadcaster, AfterAStallProducersArePacedByTheDeliveryAndEachStallCostsOneWait)
{
    // A hold far longer than a delivery call takes on a loaded machine, so that only the
    // stalls the test makes count as stalls.
    constexpr std::chrono::milliseconds kHold = 1s;
    constexpr int kStalled = 3 * static_cast<int>(Broadcaster::kMaxPendingNotices);
    constexpr int kPaced = 300;
    constexpr int kStalledAgain = 2000;
    Listener l;
    Log log;
    Gate firstEntered, firstRelease, secondEntered, secondRelease;
    OpenOnExit releaseFirst { firstRelease }, releaseSecond { secondRelease };
    std::atomic<bool> slow { false }, stickAgain { false };
    Broadcaster b { kHold };
    b.AddListener(&l);
    int next = 0;
    // Raises `count` notices; returns how many of them were held for about a hold or more.
    const auto raise = [&](int count) {
        int longWaits = 0;
        for (int n = 0; n < count; ++n, ++next)
        {
            const auto start = std::chrono::steady_clock::now();
            b.AsyncForEachListener([&, i = next](Listener*&) {
                if (i == 0)
                {
                    firstEntered.Open();
                    firstRelease.Wait(60s);
                }
                if (stickAgain.exchange(false))
                {
                    secondEntered.Open();
                    secondRelease.Wait(60s);
                }
                if (slow)
                    std::this_thread::sleep_for(1ms);
                log.Add(i);
            });
            if (std::chrono::steady_clock::now() - start >= kHold / 2)
                ++longWaits;
        }
        return longWaits;
    };
    const auto msSince = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };

    // First stall: the delivery sticks in the first call.
    raise(1);
    ASSERT_TRUE(firstEntered.Wait());
    auto start = std::chrono::steady_clock::now();
    EXPECT_LE(raise(kStalled - 1), 1);
    EXPECT_LT(msSince(start), 6000);

    // The delivery moves again, a millisecond a call: the backlog would take it many seconds.
    slow = true;
    firstRelease.Open();
    ASSERT_TRUE(eventually([&] { return log.Size() >= 2; }));
    const auto backlog = b.PendingNotices();
    ASSERT_GT(backlog, Broadcaster::kMaxPendingNotices + kPaced);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(raise(kPaced), 0);
    EXPECT_LT(msSince(start), 5000);
    EXPECT_LE(b.PendingNotices(), backlog) << "the producer ran ahead of the delivery";

    // Second stall, with the queue still past the bound.
    stickAgain = true;
    ASSERT_TRUE(secondEntered.Wait());
    start = std::chrono::steady_clock::now();
    EXPECT_LE(raise(kStalledAgain), 1);
    EXPECT_LT(msSince(start), 6000);

    slow = false;
    secondRelease.Open();
    ASSERT_TRUE(eventually([&] { return log.Size() == static_cast<size_t>(next); }, 60s)) << log.Size();
    std::vector<int> all(static_cast<size_t>(next));
    for (int i = 0; i < next; ++i)
        all[static_cast<size_t>(i)] = i;
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.values, all);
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

    // The remover is looked at once it is seen asleep in the removal, not after a while.
    std::atomic<pid_t> remover { 0 };
    auto removed = std::async(std::launch::async, [&] {
        remover = KernelThreadId();
        return b.RemoveListener(listener);
    });
    EXPECT_TRUE(eventually([&] { return remover.load() != 0 && ThreadIsParked(remover.load()); }, 20s));
    EXPECT_EQ(removed.wait_for(0ms), std::future_status::timeout) << "removal returned during a running call";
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
    // The notice ends only once the removal is seen waiting for it.
    std::atomic<bool> removing { false };
    std::atomic<bool> seenWaiting { false };
    auto releaser = std::async(std::launch::async, [&, self = KernelThreadId()] {
        seenWaiting = eventually([&] { return removing.load() && ThreadIsParked(self); }, 20s);
        release.Open();
    });
    removing = true;
    EXPECT_TRUE(b.RemoveListener(&page));
    EXPECT_TRUE(release.IsOpen()) << "removal returned while the notice was still running";
    EXPECT_FALSE(postedRan) << "removal dispatched messages";
    releaser.wait();
    EXPECT_TRUE(seenWaiting.load()) << "the removal never blocked";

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

    // The notice ends only once the removal is seen asleep, waiting for it: a removal that
    // spun would never be, and the release would come at the hang detector's end.
    std::atomic<bool> removing { false };
    std::atomic<bool> seenWaiting { false };
    auto releaser = std::async(std::launch::async, [&, self = KernelThreadId()] {
        seenWaiting = eventually([&] { return removing.load() && ThreadIsParked(self); }, 20s);
        release.Open();
    });
    const auto cpuBefore = ThreadCpuTime();
    removing = true;
    EXPECT_TRUE(b.RemoveListener(&page));
    const auto cpu = ThreadCpuTime() - cpuBefore;
    releaser.wait();

    EXPECT_TRUE(seenWaiting.load()) << "the removal never blocked while it waited";
    EXPECT_LT(cpu, 50ms) << "the removal used the processor while it waited";
}
