#include "Utils/Errors.h"

#include "MessageLoopFixture.h"
#include "Waiting.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace std::chrono_literals;

TEST(ErrorReporter, KeepsTextsInOrderUntilCleared)
{
    ErrorReporter reporter;
    EXPECT_EQ(reporter.GetLastErrorString(), "-");
    reporter.reportError(std::string("A"));
    reporter.reportError(std::string("B"));
    EXPECT_EQ(reporter.GetLastErrorString(), "B");
    std::vector<std::string> list { "stale" };
    reporter.GetErrorList(list);
    EXPECT_EQ(list, (std::vector<std::string> { "A", "B" }));
    reporter.ClearErrors();
    EXPECT_EQ(reporter.GetLastErrorString(), "-");
}

TEST(ErrorReporter, RecordsStandardExceptionsOnly)
{
    ErrorReporter reporter;
    reporter.reportError(std::exception_ptr());
    EXPECT_EQ(reporter.GetLastErrorString(), "-");

    reporter.reportError(std::make_exception_ptr(std::runtime_error("boom")));
    EXPECT_EQ(reporter.GetLastErrorString(), "boom");

    EXPECT_THROW(reporter.reportError(std::make_exception_ptr(42)), int);
    std::vector<std::string> list;
    reporter.GetErrorList(list);
    EXPECT_EQ(list.size(), 1u);
}

namespace
{
struct Listener
{
    std::atomic<int> calls { 0 };
};
using Broadcaster = ThreadSafeBroadcaster<Listener*>;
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
    Broadcaster b;
    Listener l;
    b.AddListener(&l);
    b.enabled = false;
    b.ForEachListener([](Listener*& x) { ++x->calls; });
    b.AsyncForEachListener([](Listener*& x) { ++x->calls; });
    b.enabled = true;
    std::promise<void> marker;
    b.AsyncForEachListener([&](Listener*&) { marker.set_value(); });
    ASSERT_EQ(marker.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(l.calls, 0);
}

TEST(ThreadSafeBroadcaster, AsyncCallsEachListenerOnceOnItsOwnThread)
{
    // Declared before the broadcaster: its destructor waits for the calls that use them.
    Listener ls[3];
    std::mutex m;
    std::vector<std::thread::id> threads;
    Broadcaster b;
    for (auto& l : ls)
        b.AddListener(&l);
    b.AsyncForEachListener([&](Listener*& x) {
        std::lock_guard<std::mutex> lock(m);
        threads.push_back(std::this_thread::get_id());
        ++x->calls;
    });
    ASSERT_TRUE(eventually([&] { return ls[0].calls + ls[1].calls + ls[2].calls == 3; }));
    for (auto& l : ls)
        EXPECT_EQ(l.calls, 1);
    std::lock_guard<std::mutex> lock(m);
    for (auto id : threads)
        EXPECT_NE(id, std::this_thread::get_id());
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

TEST(ThreadSafeBroadcaster, NoCallAfterRemovalEvenWhenItsThreadStartsLate)
{
    for (int round = 0; round < 200; ++round)
    {
        Broadcaster b;
        auto* listener = new Listener;
        std::atomic<bool> removed { false };
        std::atomic<bool> calledAfterRemoval { false };
        b.AddListener(listener);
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
    Broadcaster b;
    Listener l;
    b.AddListener(&l);
    b.ForEachListener([&](Listener*& x) { EXPECT_TRUE(b.RemoveListener(x)); });
    b.AddListener(&l);
    std::promise<bool> result;
    b.AsyncForEachListener([&](Listener*& x) { result.set_value(b.RemoveListener(x)); });
    auto f = result.get_future();
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(f.get());
}

TEST(ThreadSafeBroadcaster, RemovalOnMessageThreadDoesNotDeadlockWithACallWaitingForIt)
{
    juce::ScopedJuceInitialiser_GUI juce; // this thread becomes the message thread
    Broadcaster b;
    Listener l;
    b.AddListener(&l);
    std::promise<void> entered;
    std::atomic<bool> ranOnMessageThread { false };
    b.AsyncForEachListener([&](Listener*&) {
        entered.set_value();
        SetOnMessageThread(ranOnMessageThread);
    });
    entered.get_future().wait();
    EXPECT_TRUE(b.RemoveListener(&l));
    EXPECT_TRUE(ranOnMessageThread);
}
