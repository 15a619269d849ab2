#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Threads that a component starts for work that must not hold up the message thread (the
// pedal's disconnect, for instance). The owner joins them in its destructor, so none of
// them runs against the owner, or against what the owner was given, once it is gone. The
// work itself must end by its own bounds: a join waits for it.
class WorkerThreads
{
public:
    WorkerThreads() = default;
    ~WorkerThreads() { JoinAll(); }

    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    void Start(std::function<void()> work)
    {
        std::lock_guard<std::mutex> lock(mutex);
        threads.emplace_back(std::move(work));
    }

    // The threads started and not joined yet.
    size_t Unjoined()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return threads.size();
    }

    // Waits for every thread started so far. Not from one of the workers.
    void JoinAll()
    {
        std::vector<std::thread> joining;
        {
            std::lock_guard<std::mutex> lock(mutex);
            joining.swap(threads);
        }
        for (auto& t : joining)
            if (t.joinable())
                t.join();
    }

private:
    std::mutex mutex;
    std::vector<std::thread> threads;
};
