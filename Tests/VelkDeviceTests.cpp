/*
 * Drives the device's connection poll against a virtual pedal and checks which states it reaches,
 * which it announces and which ports stay open. A poll cycle on the message thread looks at the
 * ports and starts a connect or disconnect on another thread, whose outcome becomes the next
 * state. The tests run on the message thread, so they wait through WaitFor, which keeps the loop
 * turning, and hold single steps with hooks and gates. Hooks have to be in place before the step
 * they hold. Shutdown must cancel or wait for whatever is still running.
 */
#include "Device/Common/Timings.h"
#include "Device/Common/VelkDevice.h"
#include "Device/TonewrightMessages.h"
#include "VirtualPedal/VirtualPedal.h"

#include "CommandEngineSupport.h"
#include "HookedPorts.h"
#include "MessageLoopFixture.h"
#include "RecordingMidiInput.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace
{
// A device that connects the way the controller does: the pause, the ports opened, the
// handshake (here only a hook), then the completion, with success when the ports opened.
// Tests can hook into each step or replace the whole connect.
class TestDevice : public VelkDevice
{
public:
    explicit TestDevice(std::shared_ptr<MidiPorts> ports, const std::vector<std::string>& names = kMIDIPortNames)
        : VelkDevice(names, std::move(ports))
    {
    }

    // Runs while the overrides, hooks and counters still exist; the threads of the poll call into
    // them, so they have to be finished before these members go.
    ~TestDevice() override
    {
        Shutdown();
        WaitForPollThreads();
    }

    void Connect(std::function<void(bool)> done) override
    {
        // Counted before the hook runs, so a hook that tests connects == 1 sees its own first
        // attempt.
        ++connects;
        // Counts the end in a destructor, so each way out is covered: handled by the hook,
        // cancelled in the pause, completed or thrown.
        struct Ended
        {
            std::atomic<int>& count;
            ~Ended() { ++count; }
        } ended { connectsEnded };
        if (onConnect && onConnect(done))
            return;
        if (beforePause)
            beforePause();
        // False means that a disconnect or shutdown cancelled the pause; the attempt then ends
        // without opening ports or calling done.
        if (!PauseBeforeConnect())
            return;
        VelkDevice::Connect(done);
        if (handshake)
            handshake();
        // Reached even when a disconnect came during the opening or the handshake, so the base has
        // to ignore a completion that is out of date.
        done(midiManager.GetLastErrorString() == "-");
    }

    void Disconnect() override
    {
        {
            // Held for the record only. setState takes the same non-recursive mutex, so a state
            // announced by the base's disconnect on this thread would deadlock if the lock were
            // still held.
            std::lock_guard<std::mutex> lock(mutex);
            statesAtDisconnect.push_back(GetState());
        }
        ++disconnects;
        if (onDisconnect)
            onDisconnect();
        VelkDevice::Disconnect();
    }

    void timerCallback() override
    {
        VelkDevice::timerCallback();
        // Counted after the base's work, so a cycle in the count is a finished one.
        ++cycles;
    }

    std::vector<DeviceState> Announced()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return announced;
    }

    std::vector<DeviceState> StatesAtDisconnect()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return statesAtDisconnect;
    }

    // Writes the state directly, past setState, so nothing is added to the announced list.
    void ForceState(DeviceState s) { state.exchange(s); }
    MidiManager& Midi() { return midiManager; }
    CommandManager& Engine() { return commandManager; }
    bool UserDisconnected() const { return userDisconnected; }
    using VelkDevice::PauseBeforeConnect;

    // Set before the poll runs. onConnect returns true when it has handled the connect;
    // beforePause and handshake run at those steps of the connect; onDisconnect runs before
    // the base's disconnect (which a throw skips).
    std::function<bool(std::function<void(bool)>&)> onConnect;
    std::function<void()> beforePause, handshake, onDisconnect;
    std::atomic<int> connects { 0 }, connectsEnded { 0 }, disconnects { 0 }, cycles { 0 };

