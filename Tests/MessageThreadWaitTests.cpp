#include "Utils/MessageThreadWait.h"

#include "MessageLoopFixture.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace std::chrono_literals;

class MessageThreadWaitTest : public MessageLoopFixture
{
protected:
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;

    // Sets `done` once the thread `tid` has begun to wait (`waiting`) and is seen asleep;
    // after the hang detector's limit in any case. Returns whether it was seen asleep.
    bool SetDoneOnceParked(pid_t tid, const std::atomic<bool>& waiting)
    {
        const bool parked = eventually([&] { return waiting.load() && ThreadIsParked(tid); }, 20s);
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        changed.notify_all();
        return parked;
    }
};

TEST_F(MessageThreadWaitTest, DispatchesWhileTheLoopRuns)
{
    std::atomic<bool> posted { false };
    juce::MessageManager::callAsync([&] { posted = true; });
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(MessageThreadWait::WaitUntil(lock, changed, [&] { return posted.load(); }, std::chrono::steady_clock::now() + 5s));
}

TEST_F(MessageThreadWaitTest, BlocksInsteadOfSpinningAfterQuit)
{
    QuitMessageLoop();
    // What the wait waits for comes only once the waiting thread is seen asleep: a wait
    // that spun would never be, and it would come at the hang detector's end.
    std::atomic<bool> waiting { false };
    auto setter = std::async(std::launch::async, [&, self = KernelThreadId()] { return SetDoneOnceParked(self, waiting); });

    const auto cpuBefore = ThreadCpuTime();
    bool came = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        waiting = true;
        came = MessageThreadWait::WaitUntil(lock, changed, [&] { return done; }, std::chrono::steady_clock::now() + 60s);
    }
    const auto cpu = ThreadCpuTime() - cpuBefore;

    EXPECT_TRUE(came);
    EXPECT_TRUE(setter.get()) << "the wait never blocked after the loop had quit";
    EXPECT_LT(cpu, 50ms) << "the wait used the processor after the loop had quit";
}
