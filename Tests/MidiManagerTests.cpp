/*
 * Exercises MidiManager without real hardware. A ListedPorts, which only lists names, serves the
 * tests of how a port is chosen, and a VirtualPedal serves those that need ports that open and
 * carry messages. The pedal counts its open inputs and outputs, and the tests of opening and
 * closing judge the manager by these counts and by its error text. Wherever a pedal is used it is
 * declared before the manager, so the manager is destroyed first and never outlives the device
 * side it talks to.
 */
#include "Device/Common/MidiManager.h"
#include "Device/Common/VelkDevice.h"
#include "Device/TonewrightMessages.h"
#include "VirtualPedal/VirtualPedal.h"

#include "MessageLoopFixture.h"
#include "RecordingMidiInput.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace
{
// Ports whose device lists a test sets; opening always fails.
class ListedPorts : public MidiPorts
{
public:
    // Filled by the test before the manager looks for its ports. The getters below return copies,
    // so a later change shows only in a later call.
    std::vector<std::string> inputs, outputs;

    std::vector<std::string> GetInputNames() override { return inputs; }
    std::vector<std::string> GetOutputNames() override { return outputs; }
    std::unique_ptr<MidiInputPort> OpenInput(const std::string&, juce::MidiInputCallback*) override { return nullptr; }
    std::unique_ptr<MidiOutputPort> OpenOutput(const std::string&) override { return nullptr; }
};

// Builds a new message on each call, with all parameter bytes zero, so sender threads that call it
// at the same time share no buffer.
juce::MidiMessage identityRequest()
{
    SysExMessage request(Messages::IdentityReq);
    const unsigned char zeros[SysExMessage::kParameterCount] = {};
    return request.PrepareMsg(zeros);
}
} // namespace

struct PortNameCase
{
    const char* what;
    std::vector<std::string> devices;
    // Substrings to look for, the most wanted first; a device matches when its name contains one
    // of them.
    std::vector<std::string> wanted;
    // Empty when no device is expected to match.
    std::string expected;
};

// GoogleTest finds this overload through the namespace of PortNameCase, so the two must stay in
// the same one. Without it a failing case would be shown as raw bytes.
void PrintTo(const PortNameCase& c, std::ostream* os)
{
    *os << c.what;
}

class MidiManagerPortNames : public ::testing::TestWithParam<PortNameCase>
{
};

TEST_P(MidiManagerPortNames, ChoosesByPriorityThenDeviceOrder)
{
    const auto& c = GetParam();
    auto ports = std::make_shared<ListedPorts>();
    // Both directions get the same list, so one expected name serves for the input,
    // getPortName(true), and for the output, getPortName(false).
    ports->inputs = c.devices;
    ports->outputs = c.devices;
    // The manager is never opened here: the names are chosen from the lists alone, and these ports
    // could not be opened anyway.
    MidiManager manager(c.wanted, ports);
    EXPECT_EQ(manager.getPortName(true), c.expected) << c.what;
    EXPECT_EQ(manager.getPortName(false), c.expected) << c.what;
}

// The wanted list ranks above the system's order: in the first case "VELK PX-70QR+" is listed
// first, yet the second device must win because the family name has priority. Only among devices
// that match the same substring does the system's order decide, so "MIDI 2" wins in the third case
// merely by being listed before "MIDI 1".
INSTANTIATE_TEST_SUITE_P(
    Cases, MidiManagerPortNames,
    ::testing::Values(
        PortNameCase { "family name wins over the exact name listed first",
                       { "VELK PX-70QR+", "USB VELK PX Plus Series MIDI 1" },
                       PX70QR_MIDI_PORTNAMES_MACOS,
                       "USB VELK PX Plus Series MIDI 1" },
        PortNameCase { "exact name when no family device", { "Other", "VELK PX-70QR+" }, PX70QR_MIDI_PORTNAMES_MACOS,
                       "VELK PX-70QR+" },
        PortNameCase { "first device in the system's order for one substring",
                       { "VELK PX-70QR+ MIDI 2", "VELK PX-70QR+ MIDI 1" },
                       kMIDIPortNames,
                       "VELK PX-70QR+ MIDI 2" },
        PortNameCase { "empty device names are skipped", { "", "VELK PX-70QR+" }, kMIDIPortNames, "VELK PX-70QR+" },
        PortNameCase { "comparison is case-sensitive", { "velk px-70qr+" }, kMIDIPortNames, "" },
        PortNameCase { "no device", {}, kMIDIPortNames, "" }));

