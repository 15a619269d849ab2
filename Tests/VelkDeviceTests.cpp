#include "Device/Common/Timings.h"
#include "Device/Common/VelkDevice.h"
#include "Device/TonewrightMessages.h"
#include "VirtualPedal/VirtualPedal.h"

#include "CommandEngineSupport.h"
#include "MessageLoopFixture.h"
#include "RecordingMidiInput.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace
{
// A device whose connect only opens the ports and reports whether that worked, as the
// controller's handshake would after a first command. Tests can replace both halves.
class TestDevice : public VelkDevice
{
public:
    explicit TestDevice(std::shared_ptr<MidiPorts> ports, const std::vector<std::string>& names = kMIDIPortNames)
        : VelkDevice(names, std::move(ports))
    {
    }

    ~TestDevice() override
    {
        Shutdown();
        WaitForPollThreads();
    }

    void Connect(std::function<void(bool)> done) override
    {
        ++connects;
        if (onConnect && onConnect(done))
            return;
        VelkDevice::Connect(done);
        done(midiManager.GetLastErrorString() == "-");
    }

    void Disconnect() override
    {
        {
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

    void ForceState(DeviceState s) { state.exchange(s); }
    void JoinPollThreads() { WaitForPollThreads(); }
    MidiManager& Midi() { return midiManager; }
    CommandManager& Engine() { return commandManager; }
    bool UserDisconnected() const { return userDisconnected; }

    // Set before the poll runs. onConnect returns true when it has handled the connect;
    // onDisconnect runs before the base's disconnect (which a throw skips).
    std::function<bool(std::function<void(bool)>&)> onConnect;
    std::function<void()> onDisconnect;
    std::atomic<int> connects { 0 }, disconnects { 0 }, cycles { 0 };

protected:
    void setState(DeviceState s) override
    {
        // Stored and recorded in one step, so the record's order is the states' order.
        std::lock_guard<std::mutex> lock(mutex);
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
        auto port = first->OpenInput(name, callback);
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

using Gate = EngineTest::Latch;
} // namespace

class VelkDeviceTest : public MessageLoopFixture
{
protected:
    static Timings fastPoll()
    {
        auto timings = Timings::Get();
        timings.pollPeriodMs = 10;
        return timings;
    }

    // Lets the poll run `n` more cycles.
    bool RunCycles(TestDevice& device, int n)
    {
        const int target = device.cycles + n;
        return WaitFor([&] { return device.cycles >= target; });
    }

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
    ASSERT_TRUE(WaitFor([&] { return device.connects >= 3; }));
    ASSERT_TRUE(WaitFor([&] { return device.GetState() == Error; }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(errors[0], "Error opening output MIDI port: VELK PX-70QR+");
        EXPECT_EQ(errors[1], errors[0]);
        EXPECT_EQ(portsLeftOpen[0], 0u);
        EXPECT_EQ(portsLeftOpen[1], 0u);
    }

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
    EXPECT_EQ(device.StatesAtDisconnect(), std::vector<DeviceState> { Unloading });
    EXPECT_EQ(device.Announced(), (std::vector<DeviceState> { Connected, Disconnected }));
    device.JoinPollThreads(); // the disconnect thread clears the flag after the announcement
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

    device.Disconnect();
    EXPECT_EQ(device.GetState(), Disconnected);
    ASSERT_TRUE(RunCycles(device, 5));
    EXPECT_EQ(device.connects, 1);
    EXPECT_EQ(device.GetState(), Disconnected);

    pedal.Unplug();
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
    device.ForceState(GetParam());
    device.Initialize();
    ASSERT_TRUE(RunCycles(device, 5));
    pedal.Unplug();
    ASSERT_TRUE(RunCycles(device, 5));
    EXPECT_EQ(device.connects, 0);
    EXPECT_EQ(device.disconnects, 0);
    EXPECT_EQ(device.GetState(), GetParam());
    EXPECT_TRUE(device.isTimerRunning());
}

INSTANTIATE_TEST_SUITE_P(States, VelkDeviceBusyStates, ::testing::Values(Loading, UpgradingFx, Unloading, AllInitializing),
                         [](const ::testing::TestParamInfo<DeviceState>& info) {
                             return std::string(DeviceStateName(info.param));
                         });

TEST_F(VelkDeviceTest, ACompletionAfterShutdownChangesNothing)
{
    Gate entered, release;
    std::atomic<bool> returned { false };
    TestDevice device(pedal.Ports());
    device.onConnect = [&](std::function<void(bool)>& done) {
        entered.Open();
        release.Wait();
        done(true);
        returned = true;
        return true;
    };
    device.Initialize();
    ASSERT_TRUE(entered.Wait());

    device.Shutdown();
    EXPECT_EQ(device.GetState(), Disconnected);
    release.Open();
    ASSERT_TRUE(WaitFor([&] { return returned.load(); }));
    // The completion has returned: had it restarted the poll, the timer would run now.
    EXPECT_EQ(device.GetState(), Disconnected);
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
    ASSERT_TRUE(WaitFor([&] { return entered.Wait(0ms); }));
    device.Shutdown();
    release.Open();
    device.JoinPollThreads();
    EXPECT_EQ(device.disconnects, 2);
    EXPECT_EQ(device.GetState(), Disconnected);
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
    device.onConnect = [&](std::function<void(bool)>&) { return device.connects == 1; };
    device.Initialize();
    ASSERT_TRUE(WaitFor([&] { return device.connects >= 2 && device.IsConnected(); }));
}

TEST_F(VelkDeviceTest, ConnectWhileConnectedOnlyClearsTheUsersFlag)
{
    TestDevice device(pedal.Ports());
    device.Initialize();
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));
    device.Shutdown(); // keep the poll out of the way
    device.ForceState(Connected);

    bool called = false;
    device.VelkDevice::Connect([&](bool) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_FALSE(device.UserDisconnected());
    EXPECT_EQ(pedal.Ports()->OpenOutputCount(), 0u); // nothing was opened
}

TEST_F(VelkDeviceTest, EnqueueIsDroppedWhileOfflineOnly)
{
    TestDevice device(pedal.Ports());
    CommandDescription unknown;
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

    Command* ran = nullptr;
    std::thread requester([&] {
        CommandDescription description;
        description.id = 0x06;
        ran = device.ExecuteCommand(description);
    });
    // The requester blocks; this thread keeps the message loop going meanwhile.
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::IdentityReq, 5s).has_value());
    requester.join();

    EXPECT_EQ(pedal.Transcript().Messages(), (std::vector<std::vector<uint8_t>> { { 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 } }));
    ASSERT_NE(ran, nullptr);
    EXPECT_EQ(ran->replies[0].bytes,
              (std::vector<unsigned char> { 0x7E, 0x00, 0x06, 0x02, 0x52, 0x6E, 0x00, 0x28, 0x00, 0x31, 0x2E, 0x30, 0x30 }));
}

TEST_F(VelkDeviceTest, ShutdownOnTheMessageThreadWhileTheInputThreadWaitsForIt)
{
    RecordingMidiInput hopper;
    std::atomic<bool> entered { false }, hopped { false };
    TestDevice device(pedal.Ports());
    device.Initialize();
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));

    hopper.onMessage = [&](const juce::MidiMessage&) {
        entered = true;
        SetOnMessageThread(hopped);
    };
    device.Midi().AddListener(&hopper);
    pedal.SendNotice(VirtualPedal::Respondence(0));
    // No dispatching: the delivery stays stuck on its hop.
    ASSERT_TRUE(eventually([&] { return entered.load(); }));

    device.Shutdown();
    EXPECT_TRUE(hopped);
    EXPECT_EQ(device.GetState(), Disconnected);
    device.Midi().RemoveListener(&hopper);
}