protected:
    void setState(DeviceState s) override
    {
        // Stored and recorded in one step, so the record's order is the states' order.
        std::lock_guard<std::mutex> lock(mutex);
        // The base runs under the lock, so nothing it calls may ask for Announced() or set another
        // state on this thread.
        VelkDevice::setState(s);
        announced.push_back(s);
    }

private:
    std::mutex mutex;
    std::vector<DeviceState> announced;
    std::vector<DeviceState> statesAtDisconnect;
};

// The ports of two pedals on one system, the first pedal's listed first.
class TwoPedalPorts : public MidiPorts
{
public:
    TwoPedalPorts(std::shared_ptr<MidiPorts> a, std::shared_ptr<MidiPorts> b) : first(std::move(a)), second(std::move(b)) {}

    std::vector<std::string> GetInputNames() override { return join(first->GetInputNames(), second->GetInputNames()); }
    std::vector<std::string> GetOutputNames() override { return join(first->GetOutputNames(), second->GetOutputNames()); }
    std::unique_ptr<MidiInputPort> OpenInput(const std::string& name, juce::MidiInputCallback* callback) override
    {
        // The first pedal gets the first try, so it wins when both use the same name.
        auto port = first->OpenInput(name, callback);
        // The move is needed: the conditional would otherwise copy the unique_ptr, which does not
        // compile.
        return port != nullptr ? std::move(port) : second->OpenInput(name, callback);
    }
    std::unique_ptr<MidiOutputPort> OpenOutput(const std::string& name) override
    {
        auto port = first->OpenOutput(name);
        return port != nullptr ? std::move(port) : second->OpenOutput(name);
    }

private:
    static std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    std::shared_ptr<MidiPorts> first, second;
};

} // namespace

class VelkDeviceTest : public MessageLoopFixture
{
protected:
    static Timings fastPoll()
    {
        auto timings = Timings::Get();
        timings.pollPeriodMs = 10;
        timings.connectPauseMs = 1;
        return timings;
    }

    // A pause far longer than any test waits, so that only a cancel can end it in time.
    static Timings longPause()
    {
        auto timings = fastPoll();
        timings.connectPauseMs = 60000;
        return timings;
    }

    // Lets the poll run `n` more cycles.
    bool RunCycles(TestDevice& device, int n)
    {
        // Counts from now: with 4 cycles finished and n = 3 the wait ends at 7. A poll that has
        // stopped makes the wait run out and return false.
        const int target = device.cycles + n;
        return WaitFor([&] { return device.cycles >= target; });
    }

    // Constructed with the fixture and so ahead of the devices, which the tests create as locals
    // and which are destroyed before it.
    EngineTest::ScopedTimings timings { fastPoll() };
    VirtualPedal pedal;
};

TEST_F(VelkDeviceTest, ConnectsWhenThePortsAppearAndAnnouncesConnected)
{
    pedal.Unplug();
    TestDevice device(pedal.Ports());
    device.Initialize();
    EXPECT_EQ(device.cycles, 1); // the first cycle runs at once
    ASSERT_TRUE(RunCycles(device, 3));
    EXPECT_EQ(device.connects, 0);
    EXPECT_EQ(device.GetState(), Offline);

    pedal.Plug();
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));
    // Exactly one entry: the cycles without ports and the steps of the connect announce nothing.
    EXPECT_EQ(device.Announced(), std::vector<DeviceState> { Connected });
    EXPECT_EQ(pedal.Ports()->OpenInputCount(), 1u);
    EXPECT_EQ(pedal.Ports()->OpenOutputCount(), 1u);
    ASSERT_TRUE(RunCycles(device, 3)); // the poll goes on and leaves a connected pedal alone
    EXPECT_EQ(device.connects, 1);
}

