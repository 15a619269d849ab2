#pragma once

// Needs the framework's X11 declarations: define JUCE_GUI_BASICS_INCLUDE_XHEADERS before
// the first include of the framework.
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace juce
{
// The framework's own step of the message loop (its runDispatchLoop is a loop of it): it
// dispatches what is pending, and when nothing is it sleeps in poll() until something comes.
// runDispatchLoopUntil, which the tests' WaitFor uses, looks again every millisecond instead,
// so only this step shows how often the application's thread wakes.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

// Seconds of the message loop as the application runs it, and what happened in each: how
// often the message thread woke to dispatch something, and how many requests the program
// sent to the X server. A program left alone does neither: any timer that fires, any poll
// of the pointer, shows in the counts, whatever the machine's speed.
namespace QuietSeconds
{
struct Second
{
    int wakeUps = 0;
    unsigned long xRequests = 0;
};

// Runs the loop for one second. The second ends with a message posted by a thread that
// sleeps through it; that wake-up is not counted.
inline Second Watch()
{
    ::Display* display = juce::XWindowSystem::getInstance()->getDisplay();
    bool over = false;
    std::thread alarm([&over] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        juce::MessageManager::callAsync([&over] { over = true; });
    });
    const auto requests = [display] {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        return XNextRequest(display);
    };
    Second second;
    const auto before = requests();
    while (!over)
    {
        juce::dispatchNextMessageOnSystemQueue(false);
        ++second.wakeUps;
    }
    second.xRequests = requests() - before;
    alarm.join();
    --second.wakeUps;
    return second;
}

// What a second must hold to count as quiet.
enum class Quiet
{
    // The program sleeps: no wake-up and no X request.
    Asleep,
    // Nothing reaches the screen: no X request (every paint is one), whatever the timers do.
    NotPainting,
    // The program sleeps but for the framework's slow timers of a main window: no X request
    // (no poll, no paint) and at most a few wake-ups. While a top-level window exists the
    // framework checks which window is active every 1.7 s, and while its image cache holds
    // the window's pictures it looks for unused ones every 2 s: each wakes the loop at most
    // once in a second, at phases no test controls, so a second without either may never
    // come. A window's refresh timer wakes it a hundred times a second under Xvfb (at the
    // display's rate elsewhere), a poll of the pointer ten to fifty times, each with X
    // requests.
    AsleepButForSlowTimers,
};

// The most wake-ups a second of Quiet::AsleepButForSlowTimers holds.
inline constexpr int kSlowTimerWakeUps = 3;

struct Seen
{
    bool foundQuiet = false;
    std::vector<Second> seconds;

    std::string Describe() const
    {
        std::ostringstream text;
        text << "no quiet second in " << seconds.size() << ":";
        for (const auto& s : seconds)
            text << " [" << s.wakeUps << " wake-ups, " << s.xRequests << " X requests]";
        return text.str();
    }
};

// Watches second after second until one is quiet: the first ones may still hold the
// window's first paints, however long the machine takes for them. `limit` seconds is the
// hang bound.
inline Seen WaitForOne(Quiet quiet = Quiet::Asleep, int limit = 10)
{
    Seen seen;
    for (int i = 0; i < limit && !seen.foundQuiet; ++i)
    {
        seen.seconds.push_back(Watch());
        const auto& last = seen.seconds.back();
        const int allowed = quiet == Quiet::Asleep ? 0 : quiet == Quiet::AsleepButForSlowTimers ? kSlowTimerWakeUps : -1;
        seen.foundQuiet = last.xRequests == 0 && (allowed < 0 || last.wakeUps <= allowed);
    }
    return seen;
}
} // namespace QuietSeconds
