// Quitting while the pedal is busy: what only reads or analyses is abandoned at once and the
// shutdown returns quickly, while writes to the pedal's patch memory end first, so the
// pedal is never left half old and half new; and the caller of BeginShutdown never waits.

#include "Device/Common/Timings.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightMessages.h"

#include "FileTransferSupport.h"
#include "PatchTestSupport.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using namespace PatchTestBlocks;

namespace
{
// The product's waits, with the poll quick so that nothing but the subject takes time.
Timings ProductTimings()
{
    Timings timings;
    timings.pollPeriodMs = 10;
    timings.connectPauseMs = 1;
    return timings;
}

// The shutdown's tests hold the pedal's answer for as long as they need it, and give the
// host's waits for it a time-out far beyond this bound: only a shutdown that abandons the
// wait returns within it. On an idle machine it returns in well under a second; the bound
// only tells that from a shutdown that waits.
constexpr auto kShutdownBound = 20s;

// An answer the pedal keeps until the test lets it go (`times` requests, 0 for all).
PedalReaction Held(int times = 0)
{
    PedalReaction reaction;
    reaction.hold = true;
    reaction.times = times;
    return reaction;
}

// Runs `call` on a thread of its own and tells whether it returned within `bound`; the call
// is waited for in any case before this returns, so `release` (letting go what the call
// might wait for) runs first.
bool ReturnsWithin(std::chrono::milliseconds bound, const std::function<void()>& call, const std::function<void()>& release)
{
    auto running = std::async(std::launch::async, call);
    const bool returned = running.wait_for(bound) == std::future_status::ready;
    release();
    running.get();
    return returned;
}

std::chrono::milliseconds TimeOf(const std::function<void()>& call)
{
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}
} // namespace

class TonewrightQuitIr : public FileTransferTest
{
};

TEST_F(TonewrightQuitIr, ShutdownDuringAnIrAnalysisFailsItAndReturnsAtOnce)
{
    EngineTest::ScopedTimings product { EngineTest::WhileAnswersAreHeld(ProductTimings()) };
    // The pedal analyses for as long as the test lets it.
    pedal.Script(Messages::AnalyzeIRLoad, Held());
    const auto wav = ShortWav();
    std::atomic<int> imported { -1 };
    std::thread importer([&] { imported = controller->ImportIR(1, wav, "Slow Room") ? 1 : 0; });
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::AnalyzeIRLoad, 20s).has_value());
    ASSERT_TRUE(pedal.WaitUntilIdle(20s));

    size_t stillHeld = 0;
    const bool returned = ReturnsWithin(kShutdownBound, [&] { controller->Shutdown(); }, [&] { stillHeld = pedal.ReleaseHeld(); });
    importer.join();

    EXPECT_TRUE(returned) << "the shutdown waited for the analysis";
    EXPECT_GE(stillHeld, 1u) << "the analysis was answered before the shutdown returned";
    EXPECT_EQ(imported.load(), 0);
    EXPECT_EQ(controller->GetState(), Disconnected);
    // The remote modes were left all the same.
    EXPECT_TRUE(pedal.Transcript().WaitFor(Messages::ExitSyncMode, 20s).has_value());
}

// A derived controller whose override a follow-up thread is inside when the derived part
// starts to go: the destructor's stop must wait for that thread, not only fail its commands.
class SlowOverrideController : public ControllerProbe
{
public:
    SlowOverrideController(std::shared_ptr<MidiPorts> ports, std::atomic<bool>& gone, std::atomic<int>& lateCalls)
        : ControllerProbe(std::move(ports)), gone(gone), lateCalls(lateCalls)
    {
    }
    ~SlowOverrideController() override
    {
        stopping = true;
        stopEngine();
        gone = true;
    }

    std::atomic<bool> entered { false };

    uint32_t DeviceId() override
    {
        if (std::this_thread::get_id() != owner)
        {
            entered = true;
            // A destructor that does not wait for this call reaches its end meanwhile; one
            // that waits is seen asleep in its stop, and this call may end.
            eventually([this] { return gone || (stopping && ThreadIsParked(ownerThread)); }, 20s);
            if (gone)
                ++lateCalls;
        }
        return ControllerProbe::DeviceId();
    }

private:
    const std::thread::id owner = std::this_thread::get_id();
    const pid_t ownerThread = KernelThreadId();
    std::atomic<bool> stopping { false };
    std::atomic<bool>& gone;
    std::atomic<int>& lateCalls;
};