TEST_F(VelkDeviceTest, FamilyNameIsChosenOverTheExactName)
{
    VirtualPedal family;
    family.Ports()->SetPortNames("VELK PX Plus Series 1", "VELK PX Plus Series 1");
    // The exactly named pedal is listed first, so the order of the ports cannot be what makes the
    // family name win.
    TestDevice device(std::make_shared<TwoPedalPorts>(pedal.Ports(), family.Ports()));
    device.SetMIDIPorts(PX70QR_MIDI_PORTNAMES_MACOS);
    device.Initialize();
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));
    EXPECT_EQ(family.Ports()->OpenOutputCount(), 1u);
    EXPECT_EQ(pedal.Ports()->OpenOutputCount(), 0u);

    juce::MidiMessage request = VirtualPedal::Respondence(0);
    device.SendMessage(request);
    EXPECT_TRUE(family.Transcript().WaitForCount(1, 5s));
    EXPECT_EQ(pedal.Transcript().Size(), 0u);
}

TEST_F(VelkDeviceTest, ADeviceBuiltWithoutPortsUsesTheDefaultTheApplicationInstalled)
{
    // Puts the default back on each way out, including an ASSERT that returns early; a leftover
    // default would reach later tests in the process.
    struct RestoreSystemPorts
    {
        ~RestoreSystemPorts() { SetDefaultMidiPorts(nullptr); }
    } restore;
    EXPECT_EQ(std::dynamic_pointer_cast<VirtualPedalPorts>(DefaultMidiPorts()), nullptr);

    pedal.Ports()->SetPortNames("Default In", "Default Out");
    SetDefaultMidiPorts(pedal.Ports());
    // A null pointer selects the installed default. The name "Default" finds both "Default In" and
    // "Default Out", so a listed name need not be the whole port name.
    TestDevice device(nullptr, { "Default" });
    device.Initialize();
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));
    EXPECT_EQ(pedal.Ports()->OpenOutputCount(), 1u);

    SetDefaultMidiPorts(nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<VirtualPedalPorts>(DefaultMidiPorts()), nullptr);
}

TEST_F(VelkDeviceTest, InputWithoutOutputStartsNothing)
{
    pedal.Ports()->SetOffered(true, false);
    TestDevice device(pedal.Ports());
    device.Initialize();
    ASSERT_TRUE(RunCycles(device, 5));
    EXPECT_EQ(device.connects, 0);
    EXPECT_EQ(device.GetState(), Offline);
}

TEST_F(VelkDeviceTest, APortThatCannotBeOpenedEndsInErrorAndIsRetried)
{
    // The input still opens and only the output is refused, so a failed connect has an input to
    // close again.
    pedal.Ports()->SetOpenRefused(false, true);
    TestDevice device(pedal.Ports());
    std::mutex mutex;
    std::vector<std::string> errors;
    std::vector<size_t> portsLeftOpen;
    device.onConnect = [&](std::function<void(bool)>& done) {
        device.VelkDevice::Connect(done);
        const auto error = device.Midi().GetLastErrorString();
        {
            std::lock_guard<std::mutex> lock(mutex);
            errors.push_back(error);
            portsLeftOpen.push_back(pedal.Ports()->OpenInputCount() + pedal.Ports()->OpenOutputCount());
        }
        done(error == "-");
        return true;
    };
    device.Initialize();
    // Counts attempts begun: when the third starts, the first two have filled entries 0 and 1.
    ASSERT_TRUE(WaitFor([&] { return device.connects >= 3; }));
    ASSERT_TRUE(WaitFor([&] { return device.GetState() == Error; }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(errors[0], "Error opening output MIDI port: VELK PX-70QR+");
        EXPECT_EQ(errors[1], errors[0]);
        EXPECT_EQ(portsLeftOpen[0], 0u);
        EXPECT_EQ(portsLeftOpen[1], 0u);
    }

    // The error state needs no help from the user: a later cycle that finds the ports tries again.
    pedal.Ports()->SetOpenRefused(false, false);
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));
    EXPECT_EQ(device.Midi().GetLastErrorString(), "-");
}

