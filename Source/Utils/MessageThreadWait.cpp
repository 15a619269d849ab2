#include "Utils/MessageThreadWait.h"

#include <juce_events/juce_events.h>

#include <algorithm>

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
        // The dispatch loop blocks for up to the slice when there is nothing to dispatch.
        const bool loopRuns =
            juce::MessageManager::getInstance()->runDispatchLoopUntil(static_cast<int>(std::min<long long>(left.count(), 2)));
        lock.lock();
        // After the application has quit the loop returns at once: block instead of spinning.
        if (!loopRuns)
            return changed.wait_until(lock, deadline, done);
    }
    return true;
}
} // namespace MessageThreadWait
