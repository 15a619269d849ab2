/*
 * Keeps a wake-up in a flag that the next wait consumes.
 */
#include "Device/Common/SyncEvent.h"

#include <chrono>

void SyncEvent::Signal()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Repeated signals before a wait merge into one.
        if (signalled.exchange(true))
            return;
    }
    condition.notify_all();
}

bool SyncEvent::WaitFor(int32_t ms)
{
    std::unique_lock<std::mutex> lock(mutex);
    bool woken = signalled.load();
    // Zero or negative ms only polls.
    if (!woken && ms > 0)
        woken = condition.wait_for(lock, std::chrono::milliseconds(ms), [this] { return signalled.load(); });
    signalled.store(false);
    return !woken;
}