TEST_F(VelkDeviceTest, UnplugWhileConnectedUnloadsSilentlyThenAnnouncesDisconnected)
{
    TestDevice device(pedal.Ports());
    device.Initialize();
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));

    pedal.Unplug();
    ASSERT_TRUE(WaitFor([&] { return device.disconnects == 1 && device.GetState() == Disconnected; }));
    // The poll enters Unloading before it calls Disconnect, and that state stays out of the
    // announced list checked below.
    EXPECT_EQ(device.StatesAtDisconnect(), std::vector<DeviceState> { Unloading });
    EXPECT_EQ(device.Announced(), (std::vector<DeviceState> { Connected, Disconnected }));
    // The disconnect thread clears the user's flag after the state, then restarts the poll.
    ASSERT_TRUE(RunCycles(device, 1));
    EXPECT_FALSE(device.UserDisconnected());
    EXPECT_EQ(pedal.Ports()->OpenInputCount(), 0u);
    EXPECT_EQ(pedal.Ports()->OpenOutputCount(), 0u);

    // The poll goes on: plugging in again connects.
    pedal.Plug();
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));
    EXPECT_EQ(device.connects, 2);
}

TEST_F(VelkDeviceTest, AfterAUsersDisconnectOnlyAReplugReconnects)
{
    TestDevice device(pedal.Ports());
    device.Initialize();
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));

    // A call from the test counts as the user's wish, so the poll leaves the pedal alone although
    // its ports are still listed.
    device.Disconnect();
    EXPECT_EQ(device.GetState(), Disconnected);
    ASSERT_TRUE(RunCycles(device, 5));
    EXPECT_EQ(device.connects, 1);
    EXPECT_EQ(device.GetState(), Disconnected);

    pedal.Unplug();
    // Waited for before plugging in again: the poll must have seen the ports gone, or the user's
    // disconnect would still stand.
    ASSERT_TRUE(WaitFor([&] { return device.GetState() == Offline; }));
    EXPECT_EQ(device.Announced(), (std::vector<DeviceState> { Connected, Disconnected, Offline }));

    pedal.Plug();
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));
    EXPECT_EQ(device.connects, 2);
}

TEST_F(VelkDeviceTest, ReconnectLetsThePollConnectAgain)
{
    TestDevice device(pedal.Ports());
    device.Initialize();
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));
    device.Disconnect();
    ASSERT_TRUE(RunCycles(device, 3));
    EXPECT_EQ(device.connects, 1);

    device.Reconnect();
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));
    EXPECT_EQ(device.connects, 2);
}

class VelkDeviceBusyStates : public VelkDeviceTest, public ::testing::WithParamInterface<DeviceState>
{
};

TEST_P(VelkDeviceBusyStates, StartNeitherConnectNorDisconnect)
{
    TestDevice device(pedal.Ports());
    // Forced before Initialize, so that even the first cycle, which runs at once, meets the busy
    // state.
    device.ForceState(GetParam());
    device.Initialize();
    ASSERT_TRUE(RunCycles(device, 5));
    // The same state has to hold back the disconnect that missing ports would otherwise start.
    pedal.Unplug();
    ASSERT_TRUE(RunCycles(device, 5));
    EXPECT_EQ(device.connects, 0);
    EXPECT_EQ(device.disconnects, 0);
    EXPECT_EQ(device.GetState(), GetParam());
    EXPECT_TRUE(device.isTimerRunning());
}

// The name of the state becomes part of the test name, so googletest needs it to be unique in the
// list and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(States, VelkDeviceBusyStates, ::testing::Values(Loading, UpgradingFx, Unloading, AllInitializing),
                         [](const ::testing::TestParamInfo<DeviceState>& info) {
                             return std::string(DeviceStateName(info.param));
                         });

// The moments of a connect attempt at which a disconnect or a shutdown may arrive.
enum class Moment
{
    Pause,     // during the pause before the ports open
    Opening,   // while the ports are being opened
    Handshake, // after the ports opened, before the completion
};

const char* MomentName(Moment m)
{
    switch (m)
    {
        case Moment::Pause:     return "Pause";
        case Moment::Opening:   return "Opening";
        case Moment::Handshake: return "Handshake";
    }
    return "?";
}

