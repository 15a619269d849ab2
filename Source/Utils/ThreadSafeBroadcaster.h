#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Threads and the message thread: the one rule of this program
// ==============================================================
//
// Listener and delegate lists, MIDI ports, the command engine and the device's poll all
// follow the same rule, so that no chain of waits can ever run through the message thread:
//
// 1. Nothing that runs for a list or a port waits for the message thread. A notice, a
//    listener call, a MIDI delivery, a command handler, and the connect and poll threads
//    never call juce::MessageManager::callFunctionOnMessageThread, never take a
//    juce::MessageManagerLock, and never wait for a thread that does. Work for the message
//    thread is posted with MessageThreadPosts::Post (Utils/MessageThreadPosts.h, which
//    keeps every post out of the framework's teardown) and holds a
//    juce::Component::SafePointer (or a juce::WeakReference) to its target, which it
//    checks when it runs:
//
//        void StateChanged() override
//        {
//            MessageThreadPosts::Post([page = juce::Component::SafePointer<Page>(this)] {
//                if (page != nullptr)
//                    page->updateState();
//            });
//        }
//
//    Posted calls run in the order they were posted, and each list delivers its
//    asynchronous notices in the order they were raised, so a page sees Loading before
//    Connected. The notifying thread does not wait for the page.
//
// 2. Removing a listener (RemoveListener, the list's destructor), closing a port, and
//    shutting the device down wait only for calls in progress on other threads. By rule 1
//    those calls finish without the message thread, so these are plain blocking waits, on
//    the message thread too: no dispatch loop runs inside RemoveListener or a destructor,
//    so no timer, posted call or repaint runs in the middle of one. A component removes
//    itself in its destructor; a call it posted earlier finds its SafePointer null.
//
// 3. No busy waits. Every wait blocks on a condition, with a deadline where one is due, and
//    keeps blocking (not spinning) after the application has quit.
//
// The message thread may still wait for the pedal (a command through the device): that
// wait needs only the command worker and the MIDI input thread, which by rule 1 never wait
// for the message thread.

// A locked list of listener pointers with an enable switch. It owns nothing, but it guards
// lifetimes: once RemoveListener has returned, no call reaches that listener any more, and
// calls that were already running on other threads have finished. A listener therefore
// removes itself before it is destroyed and is safe from every notice, however late.
template <typename T>
class ThreadSafeBroadcaster
{
public:
    ThreadSafeBroadcaster() : ThreadSafeBroadcaster(std::chrono::milliseconds(kLongestHoldMs)) {}

    // Tests lengthen the hold, so that on a loaded machine only the stalls they make count
    // as stalls; the program keeps kLongestHoldMs.
    explicit ThreadSafeBroadcaster(std::chrono::milliseconds longestHold)
        : shared(std::make_shared<Shared>()), longestHold(longestHold)
    {
    }

