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

    void SetDoneAfter(std::chrono::milliseconds delay)
    {
        std::this_thread::sleep_for(delay);
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        changed.notify_all();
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
    auto setter = std::async(std::launch::async, [&] { SetDoneAfter(300ms); });

    const auto cpuBefore = ThreadCpuTime();
    const auto start = std::chrono::steady_clock::now();
    bool came = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        came = MessageThreadWait::WaitUntil(lock, changed, [&] { return done; }, std::chrono::steady_clock::now() + 5s);
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    const auto cpu = ThreadCpuTime() - cpuBefore;

    EXPECT_TRUE(came);
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(cpu, 50ms) << "the wait used the processor after the loop had quit";
}