// Holds a connect attempt at one moment until the test lets it go on.
class VelkDeviceConnectRace : public VelkDeviceTest, public ::testing::WithParamInterface<Moment>
{
protected:
    // The hooks are set here, before a test calls Initialize. Members are built in declaration
    // order, so ports is ready when device takes it.
    VelkDeviceConnectRace() : ports(std::make_shared<HookedPorts>(pedal.Ports())), device(ports)
    {
        auto hold = [this] {
            reached.Open();
            goOn.Wait();
        };
        switch (GetParam())
        {
            // Only signals, since the attempt is then held by the real pause of 60 s, which a
            // cancel has to end. The other two moments block in the hook until goOn opens.
            case Moment::Pause:     device.beforePause = [this] { reached.Open(); }; break;
            case Moment::Opening:   ports->onOpenOutput = hold; break;
            case Moment::Handshake: device.handshake = hold; break;
        }
    }

    void ExpectNothingLeftOpen()
    {
        EXPECT_EQ(pedal.Ports()->OpenInputCount(), 0u);
        EXPECT_EQ(pedal.Ports()->OpenOutputCount(), 0u);
        if (GetParam() == Moment::Pause)
        {
            EXPECT_EQ(ports->opens, 0) << "the ports were opened after the pause was cancelled";
        }
    }

    // Only the pause's own moment pauses for long.
    EngineTest::ScopedTimings pause { GetParam() == Moment::Pause ? longPause() : fastPoll() };
    // The gates and ports come before the device, so they are destroyed after it and a hook still
    // running on one of its threads finds them intact.
    Gate reached, goOn;
    std::shared_ptr<HookedPorts> ports;
    TestDevice device;
};

TEST_P(VelkDeviceConnectRace, AUsersDisconnectIsNotUndoneByTheAttempt)
{
    device.Initialize();
    ASSERT_TRUE(WaitFor([&] { return reached.IsOpen(); }));

    // Called while the attempt is held. It may not wait for the attempt, because goOn opens only
    // after it returns.
    device.Disconnect();
    goOn.Open();
    // Far sooner than the pause would end by itself.
    ASSERT_TRUE(WaitFor([&] { return device.connectsEnded == 1; }));
    EXPECT_EQ(device.GetState(), Disconnected);
    // At the later moments the attempt ran on and called done after the disconnect, and even so
    // Connected must not appear.
    EXPECT_EQ(device.Announced(), std::vector<DeviceState> { Disconnected });
    EXPECT_TRUE(device.UserDisconnected());
    ExpectNothingLeftOpen();

    // The poll goes on and leaves the pedal disconnected.
    ASSERT_TRUE(RunCycles(device, 5));
    EXPECT_EQ(device.connects, 1);
    EXPECT_EQ(device.GetState(), Disconnected);
}

