/*
 * Runs a device against a virtual pedal and lets command handlers call back into the device that
 * is running them. A test connects through the fixture, starts a blocking command on a background
 * thread and keeps the message loop turning while the handler acts on the MIDI input thread or the
 * engine's worker. Disconnects and shutdowns asked for there must be carried out later by another
 * thread, and a nested blocking command must be refused. Handlers and hooks capture locals of the
 * test, so the tests that work in rounds destroy the device at the end of each round.
 */
#include "Device/Common/Timings.h"
#include "Device/Common/VelkDevice.h"
#include "Device/TonewrightMessages.h"
#include "VirtualPedal/VirtualPedal.h"

#include "CommandEngineSupport.h"
#include "MessageLoopFixture.h"
#include "RecordingMidiInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>

using namespace std::chrono_literals;
using EngineTest::Background;
using EngineTest::Latch;

// What handlers do to the device they belong to: disconnect it, shut it down, run another
// command. They run as engine callbacks, which hold up the engine while they run.
namespace
{
class CallbackDevice : public VelkDevice
{
public:
    CallbackDevice(std::shared_ptr<MidiPorts> ports, std::atomic<bool>& shutdownBegun)
        : VelkDevice(kMIDIPortNames, std::move(ports)), shutdownBegun(shutdownBegun)
    {
    }

    // Stops everything here and not in the base, because by the time the base destructor runs the
    // overrides and onState are gone and a poll thread could no longer reach them.
    ~CallbackDevice() override
    {
        Shutdown();
        WaitForPollThreads();
    }

    // Opens the ports through the base and reports the outcome at once, without a pause or
    // handshake; "-" is the MIDI manager's text for no error.
    void Connect(std::function<void(bool)> done) override
    {
        VelkDevice::Connect(done);
        done(midiManager.GetLastErrorString() == "-");
    }

    // Raises the flag before the base starts waiting, so a test can tell that a shutdown is under
    // way while it is still blocked.
    void Shutdown() override
    {
        shutdownBegun = true;
        VelkDevice::Shutdown();
    }

    CommandManager& Engine() { return commandManager; }
    MidiManager& Midi() { return midiManager; }

    // Set before Initialize; runs on the announcing thread before the state is stored.
    std::function<void(DeviceState)> onState;

protected:
    void setState(DeviceState newState) override
    {
        if (onState)
            onState(newState);
        VelkDevice::setState(newState);
    }

private:
    std::atomic<bool>& shutdownBegun;
};

constexpr uint64_t kIdentity = 0x06;
constexpr uint64_t kTwice = 0x07;

// Blocks until the command ends and returns the error text, or "(no error)" when nothing was
// thrown. Outside handlers the tests run it on a background thread, because the message loop has
// to keep running.
std::string executeError(CallbackDevice& device, uint64_t id, uint32_t timeout)
{
    CommandDescription description;
    description.id = id;
    description.timeout = timeout;
    return EngineTest::ErrorOf([&] { device.ExecuteCommand(description); });
}
} // namespace

class VelkDeviceEngineCallbacks : public MessageLoopFixture
{
protected:
    // Registers "Identity" (request and reply) and "Twice" (the identity request twice,
    // not in lock-step, so its handler prepares the second request on the worker while the
    // first reply is being delivered), both with `handler`, and connects.
    void Connect(Command::Handler handler)
    {
        Command identity("Identity", kIdentity, Messages::IdentityReq, Messages::IdentityResp, handler);
        Command twice("Twice", kTwice, { Messages::IdentityReq, Messages::IdentityReq }, { Messages::IdentityResp }, handler);
        twice.lockStep = false;
        device->Engine().AddCommand(identity);
        device->Engine().AddCommand(twice);
        // Sees each message before the engine does.
        deliveredBefore = delivering.Messages().size();
        device->Midi().AddListener(&delivering);
        device->Initialize();
        ASSERT_TRUE(WaitFor([&] { return device->IsConnected(); }));
    }

    // Whether a blocking call finished, while the message loop keeps going.
    bool Finished(Background& call) { return WaitFor([&] { return call.WaitFinished(0ms); }, 10s); }

    // A poll every 10 ms.
    EngineTest::ScopedTimings timings { [] {
        auto fast = Timings::Get();
        fast.pollPeriodMs = 10;
        return fast;
    }() };
    VirtualPedal pedal;
    std::atomic<bool> shutdownBegun { false };
    RecordingMidiInput delivering;
    size_t deliveredBefore = 0;
    // Optional so that a test can destroy and rebuild it between rounds. As the last member it is
    // destroyed first, while the pedal, the flag and the recorder still exist.
    std::optional<CallbackDevice> device { std::in_place, pedal.Ports(), shutdownBegun };
};