class TonewrightQuitFollowUps : public ControllerTest
{
};

TEST_F(TonewrightQuitFollowUps, ADerivedControllersStopWaitsForAFollowUpInsideItsOverride)
{
    std::atomic<bool> gone { false };
    std::atomic<int> lateCalls { 0 };
    auto derived = std::make_unique<SlowOverrideController>(pedal.Ports(), gone, lateCalls);
    // The switch's first step asks which pedal this is, on the follow-up's thread.
    derived->SetEmulation(1, false);
    ASSERT_TRUE(WaitFor([&] { return derived->entered.load(); }, 5s));

    derived.reset();

    EXPECT_EQ(lateCalls.load(), 0) << "the override ran on after its object's part had gone";
}

class TonewrightQuitPatches : public PatchTest
{
};

TEST_F(TonewrightQuitPatches, ShutdownDuringAReadOfTheListFailsItAndReturnsAtOnce)
{
    ASSERT_TRUE(ConnectForPatches(false));
    EngineTest::ScopedTimings product { EngineTest::WhileAnswersAreHeld(ProductTimings()) };
    // Every read waits for the test: the whole read would take as long as its time-outs.
    pedal.Script(Messages::Patch_AdvancedDumpReq, Held());
    std::atomic<bool> readEnded { false };
    std::thread reader([&] {
        try
        {
            controller->loadPatches();
        }
        catch (const std::exception&)
        {
        }
        readEnded = true;
    });
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::Patch_AdvancedDumpReq, 20s).has_value());
    ASSERT_TRUE(pedal.WaitUntilIdle(20s));

    std::atomic<bool> readEndedWhileHeld { false };
    size_t stillHeld = 0;
    const bool returned = ReturnsWithin(
        kShutdownBound,
        [&] {
            controller->Shutdown();
            // The read has given up too, so nothing of it is left to hold the program's exit.
            readEndedWhileHeld = WaitFor([&] { return readEnded.load(); }, kShutdownBound);
        },
        [&] { stillHeld = pedal.ReleaseHeld(); });
    reader.join();

    EXPECT_TRUE(returned) << "the shutdown waited for the read";
    EXPECT_TRUE(readEndedWhileHeld.load()) << "the read went on after the shutdown";
    EXPECT_GE(stillHeld, 1u);
    EXPECT_EQ(controller->GetState(), Disconnected);
}

// A request of another thread after the shutdown fails at once instead of waiting out its
// time-out behind closed ports.
TEST_F(TonewrightQuitPatches, RequestsAfterTheShutdownFailAtOnce)
{
    ASSERT_TRUE(ConnectForPatches(false));
    // A request that waited out its time-out would take far longer than the bound below.
    EngineTest::ScopedTimings product { EngineTest::WhileAnswersAreHeld(ProductTimings()) };
    controller->Shutdown();
    std::string thrown;
    std::chrono::milliseconds took {};
    std::thread other([&] {
        took = TimeOf([&] { thrown = EngineTest::ErrorOf([&] { controller->ExecuteCommand(Describe(TWCommand::PatchInfo)); }); });
    });
    other.join();
    EXPECT_FALSE(thrown.empty());
    // Far below the time-out: the bound only tells a refusal from a wait.
    EXPECT_LT(took, kShutdownBound) << took.count() << " ms";
}

namespace
{
struct WriteCase
{
    const char* name;
    bool posted; // one patch at a time through PostPatchWrite, else one list write
};
} // namespace

class TonewrightQuitWrites : public PatchTest, public ::testing::WithParamInterface<WriteCase>
{
};

