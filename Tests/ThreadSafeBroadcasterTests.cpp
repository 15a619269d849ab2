#include "Utils/ThreadSafeBroadcaster.h"

#include "MessageLoopFixture.h"
#include "Waiting.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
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

namespace
{
// How many times the calling thread has blocked in the kernel so far (its voluntary context
// switches). A push that is held waits for the delivery once; one that is let through takes
// an uncontended lock and never blocks. Being put off the processor by a busy machine is an
// involuntary switch and does not count, so this tells held pushes from slow ones.
long BlockingWaits()
{
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

// Lets a waiting call go once per permit, or every call once opened for good.
class Permits
{
public:
    void Give()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++available;
        changed.notify_all();
    }
    void OpenForGood()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    // The limit only keeps a failed test from hanging.
    void Take(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (changed.wait_for(lock, limit, [this] { return open || available > 0; }) && !open)
            --available;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int available = 0;
    bool open = false;
};
} // namespace

// When the delivery sticks, a producer past the bound is held once, for the hold, and then
// goes on while the stall lasts; once the delivery moves again producers are paced by it
// again; and when it sticks once more, that new stall costs one more wait at most.
TEST(ThreadSafeBroadcaster, AfterAStallProducersArePacedByTheDeliveryAndEachStallCostsOneWait)
{
    // A hold far longer than a delivery call takes on a loaded machine, so that only the
    // stalls the test makes count as stalls.
    constexpr std::chrono::milliseconds kHold = 1s;
    constexpr int kStalled = 3 * static_cast<int>(Broadcaster::kMaxPendingNotices);
    constexpr int kPaced = 300;
    constexpr int kStalledAgain = 2000;
    // Hang detectors only: idle, each run of notices below takes about a hold at most. A
    // stall that held the producer once per notice past the bound would take thousands of
    // holds (hours), and a producer waiting for a stuck delivery would never end.
    constexpr auto kHang = 120s;
    // Blocking waits of a run of notices during a stall: one for the hold, and room for the
    // odd wait of the allocator or the kernel; a wait per notice would be thousands.
    constexpr long kMostBlockingWaits = 20;
    Listener l;
    Log log;
    Gate firstEntered, firstRelease, secondEntered, secondRelease;
    OpenOnExit releaseFirst { firstRelease }, releaseSecond { secondRelease };
    std::atomic<bool> slow { false }, stickAgain { false };
    Broadcaster b { kHold };
    b.AddListener(&l);
    int next = 0;
    // When the delivery last made a call in its slow pace, and the longest time between two
    // of those calls. One lock keeps the two together, so that the test reads the gap that
    // ended at a call together with that call.
    struct Pace
    {
        std::mutex mutex;
        std::optional<std::chrono::steady_clock::time_point> lastCall;
        std::chrono::steady_clock::duration longestGap {};
    } pace;
    // Raises `count` notices on this thread unless the hang detector runs out first; returns
    // how many it raised and how often this thread blocked meanwhile.
    struct Run
    {
        int raised = 0;
        long blockingWaits = 0;
    };
    const auto raise = [&](int count) {
        Run run;
        const auto hang = std::chrono::steady_clock::now() + kHang;
        const long waitsBefore = BlockingWaits();
        for (; run.raised < count && std::chrono::steady_clock::now() < hang; ++run.raised, ++next)
        {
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
                {
                    std::this_thread::sleep_for(1ms);
                    const auto now = std::chrono::steady_clock::now();
                    std::lock_guard<std::mutex> lock(pace.mutex);
                    if (pace.lastCall)
                        pace.longestGap = std::max(pace.longestGap, now - *pace.lastCall);
                    pace.lastCall = now;
                }
                log.Add(i);
            });
        }
        run.blockingWaits = BlockingWaits() - waitsBefore;
        return run;
    };

    // First stall: the delivery sticks in the first call. Every notice past the bound is
    // queued while it still sticks there, which only a stall lets a producer do, and the
    // producer blocked once at most on the way. (Not necessarily once: a producer slower
    // than a hold to fill the queue finds the stall already due.)
    const auto first = raise(1);
    ASSERT_EQ(first.raised, 1);
    ASSERT_TRUE(firstEntered.Wait());
    const auto stalled = raise(kStalled - 1);
    EXPECT_EQ(stalled.raised, kStalled - 1) << "the producer was held for the stall's whole length";
    EXPECT_EQ(log.Size(), 0u);
    EXPECT_EQ(b.PendingNotices(), static_cast<size_t>(stalled.raised));
    EXPECT_LE(stalled.blockingWaits, kMostBlockingWaits) << "the producer was held more than once";

    // The delivery moves again, a millisecond a call: the producer is paced by it, and the
    // queue no longer grows. (How long each push waits is the next test's matter.) The queue
    // may grow only if the delivery went a whole hold without a call, which is a stall: a
    // machine that kept it off the processor for half a hold leaves nothing to judge. That
    // counts the time from its last call to the end of the run as well: a delivery stuck
    // there lets the run's last pushes go unpaced, and no later call inside the run would
    // show it. (Half a hold between the calls the test sees bounds the time between the
    // delivery's takes, which the hold is measured from, to a whole hold.)
    slow = true;
    firstRelease.Open();
    ASSERT_TRUE(eventually([&] { return log.Size() >= 2; }, 60s));
    const auto backlog = b.PendingNotices();
    ASSERT_GT(backlog, Broadcaster::kMaxPendingNotices + kPaced);
    {
        std::lock_guard<std::mutex> lock(pace.mutex);
        pace.longestGap = {};
    }
    EXPECT_EQ(raise(kPaced).raised, kPaced);
    const auto runEnded = std::chrono::steady_clock::now();
    const auto pacedPending = b.PendingNotices();
    const auto longestGap = [&] {
        std::lock_guard<std::mutex> lock(pace.mutex);
        return std::max(pace.longestGap, runEnded - pace.lastCall.value_or(runEnded));
    }();
    if (longestGap < kHold / 2)
    {
        EXPECT_LE(pacedPending, backlog) << "the producer ran ahead of the delivery";
    }
    else
    {
        std::cout << "[ note    ] the delivery went " << std::chrono::duration_cast<std::chrono::milliseconds>(longestGap).count()
                  << " ms without a call: whether the producer was paced is not judged" << std::endl;
    }

    // Second stall, with the queue still past the bound: one more hold, then the notices go
    // into the queue while the delivery sticks.
    stickAgain = true;
    ASSERT_TRUE(secondEntered.Wait(60s));
    const auto seen = log.Size();
    const auto pending = b.PendingNotices();
    const auto again = raise(kStalledAgain);
    EXPECT_EQ(again.raised, kStalledAgain) << "the producer was held for the second stall's whole length";
    EXPECT_EQ(log.Size(), seen);
    EXPECT_EQ(b.PendingNotices(), pending + static_cast<size_t>(again.raised));
    EXPECT_LE(again.blockingWaits, kMostBlockingWaits) << "the producer was held more than once";

    slow = false;
    secondRelease.Open();
    ASSERT_TRUE(eventually([&] { return log.Size() == static_cast<size_t>(next); }, 60s)) << log.Size();
    std::vector<int> all(static_cast<size_t>(next));
    for (int i = 0; i < next; ++i)
        all[static_cast<size_t>(i)] = i;
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.values, all);
}