TEST(MidiManager, IsConnectedNeedsBothPorts)
{
    VirtualPedal pedal;
    // Nothing opens the manager in this test, so IsConnected has to answer from the ports on
    // offer, not from ports that are open.
    MidiManager manager(kMIDIPortNames, pedal.Ports());
    EXPECT_TRUE(manager.IsConnected());

    pedal.Ports()->SetOffered(true, false);
    EXPECT_FALSE(manager.IsConnected());
    pedal.Ports()->SetOffered(false, true);
    EXPECT_FALSE(manager.IsConnected());

    // Both ports are offered again first, so that the unplugging alone can account for the last
    // false.
    pedal.Ports()->SetOffered(true, true);
    pedal.Unplug();
    EXPECT_FALSE(manager.IsConnected());
}

TEST(MidiManager, SetPortNamesReplacesTheList)
{
    VirtualPedal pedal;
    pedal.Ports()->SetPortNames("VELK PX Plus Series In", "VELK PX Plus Series Out");
    MidiManager manager(kMIDIPortNames, pedal.Ports());
    // The renamed ports match nothing on the default list. The same manager must find them as soon
    // as the list is replaced, which shows that no earlier result is kept.
    EXPECT_FALSE(manager.IsConnected());
    manager.SetPortNames(PX70QR_MIDI_PORTNAMES_MACOS);
    EXPECT_EQ(manager.getPortName(true), "VELK PX Plus Series In");
    EXPECT_EQ(manager.getPortName(false), "VELK PX Plus Series Out");
}

struct RefusedCase
{
    bool refuseInput;
    bool refuseOutput;
    std::string error;
};

// Prints the expected error as the case's name; the first and the third case share that text and
// so look alike in the test output.
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.error;
}

class MidiManagerOpenFailure : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(MidiManagerOpenFailure, NamesThePortAndLeavesBothClosed)
{
    const auto& c = GetParam();
    VirtualPedal pedal;
    pedal.Ports()->SetOpenRefused(c.refuseInput, c.refuseOutput);
    MidiManager manager(kMIDIPortNames, pedal.Ports());

    manager.Open(); // never throws
    // Open reports a failure only through this string, while open, tried below, throws it. Both
    // must clean up in the same way.
    EXPECT_EQ(manager.GetLastErrorString(), c.error);
    // When only the output is refused the input could have been opened, so a zero here means that
    // no half-open pair is left.
    EXPECT_EQ(pedal.Ports()->OpenInputCount(), 0u);
    EXPECT_EQ(pedal.Ports()->OpenOutputCount(), 0u);

    EXPECT_THROW(manager.open(), std::runtime_error);
    EXPECT_EQ(pedal.Ports()->OpenInputCount(), 0u);
    EXPECT_EQ(pedal.Ports()->OpenOutputCount(), 0u);

    // A later Open starts with a clean list.
    pedal.Ports()->SetOpenRefused(false, false);
    manager.Open();
    // The string is "-" when there is no error to report.
    EXPECT_EQ(manager.GetLastErrorString(), "-");
    EXPECT_EQ(pedal.Ports()->OpenInputCount(), 1u);
    EXPECT_EQ(pedal.Ports()->OpenOutputCount(), 1u);
}

// With both ports refused, the text names the output only; the input's failure does not appear in
// it.
INSTANTIATE_TEST_SUITE_P(Cases, MidiManagerOpenFailure,
                         ::testing::Values(RefusedCase { false, true, "Error opening output MIDI port: VELK PX-70QR+" },
                                           RefusedCase { true, false, "Error opening input MIDI port: VELK PX-70QR+" },
                                           RefusedCase { true, true, "Error opening output MIDI port: VELK PX-70QR+" }));