TEST_P(TonewrightQuitWrites, ShutdownLetsTheWritesEndAndEveryPatchReachesThePedal)
{
    ASSERT_TRUE(ConnectForPatches());
    const std::vector<uint32_t> slots { 30, 31, 32, 33 };
    std::vector<DevicePatch> list;
    for (uint32_t slot : slots)
        list.push_back(Decoded(Make("Quit " + std::to_string(slot), "", 0x02000060 + slot), slot));
    // The pedal keeps its answer to the first patch until the test has begun the shutdown:
    // the writes are surely under way then. The host's time-outs are only hang detectors.
    EngineTest::ScopedTimings patient { EngineTest::WhileAnswersAreHeld(Timings::Get()) };
    pedal.Script(Messages::Patch_AdvancedDumpRep, Held(1));
    if (GetParam().posted)
    {
        for (const auto& patch : list)
            controller->PostPatchWrite(controller->GetConnectionSerial(), { patch.name }, [c = controller.get(), p = patch]() mutable {
                return c->WritePatch(&p, false, false, 0, false);
            });
    }
    else
    {
        controller->WritePatch(list);
    }
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::Patch_AdvancedDumpRep, 10s).has_value());

    std::atomic<bool> finished { false };
    std::atomic<bool> finishedOnCaller { false };
    const auto caller = std::this_thread::get_id();
    controller->BeginShutdown([&] {
        finishedOnCaller = std::this_thread::get_id() == caller;
        finished = true;
    });
    // The caller went on at once: the writes, and with them the shutdown, are still going.
    EXPECT_FALSE(controller->HasShutDown());
    EXPECT_FALSE(finished.load());
    ASSERT_TRUE(pedal.WaitUntilIdle(20s));
    EXPECT_EQ(pedal.ReleaseHeld(), 1u);
    ASSERT_TRUE(WaitFor([&] { return finished.load(); }, 60s));
    EXPECT_FALSE(finishedOnCaller.load());
    EXPECT_TRUE(controller->HasShutDown());

    const auto memory = PedalState().memory;
    for (uint32_t slot : slots)
        EXPECT_EQ(memory[slot], Vec(Make("Quit " + std::to_string(slot), "", 0x02000060 + slot))) << slot;
    EXPECT_EQ(controller->GetState(), Disconnected);
    EXPECT_TRUE(pedal.Transcript().WaitFor(Messages::ExitSyncMode, 20s).has_value());
}

INSTANTIATE_TEST_SUITE_P(Writes, TonewrightQuitWrites,
                         ::testing::Values(WriteCase { "list_write", false }, WriteCase { "posted_writes", true }),
                         [](const auto& info) { return std::string(info.param.name); });

// A second BeginShutdown, and the Shutdown of the destructor, wait for the first instead of
// running another; the second's completion is not called.
TEST_F(TonewrightQuitPatches, OnlyTheFirstBeginShutdownRuns)
{
    ASSERT_TRUE(ConnectForPatches(false));
    std::atomic<int> firsts { 0 };
    std::atomic<int> seconds { 0 };
    controller->BeginShutdown([&] { ++firsts; });
    controller->BeginShutdown([&] { ++seconds; });
    controller->Shutdown();
    EXPECT_TRUE(controller->HasShutDown());
    EXPECT_EQ(firsts.load(), 1);
    EXPECT_EQ(seconds.load(), 0);
    EXPECT_EQ(SentMatching(Messages::ExitSyncMode).size(), 1u);
}

// For a caller that must not wait for the pedal (the firmware window's OK on the message
// thread): the disconnect, which waits for the pedal to leave its modes, runs elsewhere.
TEST_F(TonewrightQuitPatches, DisconnectLaterReturnsAtOnceAndTheDisconnectFollows)
{
    ASSERT_TRUE(ConnectForPatches(false));
    // Leaving the modes takes the pedal as long as the test lets it; the host's wait for it
    // is only a hang detector.
    Timings patient = Timings::Get();
    patient.leaveModesTimeoutMs = 60000;
    EngineTest::ScopedTimings patientTimings { patient };
    pedal.Script(Messages::ExitSyncMode, Held(1));
    auto later = std::async(std::launch::async, [&] { controller->DisconnectLater(); });
    const bool returned = later.wait_for(kShutdownBound) == std::future_status::ready;
    // The disconnect waits for the pedal, which this call did not.
    const auto stateThen = controller->GetState();
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::ExitSyncMode, 20s).has_value());
    ASSERT_TRUE(pedal.WaitUntilIdle(20s));
    EXPECT_EQ(pedal.ReleaseHeld(), 1u);
    later.wait();
    EXPECT_TRUE(returned) << "DisconnectLater waited for the pedal";
    EXPECT_EQ(stateThen, Connected);
    ASSERT_TRUE(WaitFor([&] { return controller->GetState() == Disconnected; }, 20s));
    EXPECT_FALSE(SentMatching(Messages::ExitSyncMode).empty());
}
