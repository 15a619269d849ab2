#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Utils/MessageThreadWait.h"

// Base of the long-lived objects: a failure deep in a worker thread is recorded where it
// happens and read later by whoever shows it.
class ErrorReporter
{
public:
    ErrorReporter() = default;
    virtual ~ErrorReporter() = default;

    void reportError(const std::string& text);
    // Records what() of a std::exception; any other exception travels on to the caller.
    void reportError(std::exception_ptr error);
    // As reportError, for a thread that has nobody to pass a failure on to: an exception
    // of another kind has no text and is only logged.
    void recordFailure(std::exception_ptr error);

    // The newest text, or "-" when there is none.
    std::string GetLastErrorString();
    void ClearErrors();
    void GetErrorList(std::vector<std::string>& out);
    void LogErrorList(const std::string& name);

private:
    std::vector<std::string> errors;
    std::mutex mutex;
};

// A locked list of listener pointers. It owns nothing, but it guards lifetimes: once
// RemoveListener has returned, no call reaches that listener any more, and calls that were
// already running on other threads have finished. So a listener removes itself in its
// destructor and is safe from every notice, however late its thread runs. On the message
// thread that wait keeps dispatching, so a call blocked on a hop onto the message thread
// finishes instead of deadlocking against the thread that removes its listener.
template <typename T>
class ThreadSafeBroadcaster
{
public:
    ThreadSafeBroadcaster() : shared(std::make_shared<Shared>()) {}

    virtual ~ThreadSafeBroadcaster()
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        shared->closed = true;
        shared->listeners.clear();
        MessageThreadWait::WaitUntil(lock, shared->changed, [this] { return !shared->hasCallOnOtherThread(nullptr, true); });
    }

    virtual bool AddListener(T listener)
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->closed || shared->contains(listener))
            return false;
        shared->listeners.push_back(listener);
        return true;
    }

    virtual bool RemoveListener(T listener)
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        auto& list = shared->listeners;
        for (auto it = list.begin(); it != list.end(); ++it)
        {
            if (*it == listener)
            {
                list.erase(it);
                // A listener may remove itself from within its own call: only calls on
                // other threads are waited for.
                MessageThreadWait::WaitUntil(lock, shared->changed,
                                         [this, listener] { return !shared->hasCallOnOtherThread(listener, false); });
                return true;
            }
        }
        return false;
    }

    // Calls every listener in list order on the calling thread. The list lock is not held
    // during the calls, so a listener may add or remove listeners, and a call that waits
    // for the message thread cannot deadlock with the message thread removing a listener.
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
            Shared::call(shared, listener, action);
    }

    // Calls every listener on a detached thread of its own; does not wait for them. A
    // listener removed before its thread runs is not called.
    void AsyncForEachListener(std::function<void(T&)> action)
    {
        if (!enabled.load())
            return;
        std::lock_guard<std::mutex> lock(shared->mutex);
        for (auto listener : shared->listeners)
        {
            std::thread([state = shared, listener, action]() mutable {
                try
                {
                    Shared::call(state, listener, action);
                }
                catch (...)
                {
                    // A detached thread has nobody to pass an exception to.
                }
            }).detach();
        }
    }

    std::atomic<bool> enabled { true };

private:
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
        bool closed = false;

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

        // Calls `action` with the listener only while it is still registered, and keeps
        // the call visible to RemoveListener until it has returned.
        static void call(const std::shared_ptr<Shared>& state, T listener, std::function<void(T&)>& action)
        {
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                if (!state->contains(listener))
                    return;
                state->active.push_back({ listener, std::this_thread::get_id() });
            }
            struct Done
            {
                Shared& s;
                T listener;
                ~Done()
                {
                    std::lock_guard<std::mutex> lock(s.mutex);
                    const auto self = std::this_thread::get_id();
                    for (auto it = s.active.begin(); it != s.active.end(); ++it)
                    {
                        if (it->listener == listener && it->thread == self)
                        {
                            s.active.erase(it);
                            break;
                        }
                    }
                    s.changed.notify_all();
                }
            } done { *state, listener };
            T target = listener;
            action(target);
        }
    };

    std::shared_ptr<Shared> shared;
};
