#include "Device/DeviceFacts.h"

#include "CommandEngineSupport.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;
using EngineTest::Background;
using EngineTest::Latch;

namespace
{
// A lock that can be tried for a while (ThreadSanitizer does not follow std::timed_mutex).
class TimedLock
{
public:
    void lock()
    {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait(guard, [this] { return !held; });
        held = true;
    }

    bool try_lock_for(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> guard(mutex);
        if (!changed.wait_for(guard, limit, [this] { return !held; }))
            return false;
        held = true;
        return true;
    }

    void unlock()
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            held = false;
        }
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
};

// A provider whose answers a test steers. The device id answers at once; the effect
// lookup runs `lookup` first, as the controller's would take the module list's lock.
class SteeredFacts : public DeviceFacts
{
public:
    uint32_t VfmSupportFlags() override { return 0; }
    uint8_t MaxUnitCount() override { return 11; }
    uint32_t DeviceId() override { return 0x6E002800; }
    VfmEffect* FindDeviceEffect(uint32_t) override
    {
        if (lookup)
            lookup();
        return nullptr;
    }
    VfmEffect* BypassEffect() override { return nullptr; }
    uint8_t GetRealEffectIndex(uint8_t slot) override { return slot; }
    std::vector<VfmEffect*> ConnectedModelEffects() override { return {}; }
    bool HasFirstPedalResource() override { return false; }
    bool HasSecondPedalResource() override { return false; }

    std::function<void()> lookup;
};

uint32_t askDeviceId()
{
    return DeviceFacts::Ask<uint32_t>([](DeviceFacts& facts) { return facts.DeviceId(); }, 0);
}

void askEffect()
{
    DeviceFacts::Ask<VfmEffect*>([](DeviceFacts& facts) { return facts.FindDeviceEffect(1); }, nullptr);
}
} // namespace

TEST(DeviceFacts, AnswersComeFromTheInstalledProviderOrTheNoPedalValue)
{
    EXPECT_EQ(askDeviceId(), 0u);
    SteeredFacts facts;
    DeviceFacts::Install(&facts);
    EXPECT_EQ(askDeviceId(), 0x6E002800u);
    DeviceFacts::Uninstall(&facts);
    EXPECT_EQ(askDeviceId(), 0u);
}

// One thread holds the module list's lock and asks; another is answering a question whose
// answer takes that lock. With the registry locked across answers the two would wait for
// each other; the lookup here gives up after a while instead of hanging the test.
TEST(DeviceFacts, AQuestionAskedUnderALockTheAnswerTakesDoesNotDeadlock)
{
    TimedLock moduleList;
    Latch answering, holding;
    std::atomic<bool> lookupGotTheLock { false };
    SteeredFacts facts;
    facts.lookup = [&] {
        answering.Open();
        holding.Wait();
        if (moduleList.try_lock_for(10s))
        {
            lookupGotTheLock = true;
            moduleList.unlock();
        }
    };
    DeviceFacts::Install(&facts);

    Background lookup([] { askEffect(); });
    uint32_t idUnderTheLock = 0;
    Background holder([&] {
        answering.Wait();
        std::lock_guard<TimedLock> lock(moduleList);
        holding.Open();
        idUnderTheLock = askDeviceId();
    });
    EXPECT_TRUE(holder.WaitFinished(5s)) << "the question under the lock waited for the other answer";
    holder.Join();
    lookup.Join();
    EXPECT_EQ(idUnderTheLock, 0x6E002800u);
    EXPECT_TRUE(lookupGotTheLock);
    DeviceFacts::Uninstall(&facts);
}

TEST(DeviceFacts, UninstallWaitsForAnAnswerInProgressOnAnotherThread)
{
    Latch answering, release;
    std::atomic<bool> uninstalled { false };
    std::atomic<bool> uninstalledBeforeTheAnswerEnded { true };
    SteeredFacts facts;
    facts.lookup = [&] {
        answering.Open();
        release.Wait();
        uninstalledBeforeTheAnswerEnded = uninstalled.load();
    };
    DeviceFacts::Install(&facts);

    Background asker([] { askEffect(); });
    ASSERT_TRUE(answering.Wait());
    Background remover([&] {
        DeviceFacts::Uninstall(&facts);
        uninstalled = true;
    });
    // Once new questions get the no-pedal answer, Uninstall has taken the provider out and
    // can only be waiting for the answer in progress.
    EXPECT_TRUE(eventually([] { return askDeviceId() == 0; }));
    release.Open();
    EXPECT_TRUE(remover.WaitFinished(10s));
    remover.Join();
    asker.Join();
    EXPECT_FALSE(uninstalledBeforeTheAnswerEnded);
}

TEST(DeviceFacts, AProviderThatUninstallsItselfWhileAnsweringDoesNotWaitForItself)
{
    SteeredFacts facts;
    facts.lookup = [&] { DeviceFacts::Uninstall(&facts); };
    DeviceFacts::Install(&facts);
    EXPECT_TRUE(EngineTest::FinishesWithin(10s, [] { askEffect(); }));
    EXPECT_EQ(askDeviceId(), 0u);
}
