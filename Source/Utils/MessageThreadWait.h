#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// A deadline wait for code that drives the message loop itself: tests, and the virtual
// pedal's transcript and idle waits that tests call on their message thread while the code
// under test needs timers there. On the message thread it dispatches messages while it
// waits; anywhere else, and once the message loop has quit, it blocks on the condition.
//
// The program's own code never waits this way (see the rule at the top of
// Utils/ThreadSafeBroadcaster.h): a dispatch loop inside a destructor or a removal would run
// timers and posted calls in the middle of it.
namespace MessageThreadWait
{
// Waits until `done` holds or the deadline passes; returns `done()`. `lock` holds the mutex
// that `changed` is notified under.
bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, const std::function<bool()>& done,
               std::chrono::steady_clock::time_point deadline);
} // namespace MessageThreadWait