// Past the bound, a producer waits only until the delivery has taken as many notices as it
// adds, not for the backlog: one call taken lets one push go, however long the queue, and the
// queue does not grow. The delivery takes a call only when the test gives it a permit, and
// the hold is far longer than the test: no stall lets the producer go, so the delivery alone
// decides when it goes, whatever the machine's speed.
TEST(ThreadSafeBroadcaster, PastTheBoundAProducerWaitsForItsOwnShareOfTheDeliveryOnly)
{
    constexpr int kBacklog = static_cast<int>(Broadcaster::kMaxPendingNotices) + 1000;
    constexpr int kPaced = 50;
    // A push the test saw asleep a moment before it was held takes one permit more; one
    // waiting for the backlog would take a thousand.
    constexpr int kMostPermitsPerPush = 10;
    Listener l;
    Log log;
    Permits permits;
    std::atomic<int> callsStarted { 0 };
    Broadcaster b { std::chrono::minutes(10) };
    b.AddListener(&l);
    // Each call but the first waits for a permit.
    const auto call = [&](int i) {
        return [&, i](Listener*&) {
            ++callsStarted;
            permits.Take(60s);
            log.Add(i);
        };
    };
    // The first call fills the queue past its bound from the delivery thread, which is never
    // held.
    b.AsyncForEachListener([&](Listener*&) {
        for (int i = 0; i < kBacklog; ++i)
            b.AsyncForEachListener(call(i));
    });
    ASSERT_TRUE(eventually([&] { return callsStarted.load() == 1; }, 60s));
    const auto backlog = b.PendingNotices();
    ASSERT_EQ(backlog, static_cast<size_t>(kBacklog - 1));

    std::atomic<pid_t> producerId { 0 };
    std::atomic<int> started { 0 }, done { 0 };
    std::thread producer([&] {
        producerId = KernelThreadId();
        for (int m = 1; m <= kPaced; ++m)
        {
            started = m;
            b.AsyncForEachListener(call(kBacklog + m - 1));
            done = m;
        }
    });
    struct LetAllGoOnExit
    {
        Permits& permits;
        std::thread& producer;
        ~LetAllGoOnExit()
        {
            permits.OpenForGood();
            producer.join();
        }
    } letAllGo { permits, producer };

    for (int m = 1; m <= kPaced; ++m)
    {
        SCOPED_TRACE(testing::Message() << "push " << m);
        // Held: asleep in its push, which has added nothing.
        ASSERT_TRUE(eventually(
            [&] { return done.load() >= m || (started.load() == m && ThreadIsParked(producerId.load())); }, 60s));
        ASSERT_LT(done.load(), m) << "the producer went ahead of the delivery";
        EXPECT_LE(b.PendingNotices(), backlog) << "the queue grew";
        int given = 0;
        while (done.load() < m && given < kMostPermitsPerPush)
        {
            const int calls = callsStarted.load();
            permits.Give();
            ++given;
            // The call taken let the push go, or the delivery waits in its next call with the
            // producer still asleep.
            ASSERT_TRUE(eventually(
                [&] { return done.load() >= m || (callsStarted.load() > calls && ThreadIsParked(producerId.load())); },
                60s));
        }
        ASSERT_GE(done.load(), m) << "still held after " << given << " calls were taken";
    }
    EXPECT_LE(b.PendingNotices(), backlog) << "the queue grew";

    permits.OpenForGood();
    ASSERT_TRUE(eventually([&] { return log.Size() == static_cast<size_t>(kBacklog + kPaced); }, 60s)) << log.Size();
    std::vector<int> all(static_cast<size_t>(kBacklog + kPaced));
    for (int i = 0; i < kBacklog + kPaced; ++i)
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
