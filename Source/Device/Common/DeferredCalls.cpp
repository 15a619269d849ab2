#include "Device/Common/DeferredCalls.h"


DeferredCalls::~DeferredCalls()
{
    Close();
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
}

bool DeferredCalls::Post(std::function<void()> call)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed)
            return false;
        calls.push_back(std::move(call));
        if (!thread.joinable())
        {
            thread = std::thread([this] { loop(); });
            threadId = thread.get_id();
        }
    }
    changed.notify_all();
    return true;
}

void DeferredCalls::WaitIdle()
{
    std::unique_lock<std::mutex> lock(mutex);
    if (std::this_thread::get_id() == threadId)
        return;
    // A plain wait: deferred calls never wait for the message thread (see the rule at the
    // top of Utils/ThreadSafeBroadcaster.h).
    changed.wait(lock, [this] { return calls.empty() && !busy; });
}

void DeferredCalls::Close()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
    }
    WaitIdle();
}

void DeferredCalls::loop()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (true)
    {
        changed.wait(lock, [this] { return stopping || !calls.empty(); });
        if (calls.empty())
            return;
        auto call = std::move(calls.front());
        calls.pop_front();
        busy = true;
        lock.unlock();
        try
        {
            call();
        }
        catch (...)
        {
            // Nobody is left to hand it to; the call records what it wants kept.
        }
        call = nullptr;
        lock.lock();
        busy = false;
        changed.notify_all();
    }
}
