#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

// A value that is set once and waited for once, shared between the thread that ends a run
// and the one that waits for it. Unlike a promise, a second Set is refused rather than
// thrown: a disconnect that races a run's last reply must not bring down either thread.
template <typename T>
class OneShot
{
public:
    // False, and nothing changes, when the value was set already.
    bool Set(T newValue)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (isSet)
                return false;
            value = std::move(newValue);
            isSet = true;
        }
        changed.notify_all();
        return true;
    }

    bool IsSet() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return isSet;
    }

    // True with the value when it is set already; does not wait.
    bool TryGet(T& out) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!isSet)
            return false;
        out = value;
        return true;
    }

    // Claims the only waiting side; false when it was claimed already.
    bool TakeWaiter()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (waiterTaken)
            return false;
        waiterTaken = true;
        return true;
    }

    // True with the value once it is set, false when the deadline passed first. A value
    // set before the wait starts is found at once.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline, T& out) const
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_until(lock, deadline, [this] { return isSet; }))
            return false;
        out = value;
        return true;
    }

private:
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    T value {};
    bool isSet = false;
    bool waiterTaken = false;
};