TEST_F(VelkDeviceEngineCallbacks, AHandlerThatDisconnectsOrShutsDownLeavesItToAnotherThread)
{
    enum class Action
    {
        Disconnect,
        Shutdown,
    };
    const struct
    {
        const char* name;
        uint64_t command;
        Action action;
    } cases[] = {
        { "disconnect from a reply's handler on the MIDI input thread", kIdentity, Action::Disconnect },
        { "disconnect from the worker while a reply waits for the command", kTwice, Action::Disconnect },
        { "shutdown from a reply's handler on the MIDI input thread", kIdentity, Action::Shutdown },
        { "shutdown from the worker while a reply waits for the command", kTwice, Action::Shutdown },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        device.reset();
        device.emplace(pedal.Ports(), shutdownBegun);
        std::atomic<bool> acted { false };
        std::atomic<DeviceState> stateRightAfter { Offline };
        std::atomic<size_t> inputsRightAfter { 0 };
        Connect([&](Command& command, bool received) {
            // Twice acts when its second request, index 1, is prepared on the worker; Identity
            // acts once its reply has completed it. The acted flag keeps it to one action per
            // round.
            const bool onWorker = !received && command.requestIndex == 1;
            const bool onInput = received && command.state == CommandState::Completed && command.id == kIdentity;
            if (acted || !(c.command == kTwice ? onWorker : onInput))
                return false;
            if (onWorker)
            {
                // The first reply is on its way to this command, whose run lock the worker
                // holds: closing the input now would wait for that delivery for good.
                delivering.WaitForCount(deliveredBefore + 1);
            }
            acted = true;
            if (c.action == Action::Disconnect)
                device->Disconnect();
            else
                device->Shutdown();
            // Read while the handler still runs: the device must look untouched here, because the
            // real work waits for another thread.
            stateRightAfter = device->GetState();
            inputsRightAfter = pedal.Ports()->OpenInputCount();
            return false;
        });

        Background requester([&] { executeError(*device, c.command, 5000); });
        EXPECT_TRUE(Finished(requester));
        requester.Join();
        EXPECT_TRUE(acted);
        EXPECT_EQ(stateRightAfter, Connected) << "nothing changed inside the handler";
        EXPECT_EQ(inputsRightAfter, 1u);

        EXPECT_TRUE(WaitFor([&] {
            return device->GetState() == Disconnected && pedal.Ports()->OpenInputCount() == 0
                   && pedal.Ports()->OpenOutputCount() == 0;
        }));
        // In the shutdown rounds this is a second Shutdown, which has to return as well. Off the
        // test's thread, a hang shows as Finished giving up after 10 s.
        Background closer([&] { device->Shutdown(); });
        EXPECT_TRUE(Finished(closer));
        closer.Join();
        EXPECT_EQ(device->GetState(), Disconnected);
        EXPECT_FALSE(device->isTimerRunning());
        device.reset(); // its handler uses this round's locals
    }
}

TEST_F(VelkDeviceEngineCallbacks, AHandlerThatExecutesFailsAtOnceAndInputKeepsFlowing)
{
    std::mutex mutex;
    std::string inner;
    Connect([&](Command& command, bool received) {
        if (received && command.state == CommandState::Completed && command.id == kIdentity)
        {
            const auto error = executeError(*device, kTwice, 60000); // would block input for a minute
            std::lock_guard<std::mutex> lock(mutex);
            // The handler runs again for the second Identity below, so only the first refusal is
            // kept.
            if (inner.empty())
                inner = error;
        }
        return false;
    });

    std::string outer;
    Background requester([&] { outer = executeError(*device, kIdentity, 5000); });
    EXPECT_TRUE(Finished(requester));
    requester.Join();
    EXPECT_EQ(outer, "(no error)");
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(inner, "ERROR executing command : Twice - blocking call inside an engine callback");
    }
    // The outer command succeeded, yet the engine's last error is still the one left by the
    // refused inner command.
    EXPECT_EQ(device->Engine().GetLastErrorString(), inner);
    EXPECT_EQ(pedal.Transcript().Size(), 1u) << "the refused command sent nothing";

    Background again([&] { outer = executeError(*device, kIdentity, 5000); });
    EXPECT_TRUE(Finished(again));
    again.Join();
    EXPECT_EQ(outer, "(no error)");
}

TEST_F(VelkDeviceEngineCallbacks, ADeferredDisconnectNeverOutlivesShutdownOrTheDevice)
{
    for (const bool destroy : { false, true })
    {
        SCOPED_TRACE(destroy ? "destroying the device" : "Shutdown");
        device.reset();
        // Cleared after the reset, whose destructor raises it through Shutdown; the other way
        // round, the wait below would pass before the closer had begun.
        shutdownBegun = false;
        device.emplace(pedal.Ports(), shutdownBegun);
        Latch held, release;
        std::atomic<bool> closed { false };
        // Starts as true so that the test also fails if the hook never gets past its wait.
        std::atomic<bool> closedBeforeTheDisconnectEnded { true };
        device->onState = [&](DeviceState s) {
            // Holds the handler's deferred disconnect (the first) until the test lets go.
            if (s != Disconnected || held.IsOpen())
                return;
            // Opened before waiting, so the Disconnected announced by the shutdown itself returns
            // above instead of blocking here too.
            held.Open();
            release.Wait();
            closedBeforeTheDisconnectEnded = closed.load();
        };
        Connect([&](Command& command, bool received) {
            if (received && command.state == CommandState::Completed && command.id == kIdentity)
                device->Disconnect();
            return false;
        });

        Background requester([&] { executeError(*device, kIdentity, 5000); });
        EXPECT_TRUE(Finished(requester));
        requester.Join();
        EXPECT_TRUE(WaitFor([&] { return held.IsOpen(); }));

        Background closer([&] {
            if (destroy)
                device.reset();
            else
                device->Shutdown();
            closed = true;
        });
        EXPECT_TRUE(WaitFor([&] { return shutdownBegun.load(); }));
        // Released only after the shutdown has begun, so that a shutdown which failed to wait
        // could get ahead and set closed.
        release.Open();
        EXPECT_TRUE(Finished(closer));
        closer.Join();
        EXPECT_FALSE(closedBeforeTheDisconnectEnded);
        device.reset(); // its hooks use this round's locals
    }
}