TEST_P(VelkDeviceConnectRace, ShutdownCancelsTheAttemptAndWaitsForIt)
{
    device.Initialize();
    ASSERT_TRUE(WaitFor([&] { return reached.IsOpen(); }));

    // The attempt goes on only once the shutdown is seen waiting.
    std::atomic<bool> shuttingDown { false };
    // Opens the gate from elsewhere once this thread is blocked in Shutdown, so the attempt cannot
    // end early and let a Shutdown that does not wait pass unnoticed.
    auto letGo = OpenOnceParked(goOn, KernelThreadId(), shuttingDown);
    const auto start = std::chrono::steady_clock::now();
    shuttingDown = true;
    device.Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(device.connectsEnded, 1) << "Shutdown returned while the attempt still ran";
    letGo.wait();
    EXPECT_EQ(device.GetState(), Disconnected);
    EXPECT_EQ(device.Announced(), std::vector<DeviceState> { Disconnected });
    EXPECT_FALSE(device.isTimerRunning());
    ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(Moments, VelkDeviceConnectRace, ::testing::Values(Moment::Pause, Moment::Opening, Moment::Handshake),
                         [](const ::testing::TestParamInfo<Moment>& info) { return std::string(MomentName(info.param)); });

// A controller that ignores the cancelled pause and carries on still opens nothing, talks
// to no closed port and changes no state.
TEST_F(VelkDeviceTest, ACancelledAttemptThatCarriesOnChangesNothing)
{
    // A command time-out far beyond the bound below, which only tells a refusal from a wait.
    auto timings = longPause();
    timings.commandTimeoutMs = 60000;
    EngineTest::ScopedTimings pause { timings };
    Gate entered;
    // Both flags start with the value that fails the checks, so the hook must have run and set
    // them.
    std::atomic<bool> paused { true }, executeThrew { false };
    std::atomic<int64_t> executeMs { -1 };
    TestDevice device(pedal.Ports());
    Command identity("Identity", 0x06, Messages::IdentityReq, Messages::IdentityResp, nullptr);
    device.Engine().AddCommand(identity);
    device.onConnect = [&](std::function<void(bool)>& done) {
        // Opened ahead of the pause, so the shutdown may arrive before the pause has begun and has
        // to cancel it all the same.
        entered.Open();
        paused = device.PauseBeforeConnect();
        device.VelkDevice::Connect(done);
        const auto start = std::chrono::steady_clock::now();
        // The refusal arrives as an exception, caught here so that the hook can time it and still
        // go on to done.
        try
        {
            CommandDescription description;
            description.id = 0x06;
            device.ExecuteCommand(description);
        }
        catch (const std::runtime_error&)
        {
            executeThrew = true;
        }
        executeMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // Claims success for a cancelled attempt, which must not turn the state into Connected.
        done(true);
        return true;
    };
    device.Initialize();
    ASSERT_TRUE(WaitFor([&] { return entered.IsOpen(); }));

    const auto start = std::chrono::steady_clock::now();
    device.Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "the pause held up the shutdown";
    EXPECT_FALSE(paused);
    EXPECT_TRUE(executeThrew);
    EXPECT_LT(executeMs, 20000);
    EXPECT_EQ(pedal.Ports()->OpenOutputCount(), 0u);
    EXPECT_EQ(pedal.Transcript().Size(), 0u);
    EXPECT_EQ(device.GetState(), Disconnected);
    EXPECT_EQ(device.Announced(), std::vector<DeviceState> { Disconnected });
    EXPECT_FALSE(device.isTimerRunning());
}

TEST_F(VelkDeviceTest, ADisconnectThreadEndingAfterShutdownDoesNotRestartThePoll)
{
    Gate entered, release;
    TestDevice device(pedal.Ports());
    device.Initialize();
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));

    device.onDisconnect = [&] {
        if (juce::MessageManager::existsAndIsCurrentThread())
            return; // Shutdown's own disconnect
        entered.Open();
        release.Wait();
    };
    pedal.Unplug();
    ASSERT_TRUE(WaitFor([&] { return entered.IsOpen(); }));
    // The disconnect thread ends only once the shutdown is seen waiting.
    std::atomic<bool> shuttingDown { false };
    auto letGo = OpenOnceParked(release, KernelThreadId(), shuttingDown);
    shuttingDown = true;
    device.Shutdown(); // waits for the disconnect thread
    letGo.wait();
    EXPECT_EQ(device.disconnects, 2);
    EXPECT_EQ(device.GetState(), Disconnected);
    // A disconnect thread normally restarts the poll as it ends; after a shutdown it must not.
    EXPECT_FALSE(device.isTimerRunning());
}

TEST_F(VelkDeviceTest, AThrowingConnectEndsInErrorAndThePollGoesOn)
{
    std::string errorSeenByRetry;
    TestDevice device(pedal.Ports());
    device.onConnect = [&](std::function<void(bool)>&) -> bool {
        if (device.connects == 1)
            throw std::runtime_error("boom");
        errorSeenByRetry = device.GetLastErrorString(); // the base's connect clears it
        return false;
    };
    device.Initialize();
    ASSERT_TRUE(WaitFor([&] { return device.connects >= 2 && device.IsConnected(); }));
    EXPECT_EQ(device.Announced(), (std::vector<DeviceState> { Error, Connected }));
    EXPECT_EQ(errorSeenByRetry, "boom");
}

TEST_F(VelkDeviceTest, AThrowingDisconnectEndsInErrorAndThePollGoesOn)
{
    TestDevice device(pedal.Ports());
    device.Initialize();
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));
    device.onDisconnect = [&] {
        // Only the first call throws, because the destructor disconnects once more through
        // Shutdown and an exception there would end the process.
        if (device.disconnects == 1)
            throw std::runtime_error("unplug failed");
    };
    pedal.Unplug();
    ASSERT_TRUE(WaitFor([&] { return device.GetState() == Error; }));
    EXPECT_EQ(device.GetLastErrorString(), "unplug failed");
    EXPECT_FALSE(device.UserDisconnected());

    pedal.Plug();
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));
}

