#include "Utils/MessageThreadWait.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <thread>

namespace MessageThreadWait
{
bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, const std::function<bool()>& done,
               std::chrono::steady_clock::time_point deadline)
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
        return changed.wait_until(lock, deadline, done);

    while (!done())
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        lock.unlock();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(static_cast<int>(std::min<long long>(left.count(), 2)));
        lock.lock();
    }
    return true;
}

void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, const std::function<bool()>& done)
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        changed.wait(lock, done);
        return;
    }
    while (!done())
    {
        lock.unlock();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
        lock.lock();
    }
}

void RunOffMessageThread(const std::function<void()>& work)
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        work();
        return;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    std::thread helper([&] {
        work();
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        WaitUntil(lock, changed, [&] { return finished; });
    }
    helper.join();
}
} // namespace MessageThreadWait

