#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <time.h>

// Waits for a condition with a deadline instead of sleeping a fixed time; returns whether
// it came. For conditions that nobody signals (an atomic flag, a count), so it looks again
// every millisecond, sleeping in between rather than spinning. It does not dispatch
// messages: tests that drive a message loop wait with MessageLoopFixture::WaitFor instead.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred())
    {
        if (std::chrono::steady_clock::now() > end)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The processor time the calling thread has used so far: a wait that blocks uses next to
// none of it, one that spins uses as much as the wait lasts.
inline std::chrono::microseconds ThreadCpuTime()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(now.tv_nsec));
}

// A one-way gate: threads wait until a test opens it, with a deadline.
class Gate
{
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [this] { return open; });
    }
    bool IsOpen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return open;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
};