TEST_F(VelkDeviceTest, AConnectWithoutCompletionDoesNotStopThePoll)
{
    TestDevice device(pedal.Ports());
    // True claims the first connect as handled though done is never called; the poll has to notice
    // the end of the attempt by itself and try again.
    device.onConnect = [&](std::function<void(bool)>&) { return device.connects == 1; };
    device.Initialize();
    ASSERT_TRUE(WaitFor([&] { return device.connects >= 2 && device.IsConnected(); }));
}

TEST_F(VelkDeviceTest, ConnectWhileConnectedOnlyClearsTheUsersFlag)
{
    TestDevice device(pedal.Ports()); // no poll: nothing else connects
    device.Disconnect();
    ASSERT_TRUE(device.UserDisconnected());
    device.ForceState(Connected);

    bool called = false;
    device.VelkDevice::Connect([&](bool) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_FALSE(device.UserDisconnected());
    EXPECT_EQ(pedal.Ports()->OpenOutputCount(), 0u); // nothing was opened
}

TEST_F(VelkDeviceTest, NothingOpensAfterShutdown)
{
    TestDevice device(pedal.Ports());
    // Shutdown without an Initialize before it has to work as well, and it bars the connect that
    // follows.
    device.Shutdown();
    device.VelkDevice::Connect([](bool) {});
    EXPECT_EQ(pedal.Ports()->OpenOutputCount(), 0u);
    EXPECT_EQ(pedal.Ports()->OpenInputCount(), 0u);
}

TEST_F(VelkDeviceTest, EnqueueIsDroppedWhileOfflineOnly)
{
    TestDevice device(pedal.Ports());
    CommandDescription unknown;
    // No command with this id is registered, so reaching the engine shows as an exception. Offline
    // drops it before that; Disconnected does not.
    unknown.id = 7;
    EXPECT_NO_THROW(device.EnqueueCommand(unknown));
    EXPECT_EQ(device.Engine().GetLastErrorString(), "-");

    device.ForceState(Disconnected);
    EXPECT_THROW(device.EnqueueCommand(unknown), std::runtime_error);
    EXPECT_EQ(device.Engine().GetLastErrorString(), "ERROR enqueuing: unknown command - 7");
}

TEST_F(VelkDeviceTest, ExecutesTheIdentityCommandThroughTheVirtualPedal)
{
    TestDevice device(pedal.Ports());
    Command identity("Identity", 0x06, Messages::IdentityReq, Messages::IdentityResp, nullptr);
    device.Engine().AddCommand(identity);
    device.Initialize();
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));

    // Written by the requester and read only after join, which makes the plain pointer enough.
    Command* ran = nullptr;
    std::thread requester([&] {
        CommandDescription description;
        description.id = 0x06;
        ran = device.ExecuteCommand(description);
    });
    // The requester blocks; this thread keeps the message loop going meanwhile.
    EXPECT_TRUE(pedal.Transcript().WaitFor(Messages::IdentityReq, 5s).has_value());
    requester.join();

    EXPECT_EQ(pedal.Transcript().Messages(), (std::vector<std::vector<uint8_t>> { { 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 } }));
    ASSERT_NE(ran, nullptr);
    // The transcript above holds the whole message, F0 to F7, while a reply is stored without
    // these two framing bytes.
    EXPECT_EQ(ran->replies[0].bytes,
              (std::vector<unsigned char> { 0x7E, 0x00, 0x06, 0x02, 0x52, 0x6E, 0x00, 0x28, 0x00, 0x31, 0x2E, 0x30, 0x30 }));
}

