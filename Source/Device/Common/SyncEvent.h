#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// A wake-up flag with a wait: signals given while nobody waits are kept (once) for the
// next wait.
class SyncEvent
{
public:
    // Sets the flag and wakes every waiter. The flag is set under the mutex, so a waiter
    // that has just found it clear cannot miss it before it starts to wait.
    void Signal();

    // Waits at most ms milliseconds for the flag. Returns true when it timed out, false
    // when the event was signalled (a flag found set is always "signalled"). Always leaves
    // the flag clear.
    bool WaitFor(int32_t ms);

private:
    std::mutex mutex;
    std::condition_variable condition;
    std::atomic<bool> signalled { false };
};
