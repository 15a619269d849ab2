#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Calls that an engine callback asked for but must not make itself (see EngineCallback),
// run one at a time, in the order in which they were posted, on a thread of their own
// that starts with the first call.
//
// The owner closes it before anything the calls use goes away: Close waits for every call
// already taken, and none is taken afterwards. A call must not wait for the thread that
// closes (the message thread included: see the rule at the top of
// Utils/ThreadSafeBroadcaster.h), nor destroy the owner.
class DeferredCalls
{
public:
    DeferredCalls() = default;
    // Closes, then ends the thread.
    ~DeferredCalls();

    DeferredCalls(const DeferredCalls&) = delete;
    DeferredCalls& operator=(const DeferredCalls&) = delete;

    // Queues `call`; false, and it never runs, once closed. A call that throws ends
    // without taking the thread with it: a caller that wants the failure records it in
    // the call.
    bool Post(std::function<void()> call);

    // Returns when every call posted so far has run. On the calls' own thread it returns
    // at once: the calls before the one that waits have run, and it cannot wait for itself
    // or for those after it.
    void WaitIdle();

    // Takes no more calls, then waits as WaitIdle does.
    void Close();

private:
    void loop();

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> calls;
    bool busy = false;
    bool closed = false;
    bool stopping = false;
    std::thread thread;
    std::thread::id threadId;
};