    virtual ~ThreadSafeBroadcaster()
    {
        std::deque<Notice> dropped; // destroyed after the lock is released
        std::thread delivery;
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            shared->closed = true;
            shared->listeners.clear();
            dropped.swap(shared->pending);
            shared->changed.notify_all();
            shared->changed.wait(lock, [this] { return !shared->hasCallOnOtherThread(nullptr, true); });
            delivery = std::move(shared->delivery);
        }
        if (!delivery.joinable())
            return;
        // A list destroyed from within one of its own asynchronous calls cannot join the
        // thread it runs on; that thread ends by itself once the call returns.
        if (delivery.get_id() == std::this_thread::get_id())
            delivery.detach();
        else
            delivery.join();
    }

    virtual bool AddListener(T listener)
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->closed || shared->contains(listener))
            return false;
        shared->listeners.push_back(listener);
        return true;
    }

    // Also drops the listener's asynchronous notices that have not been delivered yet, in
    // one pass over the queue however long it is.
    virtual bool RemoveListener(T listener)
    {
        std::deque<Notice> dropped; // destroyed after the lock is released
        std::unique_lock<std::mutex> lock(shared->mutex);
        auto& list = shared->listeners;
        const auto it = std::find(list.begin(), list.end(), listener);
        if (it == list.end())
            return false;
        list.erase(it);
        std::deque<Notice> kept;
        for (auto& notice : shared->pending)
            (notice.listener == listener ? dropped : kept).push_back(std::move(notice));
        shared->pending.swap(kept);
        // Producers held back by a full queue may go on.
        shared->changed.notify_all();
        // A listener may remove itself from within its own call: only calls on other
        // threads are waited for.
        shared->changed.wait(lock, [this, listener] { return !shared->hasCallOnOtherThread(listener, false); });
        return true;
    }

    // Calls every listener in list order on the calling thread. The list lock is not held
    // during the calls, so a listener may add or remove listeners.
    void ForEachListener(std::function<void(T&)> action)
    {
        if (!enabled.load())
            return;
        std::vector<T> snapshot;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            snapshot = shared->listeners;
        }
        for (auto& listener : snapshot)
            shared->callIfListed(listener, action);
    }

    // Queues a call for every listener and returns without waiting. The list's one delivery
    // thread makes the calls in the order they were raised, so each listener sees its
    // notices in order, and a stream of notices costs no more threads. A listener removed
    // before its turn is not called. Since every call of the list waits for the one before,
    // a call does its work quickly or posts it elsewhere (see the rule above).
    //
    // The queue is bounded, and nothing is dropped: past kMaxPendingNotices a producer is
    // paced by the delivery. It is held until the delivery has taken as many calls off the
    // queue as it adds (producers held at once take turns), so a flood (a stream of readings
    // while a listener is slow) costs neither unbounded memory nor a removal that never
    // ends, and a producer never waits for a whole backlog, only for its own share.
    //
    // A stalled delivery (a call that runs for kLongestHoldMs, a listener waiting for
    // something) paces nobody: the producer held when the delivery last moved that long ago
    // queues anyway, and so does every producer after it, at once, until the delivery takes
    // its next call. A stall therefore costs each producer one short wait at most. That
    // matters because the producers are the MIDI input thread (within a command's run), the
    // poll and connect threads and the message thread: none of them may slow to the pace of
    // a listener that is stuck. Meanwhile the queue grows past the bound; once the delivery
    // moves again, producers are paced again and the backlog drains at the delivery's pace.
    // The delivery thread itself (a listener raising a notice) is never held, since only it
    // empties the queue.
    void AsyncForEachListener(std::function<void(T&)> action)
    {
        if (!enabled.load())
            return;
        std::unique_lock<std::mutex> lock(shared->mutex);
        if (shared->closed || shared->listeners.empty())
            return;
        auto& s = *shared;
        const auto adding = s.listeners.size();
        if (s.pending.size() + adding > kMaxPendingNotices && !s.stalled && std::this_thread::get_id() != s.delivery.get_id())
        {
            // The delivery count this producer waits for: its own share after the shares
            // of the producers held before it.
            const auto turn = std::max(s.claimed, s.delivered) + adding;
            s.claimed = turn;
            ++s.heldProducers;
            while (!s.closed && !s.stalled && s.delivered < turn && s.pending.size() + s.listeners.size() > kMaxPendingNotices)
            {
                const auto stallAt = s.progressAt + longestHold;
                if (std::chrono::steady_clock::now() >= stallAt)
                {
                    s.stalled = true;
                    s.changed.notify_all();
                    break;
                }
                s.changed.wait_until(lock, stallAt);
            }
            if (--s.heldProducers == 0)
                s.claimed = 0;
            if (s.closed || s.listeners.empty())
                return;
        }
        // A stall is timed from when the delivery last moved or, if it had nothing to do,
        // from when it got work again.
        if (s.pending.empty())
            s.progressAt = std::chrono::steady_clock::now();
        for (auto listener : s.listeners)
            s.pending.push_back({ listener, action });
        if (!s.delivery.joinable())
            s.delivery = std::thread(&Shared::deliver, shared);
        s.changed.notify_all();
    }

    // Calls queued and not yet started.
    size_t PendingNotices() const
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        return shared->pending.size();
    }

    static constexpr size_t kMaxPendingNotices = 4096;
    // How long the delivery may go without taking a call before it counts as stalled:
    // short, since the producer held meanwhile may be the message thread or the MIDI input,
    // and still far longer than a call that does its work quickly takes.
    static constexpr int kLongestHoldMs = 100;

    std::atomic<bool> enabled { true };