TEST(MidiManager, SendsOnlyWhileOpenAndPassesInputToListenersInOrder)
{
    VirtualPedal pedal;
    MidiManager manager(kMIDIPortNames, pedal.Ports());
    RecordingMidiInput first, second;
    // Takes down which listener was called, 1 or 2, under a mutex because the calls need not come
    // on the test's thread.
    std::vector<int> order;
    std::mutex orderMutex;
    first.onMessage = [&](const juce::MidiMessage&) { std::lock_guard<std::mutex> l(orderMutex); order.push_back(1); };
    second.onMessage = [&](const juce::MidiMessage&) { std::lock_guard<std::mutex> l(orderMutex); order.push_back(2); };
    manager.AddListener(&first);
    manager.AddListener(&second);

    manager.SendMessage(identityRequest());
    // Waiting for the pedal to fall idle gives a message sent by mistake time to arrive; without
    // it the zero could merely be too early.
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    EXPECT_EQ(pedal.Transcript().Size(), 0u);

    manager.Open();
    manager.SendMessage(identityRequest());
    // The second listener is called last, so once it has its message the first one must have its
    // own too.
    ASSERT_TRUE(second.WaitForCount(1));
    EXPECT_EQ(first.Messages().size(), 1u);
    EXPECT_EQ(order, (std::vector<int> { 1, 2 }));

    // Disabling stops what comes in from reaching the listeners although the ports stay open: the
    // count stays at 1.
    manager.enabled = false;
    pedal.SendNotice(VirtualPedal::Respondence(0));
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    EXPECT_EQ(first.Messages().size(), 1u);

    // Enabled again before the close, so that only the closed ports can explain the silence that
    // follows.
    manager.enabled = true;
    manager.Close();
    manager.SendMessage(identityRequest());
    pedal.SendNotice(VirtualPedal::Respondence(0));
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    // The one entry is the request sent while the manager was open; those sent before Open and
    // after Close are absent.
    EXPECT_EQ(pedal.Transcript().Size(), 1u);
    EXPECT_EQ(first.Messages().size(), 1u);
    // The listeners are declared after the manager and so are destroyed before it; they must be
    // removed first, or it would keep pointers to dead objects.
    manager.RemoveListener(&first);
    manager.RemoveListener(&second);
}

class MidiManagerOnMessageThread : public MessageLoopFixture
{
};

TEST_F(MidiManagerOnMessageThread, OpenFromAnotherThreadNeedsNoMessageThread)
{
    VirtualPedal pedal;
    MidiManager manager(kMIDIPortNames, pedal.Ports());
    // This thread, the message thread, dispatches nothing meanwhile.
    auto opened = std::async(std::launch::async, [&] { manager.Open(); });
    // If Open needed the message thread it could not finish, since this thread only waits. The
    // limit turns that into a failed expectation.
    EXPECT_EQ(opened.wait_for(5s), std::future_status::ready);
    opened.wait();
    EXPECT_EQ(manager.GetLastErrorString(), "-");
    EXPECT_EQ(pedal.Ports()->OpenInputCount(), 1u);
    EXPECT_EQ(pedal.Ports()->OpenOutputCount(), 1u);
}

