#pragma once

#include "Platform/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// A JUCE message loop for one test. The test's own thread is the message thread: the
// fixture creates the message manager on it, and the test drives the loop by waiting with
// WaitFor, which dispatches messages (timer callbacks, posted calls) while it waits. The
// code under test never dispatches by itself; where it waits on the message thread, it
// blocks (see the rule in Utils/ThreadSafeBroadcaster.h).
//
// Each test builds and tears down JUCE's message manager, so the test program can run all
// tests in one process as well as one test per process. Tests that only need JUCE set up,
// without a loop, may keep using juce::ScopedJuceInitialiser_GUI directly.
class MessageLoopFixture : public ::testing::Test
{
protected:
    // As the application does once the framework has started: a quit signal the program was
    // launched with ignored (a shell's background job has SIGINT ignored) is ignored again
    // where the framework has put its own handler over the ignore, so that the programs a
    // test starts still find it ignored.
    MessageLoopFixture() { Platform::keepIgnoredQuitSignalsIgnored(); }

    // Dispatches messages until `done` holds or the time runs out; returns `done()`. The
    // default limit leaves room for the ThreadSanitizer stage, where many tests run at once
    // and every answer of the pedal is slow; a wait whose condition comes returns at once.
    template <typename Predicate>
    bool WaitFor(Predicate done, std::chrono::milliseconds timeout = std::chrono::milliseconds(15000))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done())
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return done();
            // Once the loop has quit it returns at once; sleep instead of spinning then.
            if (!juce::MessageManager::getInstance()->runDispatchLoopUntil(2))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Ends the message loop as quitting the application does: from now on the loop
    // dispatches nothing and returns at once.
    static void QuitMessageLoop()
    {
        auto* messageManager = juce::MessageManager::getInstance();
        messageManager->stopDispatchLoop();
        messageManager->runDispatchLoopUntil(1000); // takes the quit message
    }

private:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};