TEST_F(VelkDeviceTest, PortNamesCanBeReplacedWhileThePollRuns)
{
    pedal.Ports()->SetPortNames("VELK PX Plus Series", "VELK PX Plus Series");
    TestDevice device(pedal.Ports());
    device.Initialize();
    std::atomic<bool> stop { false };
    std::thread server([&] {
        while (!stop)
        {
            device.SetMIDIPorts(kMIDIPortNames);
            device.SetMIDIPorts(PX70QR_MIDI_PORTNAMES_MACOS);
        }
    });
    ASSERT_TRUE(RunCycles(device, 10));
    stop = true;
    server.join();
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));
}

TEST_F(VelkDeviceTest, SendsRaceNoPortChange)
{
    TestDevice device(pedal.Ports());
    device.Initialize();
    ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));

    std::atomic<bool> stop { false };
    std::vector<std::thread> senders;
    for (int i = 0; i < 3; ++i)
        senders.emplace_back([&] {
            juce::MidiMessage m = VirtualPedal::Respondence(0);
            while (!stop)
                device.SendMessage(m);
        });
    for (int i = 0; i < 5; ++i)
    {
        pedal.Unplug();
        ASSERT_TRUE(WaitFor([&] { return device.GetState() == Disconnected; }));
        pedal.Plug();
        ASSERT_TRUE(WaitFor([&] { return device.IsConnected(); }));
    }
    stop = true;
    for (auto& t : senders)
        t.join();
}
