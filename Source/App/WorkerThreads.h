#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

// Threads that a component starts for work that must not hold up the message thread (the
// pedal's disconnect, for instance). Every thread is joined before the owner is gone, so
// none of them runs against the owner, or against what the owner was given, once it is
// gone. The work itself must end by its own bounds: a join waits for it.
//
// A thread is joined as soon as it has finished rather than when the owner goes, so that
// an owner that starts one per click does not pile them up: a thread that finishes hands
// itself over as the last finished one and joins the one it replaces, which has finished
// its work already. So at any moment the threads not joined are the running ones and at
// most one finished one; the owner's JoinAll takes all of them.
class WorkerThreads
{
public:
    WorkerThreads() = default;
    ~WorkerThreads() { JoinAll(); }

    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Starts `work` on a thread of its own and returns at once; never waits for another
    // thread.
    void Start(std::function<void()> work)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const uint64_t id = nextId++;
        // The lock is held until the thread is listed, so its hand-over below finds it.
        running.emplace(id, std::thread([this, id, work = std::move(work)]() mutable {
            work();
            work = nullptr;
            finished(id);
        }));
    }

    // The threads started and not joined yet.
    size_t Unjoined()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return running.size() + (lastFinished.joinable() ? 1 : 0);
    }

    // Waits for every thread started so far. Not from one of the workers.
    void JoinAll()
    {
        std::map<uint64_t, std::thread> joining;
        std::thread finishedOne;
        {
            std::lock_guard<std::mutex> lock(mutex);
            joining.swap(running);
            finishedOne = std::move(lastFinished);
        }
        for (auto& entry : joining)
            entry.second.join();
        if (finishedOne.joinable())
            finishedOne.join();
    }

private:
    // The end of the thread `id`, on that thread.
    void finished(uint64_t id)
    {
        std::thread previous;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto it = running.find(id);
            // JoinAll has taken it and joins it.
            if (it == running.end())
                return;
            previous = std::move(lastFinished);
            lastFinished = std::move(it->second);
            running.erase(it);
        }
        // The previous one has done its work and at most joins the one before it.
        if (previous.joinable())
            previous.join();
    }

    std::mutex mutex;
    uint64_t nextId = 0;
    std::map<uint64_t, std::thread> running;
    std::thread lastFinished;
};