private:
    struct Notice
    {
        T listener;
        std::function<void(T&)> action;
    };

    struct Shared
    {
        struct ActiveCall
        {
            T listener;
            std::thread::id thread;
        };

        std::mutex mutex;
        std::condition_variable changed;
        std::vector<T> listeners;
        std::vector<ActiveCall> active;
        std::deque<Notice> pending;
        std::thread delivery;
        bool closed = false;
        // Calls the delivery thread has taken off the queue, and when it last took one: a
        // delivery that has not moved for a whole hold is stalled until it takes the next.
        uint64_t delivered = 0;
        std::chrono::steady_clock::time_point progressAt = std::chrono::steady_clock::now();
        bool stalled = false;
        // The delivery count up to which held producers have claimed their turns (0 when
        // none is held).
        uint64_t claimed = 0;
        int heldProducers = 0;

        bool contains(const T& listener) const
        {
            for (const auto& l : listeners)
                if (l == listener)
                    return true;
            return false;
        }

        bool hasCallOnOtherThread(const T& listener, bool anyListener) const
        {
            const auto self = std::this_thread::get_id();
            for (const auto& call : active)
                if ((anyListener || call.listener == listener) && call.thread != self)
                    return true;
            return false;
        }

        // Marks a call as running, under the lock; the mark keeps RemoveListener waiting.
        void beginCall(const T& listener) { active.push_back({ listener, std::this_thread::get_id() }); }

        void endCall(const T& listener)
        {
            const auto self = std::this_thread::get_id();
            for (auto it = active.begin(); it != active.end(); ++it)
            {
                if (it->listener == listener && it->thread == self)
                {
                    active.erase(it);
                    break;
                }
            }
            changed.notify_all();
        }

        // Calls `action` with the listener only while it is still registered.
        void callIfListed(T listener, std::function<void(T&)>& action)
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!contains(listener))
                    return;
                beginCall(listener);
            }
            struct Done
            {
                Shared& s;
                T listener;
                ~Done()
                {
                    std::lock_guard<std::mutex> lock(s.mutex);
                    s.endCall(listener);
                }
            } done { *this, listener };
            T target = listener;
            action(target);
        }

        // The delivery thread: runs until the list is destroyed.
        static void deliver(std::shared_ptr<Shared> state)
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            while (true)
            {
                state->changed.wait(lock, [&state] { return state->closed || !state->pending.empty(); });
                if (state->closed)
                    return;
                Notice notice = std::move(state->pending.front());
                state->pending.pop_front();
                ++state->delivered;
                state->progressAt = std::chrono::steady_clock::now();
                state->stalled = false;
                if (state->heldProducers > 0)
                    state->changed.notify_all();
                if (!state->contains(notice.listener))
                    continue;
                state->beginCall(notice.listener);
                lock.unlock();
                try
                {
                    T target = notice.listener;
                    notice.action(target);
                }
                catch (...)
                {
                    // Nobody waits for an asynchronous call, so there is nobody to tell.
                }
                notice.action = nullptr;
                lock.lock();
                state->endCall(notice.listener);
            }
        }
    };

    std::shared_ptr<Shared> shared;
    const std::chrono::milliseconds longestHold;
};