// Shutdown on the message thread waits for a delivery in progress on the input thread and
// dispatches nothing meanwhile.
TEST_F(VelkDeviceTest, ShutdownWaitsForADeliveryWithoutDispatching)
{
    // Declared ahead of the device, so the listener and the gates outlive the threads that use
    // them.
    RecordingMidiInput listener;
    Gate entered, release;
    std::atomic<bool> postedRan { false };
    TestDevice device(pedal.Ports());
    device.Initialize();
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));

    listener.onMessage = [&](const juce::MidiMessage&) {
        entered.Open();
        release.Wait();
    };
    device.Midi().AddListener(&listener);
    pedal.SendNotice(VirtualPedal::Respondence(0));
    ASSERT_TRUE(entered.Wait());

    // Queued on the loop of this thread: it can run before the check only if Shutdown dispatches
    // messages while it waits.
    juce::MessageManager::callAsync([&] { postedRan = true; });
    // The delivery ends only once the shutdown is seen waiting.
    std::atomic<bool> shuttingDown { false };
    auto letGo = OpenOnceParked(release, KernelThreadId(), shuttingDown);
    shuttingDown = true;
    device.Shutdown();
    EXPECT_TRUE(release.IsOpen()) << "Shutdown returned while the delivery still ran";
    letGo.wait();
    EXPECT_FALSE(postedRan) << "Shutdown dispatched messages";
    EXPECT_EQ(device.GetState(), Disconnected);
    EXPECT_EQ(pedal.Ports()->OpenInputCount(), 0u);
    device.Midi().RemoveListener(&listener);
}

// The first poll cycle, asked for from another thread, runs on the message thread without
// holding up the caller.
TEST_F(VelkDeviceTest, InitializeFromAnotherThreadDoesNotWaitForTheMessageThread)
{
    TestDevice device(pedal.Ports());
    // This thread is the message thread and stays blocked in wait_for, so an Initialize that
    // waited for it would run into the 5 s limit.
    auto initialized = std::async(std::launch::async, [&] { device.Initialize(); });
    // Nothing is dispatched while the caller runs.
    EXPECT_EQ(initialized.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(device.cycles, 0);
    EXPECT_TRUE(WaitFor([&] { return device.IsConnected(); }));
}

TEST_F(VelkDeviceTest, PortNamesCanBeReplacedWhileThePollRuns)
{
    pedal.Ports()->SetPortNames("VELK PX Plus Series", "VELK PX Plus Series");
    TestDevice device(pedal.Ports());
    device.Initialize();
    std::atomic<bool> stop { false };
    // Swaps two lists without a break while the poll reads them. The flag is tested only between
    // rounds, so the loop ends with the second list in place, the one that the final connect uses.
    std::thread server([&] {
        while (!stop)
        {
            device.SetMIDIPorts(kMIDIPortNames);
            device.SetMIDIPorts(PX70QR_MIDI_PORTNAMES_MACOS);
        }
    });
    // EXPECT and not ASSERT: returning early would destroy a std::thread that was not joined,
    // which ends the process.
    EXPECT_TRUE(RunCycles(device, 10));
    stop = true;
    server.join();
    EXPECT_TRUE(WaitFor([&] { return device.IsConnected(); }));
}

TEST_F(VelkDeviceTest, SendsRaceNoPortChange)
{
    TestDevice device(pedal.Ports());
    device.Initialize();
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));

    std::atomic<bool> stop { false };
    std::vector<std::thread> senders;
    // The senders keep going while the ports close and open, so SendMessage also has to cope with
    // having no port.
    for (int i = 0; i < 3; ++i)
        senders.emplace_back([&] {
            juce::MidiMessage m = VirtualPedal::Respondence(0);
            while (!stop)
                device.SendMessage(m);
        });
    for (int i = 0; i < 5; ++i)
    {
        pedal.Unplug();
        // Each change is awaited before the next, so that each of the five rounds is a real
        // disconnect and connect. A failed wait breaks out to the joins below instead of returning
        // past them.
        const bool gone = WaitFor([&] { return device.GetState() == Disconnected; });
        pedal.Plug();
        const bool back = WaitFor([&] { return device.IsConnected(); });
        EXPECT_TRUE(gone && back) << "cycle " << i;
        if (!gone || !back)
            break;
    }
    stop = true;
    for (auto& t : senders)
        t.join();
}
