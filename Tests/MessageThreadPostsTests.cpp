#include "Utils/MessageThreadPosts.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Dispatches until `done` holds; the message manager must exist.
template <typename Predicate>
bool dispatchUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::milliseconds(30000))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    return done();
}

// What the posted calls did. Each call holds a share of it, so that its use count tells
// whether copies of a call are still alive.
struct Tally
{
    std::atomic<int> ran { 0 };
};

struct Counted
{
    std::shared_ptr<Tally> tally;
};
} // namespace

// Threads that are still posting when the message loop ends, as the controller's quit thread
// can be, keep posting through the framework's teardown and after it: once the gate has
// closed, none of them reaches the framework, so the teardown has nothing to race with.
// The framework refuses every post of its own once its loop has been stopped, so what the
// gate adds is the post that passed that check just before and is still inside the
// framework, relocking a queue being deleted: a race this test can meet but not force.
TEST(MessageThreadPosts, ThreadsStillPostingThroughTheFrameworksTeardownNeverReachIt)
{
    auto framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    MessageThreadPosts::Open();

    auto tally = std::make_shared<Tally>();
    std::atomic<bool> stop { false };
    std::atomic<bool> closed { false };
    std::atomic<int> accepted { 0 };
    std::atomic<int> refused { 0 };
    std::vector<std::thread> posters;
    for (int i = 0; i < 4; ++i)
        posters.emplace_back([&] {
            while (!stop)
            {
                // A few hundred calls waiting at a time are enough to race with: no more
                // pile up than the loop takes, until the gate has closed.
                if (!closed && accepted - tally->ran > 400)
                {
                    std::this_thread::yield();
                    continue;
                }
                if (MessageThreadPosts::Post([c = Counted { tally }] { ++c.tally->ran; }))
                    ++accepted;
                else
                    ++refused;
            }
        });

    // The loop delivers what is posted while it runs.
    EXPECT_TRUE(dispatchUntil([&] { return tally->ran >= 200; }));

    // What the application does when its loop has ended, then the framework's own end, with
    // the posters still at work.
    juce::MessageManager::getInstance()->stopDispatchLoop();
    MessageThreadPosts::Close();
    closed = true;
    const int ranAtClose = tally->ran;
    EXPECT_FALSE(MessageThreadPosts::Post([] { ADD_FAILURE() << "a call posted after the close ran"; }));
    const int refusedAtClose = refused;
    framework.reset();
    // Every poster has been refused since, the framework gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (refused < refusedAtClose + 400 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop = true;
    for (auto& poster : posters)
        poster.join();

    EXPECT_GE(refused, refusedAtClose + 400);
    EXPECT_EQ(tally->ran, ranAtClose);
    MessageThreadPosts::Open();
}

// A closed gate refuses at once and destroys the call unrun on the posting thread; opened
// again, it lets calls through in the order they were posted.
TEST(MessageThreadPosts, AClosedGateDropsCallsUnrunAndAnOpenOneKeepsTheirOrder)
{
    juce::ScopedJuceInitialiser_GUI framework;
    auto tally = std::make_shared<Tally>();

    MessageThreadPosts::Close();
    std::thread poster([&] {
        EXPECT_FALSE(MessageThreadPosts::Post([c = Counted { tally }] { ++c.tally->ran; }));
        // Every copy of the call is gone before Post returned, on this thread.
        EXPECT_EQ(tally.use_count(), 1);
    });
    poster.join();
    EXPECT_EQ(tally->ran, 0);

    MessageThreadPosts::Open();
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(MessageThreadPosts::Post([&order, i] { order.push_back(i); }));
    EXPECT_TRUE(dispatchUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 3, 4 }));
}

namespace
{
// A capture that, as it goes, closes the gate from another thread and waits for that close,
// which ends only once no post holds the gate: so it tells whether the call it belongs to
// went with the gate's lock still held, where its captures could not post or wait.
struct ClosesTheGateAsItGoes
{
    std::thread closer;
    bool closedMeanwhile = false;

    struct Capture
    {
        explicit Capture(ClosesTheGateAsItGoes& o) : owner(o) {}
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;
        ~Capture()
        {
            auto closed = std::make_shared<std::atomic<bool>>(false);
            owner.closer = std::thread([closed] {
                MessageThreadPosts::Close();
                *closed = true;
            });
            // Immediate when nothing holds the lock.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!*closed && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            owner.closedMeanwhile = *closed;
        }

        ClosesTheGateAsItGoes& owner;
    };
};
} // namespace

// A call refused, whether by the closed gate or by the framework (its loop stopped, or not
// started), is destroyed unrun on the posting thread once the gate's lock has gone: what its
// captures do on their way out (a post, a wait for another thread) is not held up by it.
TEST(MessageThreadPosts, ARefusedCallGoesOnceTheGateIsLetGo)
{
    enum class Refusal
    {
        GateClosed,
        LoopStopped,
        NoFramework
    };
    for (const Refusal refusal : { Refusal::GateClosed, Refusal::LoopStopped, Refusal::NoFramework })
    {
        SCOPED_TRACE(static_cast<int>(refusal));
        MessageThreadPosts::Open();
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
        if (refusal != Refusal::NoFramework)
            framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        if (refusal == Refusal::GateClosed)
            MessageThreadPosts::Close();
        if (refusal == Refusal::LoopStopped)
            juce::MessageManager::getInstance()->stopDispatchLoop();

        ClosesTheGateAsItGoes probe;
        EXPECT_FALSE(MessageThreadPosts::Post(
            [capture = std::make_shared<ClosesTheGateAsItGoes::Capture>(probe)] {
                ADD_FAILURE() << "a refused call ran";
            }));
        ASSERT_TRUE(probe.closer.joinable());
        probe.closer.join();
        EXPECT_TRUE(probe.closedMeanwhile);
        framework.reset();
    }
    MessageThreadPosts::Open();
}

// A call taken runs on the message thread and goes there, wherever the post came from and
// whichever of the two ends first.
TEST(MessageThreadPosts, ATakenCallRunsAndGoesOnTheMessageThread)
{
    juce::ScopedJuceInitialiser_GUI framework;
    MessageThreadPosts::Open();
    struct Capture
    {
        explicit Capture(std::atomic<int>& count) : wentOnMessageThread(count) {}
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;
        std::atomic<int>& wentOnMessageThread;
        ~Capture()
        {
            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++wentOnMessageThread;
        }
    };
    std::atomic<int> ran { 0 };
    std::atomic<int> wentOnMessageThread { 0 };
    constexpr int kCalls = 50;
    std::thread poster([&] {
        for (int i = 0; i < kCalls; ++i)
            EXPECT_TRUE(MessageThreadPosts::Post(
                [capture = std::make_shared<Capture>(wentOnMessageThread), &ran] { ++ran; }));
    });
    EXPECT_TRUE(dispatchUntil([&] { return ran == kCalls; }));
    poster.join();
    EXPECT_TRUE(dispatchUntil([&] { return wentOnMessageThread == kCalls; }));
}
