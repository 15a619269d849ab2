#pragma once

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

// A JUCE message loop for one test. The test's own thread is the message thread: the
// fixture creates the message manager on it, and the test drives the loop by waiting with
// WaitFor, which dispatches messages (timer callbacks, calls onto the message thread)
// while they wait. Code under test that waits on the message thread must dispatch in the
// same way; code on other threads can wait normally.
//
// Each test builds and tears down JUCE's message manager, so the test program can run all
// tests in one process as well as one test per process. Tests that only need JUCE set up,
// without a loop, may keep using juce::ScopedJuceInitialiser_GUI directly.
class MessageLoopFixture : public ::testing::Test
{
protected:
    // Dispatches messages until `done` holds or the time runs out; returns `done()`.
    template <typename Predicate>
    bool WaitFor(Predicate done, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done())
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return done();
            juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
        }
        return true;
    }

private:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

// Calls onto the message thread and sets `flag` there. The caller blocks until the message
// thread dispatches the call, so a test that does not dispatch holds the caller there.
inline void SetOnMessageThread(std::atomic<bool>& flag)
{
    juce::MessageManager::getInstance()->callFunctionOnMessageThread(
        [](void* target) -> void* {
            static_cast<std::atomic<bool>*>(target)->store(true);
            return nullptr;
        },
        &flag);
}
