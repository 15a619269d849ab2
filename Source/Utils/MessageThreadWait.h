#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// Waits that may run on the message thread. A thread that waits there while another thread
// waits for the message thread would deadlock both, so on the message thread these waits
// keep dispatching messages instead of blocking.
namespace MessageThreadWait
{
// Waits until `done` holds or the deadline passes; returns `done()`. `lock` holds the mutex
// that `changed` is notified under.
bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, const std::function<bool()>& done,
               std::chrono::steady_clock::time_point deadline);
// The same without a deadline.
void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, const std::function<bool()>& done);

// Runs `work` and returns when it has finished. On the message thread it runs on a helper
// thread while messages are dispatched, so that work which waits for a thread that waits
// for the message thread cannot deadlock.
void RunOffMessageThread(const std::function<void()>& work);
} // namespace MessageThreadWait