TEST_F(MidiManagerOnMessageThread, CloseWaitsForADeliveryWithoutDispatching)
{
    VirtualPedal pedal;
    MidiManager manager(kMIDIPortNames, pedal.Ports());
    RecordingMidiInput listener;
    Gate entered, release;
    std::atomic<bool> postedRan { false };
    // Holds the delivery inside the listener until the gate opens, so that Close is sure to meet a
    // delivery in progress.
    listener.onMessage = [&](const juce::MidiMessage&) {
        entered.Open();
        release.Wait();
    };
    manager.AddListener(&listener);
    manager.Open();
    pedal.SendNotice(VirtualPedal::Respondence(0));
    ASSERT_TRUE(entered.Wait());

    // Left in the queue on purpose: it would run if Close dispatched messages while it waits.
    juce::MessageManager::callAsync([&] { postedRan = true; });
    // The delivery ends only once the close is seen waiting.
    std::atomic<bool> closing { false };
    auto letGo = OpenOnceParked(release, KernelThreadId(), closing);
    // Set right before Close, so that an earlier sleep of this thread is not taken for the wait
    // inside Close.
    closing = true;
    manager.Close();
    EXPECT_TRUE(release.IsOpen()) << "Close returned while the delivery still ran";
    letGo.wait();
    EXPECT_FALSE(postedRan) << "Close dispatched messages";
    EXPECT_EQ(listener.Messages().size(), 1u);
    EXPECT_EQ(pedal.Ports()->OpenInputCount(), 0u);
    // True because the listener is still registered: Close shuts the ports but keeps the
    // listeners.
    EXPECT_TRUE(manager.RemoveListener(&listener));
}

TEST(MidiManager, ClosingAndReopeningRacesNoSender)
{
    VirtualPedal pedal;
    MidiManager manager(kMIDIPortNames, pedal.Ports());
    RecordingMidiInput listener;
    manager.AddListener(&listener);
    std::atomic<bool> stop { false };
    std::vector<std::thread> senders;
    for (int i = 0; i < 3; ++i)
        senders.emplace_back([&] {
            while (!stop)
                manager.SendMessage(identityRequest());
        });
    for (int i = 0; i < 200; ++i)
    {
        manager.Open();
        manager.Close();
    }
    // The senders loop until this is set, so it must come before the joins or they would never
    // return.
    stop = true;
    for (auto& t : senders)
        t.join();
    // The last round ended with Close, so a port still open here would have been left behind by
    // the race.
    EXPECT_EQ(pedal.Ports()->OpenInputCount(), 0u);
    EXPECT_EQ(pedal.Ports()->OpenOutputCount(), 0u);
    manager.RemoveListener(&listener);
}

TEST(MidiManager, PortChangesAskedForInsideADeliveryHappenAfterItInTheOrderAsked)
{
    enum class Then
    {
        Nothing,
        CloseFromOutside,
    };
    const struct
    {
        const char* name;
        // Called one after the other from within the listener, during the delivery.
        std::vector<void (MidiManager::*)()> inside;
        Then then;
        bool openAtTheEnd;
    } cases[] = {
        { "close", { &MidiManager::Close }, Then::Nothing, false },
        { "close, then open again", { &MidiManager::Close, &MidiManager::Open }, Then::Nothing, true },
        { "open, then a close from outside", { &MidiManager::Open }, Then::CloseFromOutside, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        VirtualPedal pedal;
        MidiManager manager(kMIDIPortNames, pedal.Ports());
        RecordingMidiInput listener;
        // Atomic because it is written during the delivery and read by the test's thread.
        std::atomic<size_t> inputsOpenAfterTheCalls { 0 };
        listener.onMessage = [&](const juce::MidiMessage&) {
            for (auto change : c.inside)
                (manager.*change)();
            // Closing the input from here would wait for this very delivery.
            inputsOpenAfterTheCalls = pedal.Ports()->OpenInputCount();
        };
        manager.AddListener(&listener);
        manager.Open();
        pedal.SendNotice(VirtualPedal::Respondence(0));
        EXPECT_TRUE(listener.WaitForCount(1));
        EXPECT_EQ(inputsOpenAfterTheCalls, 1u) << "nothing changed during the delivery";

        // The Open asked for inside the delivery may still be pending at this point. The later
        // Close must win, so no port may be open at the end.
        if (c.then == Then::CloseFromOutside)
            manager.Close();
        const size_t expected = c.openAtTheEnd ? 1 : 0;
        // Polled because the changes are carried out some time after the delivery, not by the time
        // the listener returns.
        EXPECT_TRUE(eventually([&] {
            return pedal.Ports()->OpenInputCount() == expected && pedal.Ports()->OpenOutputCount() == expected;
        }));
        EXPECT_EQ(manager.GetLastErrorString(), "-");
        manager.RemoveListener(&listener);
    }
}
