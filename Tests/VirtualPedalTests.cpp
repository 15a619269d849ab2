#include "Device/Common/VelkDevice.h"
#include "Device/TonewrightMessages.h"
#include "VirtualPedal/PortSelection.h"
#include "VirtualPedal/VirtualPedal.h"

#include "RecordingMidiInput.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace
{
juce::MidiMessage fill(const SysExMessage& pattern)
{
    SysExMessage request(pattern);
    const unsigned char zeros[SysExMessage::kParameterCount] = {};
    return request.PrepareMsg(zeros);
}

// The host's end of the cable: both ports of the pedal opened and started.
struct Host
{
    explicit Host(VirtualPedal& pedal)
    {
        output = pedal.Ports()->OpenOutput(VirtualPedalPorts::kDefaultPortName);
        input = pedal.Ports()->OpenInput(VirtualPedalPorts::kDefaultPortName, &received);
        if (input)
            input->Start();
    }

    void Send(const juce::MidiMessage& m) { output->SendMessageNow(m); }

    RecordingMidiInput received;
    std::unique_ptr<MidiOutputPort> output;
    std::unique_ptr<MidiInputPort> input;
};
} // namespace

TEST(VirtualPedal, AnswersTheIdentityRequestByteForByte)
{
    VirtualPedal pedal;
    Host host(pedal);
    host.Send(fill(Messages::IdentityReq));

    ASSERT_TRUE(host.received.WaitForCount(1));
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    EXPECT_EQ(pedal.Transcript().Messages(), (std::vector<Bytes> { { 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 } }));
    const auto replies = host.received.Messages();
    ASSERT_EQ(replies.size(), 1u); // the request is not echoed back
    EXPECT_EQ(RecordingMidiInput::Bytes(replies[0]),
              (Bytes { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x52, 0x6E, 0x00, 0x28, 0x00, 0x31, 0x2E, 0x30, 0x30, 0xF7 }));
}

TEST(VirtualPedal, IdentityIsConfigurable)
{
    VirtualPedal pedal;
    pedal.SetIdentity(0x6E001000, "2.1");
    Host host(pedal);
    host.Send(fill(Messages::IdentityReq));
    ASSERT_TRUE(host.received.WaitForCount(1));
    EXPECT_EQ(RecordingMidiInput::Bytes(host.received.Messages()[0]),
              (Bytes { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x52, 0x6E, 0x00, 0x10, 0x00, 0x32, 0x2E, 0x31, 0x00, 0xF7 }));
}

struct ModeCase
{
    const char* what;
    const SysExMessage* request;
    bool PedalState::*flag;
    bool value;
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.what;
}

class VirtualPedalModes : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P(VirtualPedalModes, AnswerWithAResultAndSwitchOnlyOnSuccess)
{
    const auto& c = GetParam();
    VirtualPedal pedal;
    Host host(pedal);
    const bool before = pedal.GetState().*c.flag;

    pedal.Script(*c.request, PedalReaction { 13, {}, false, false, 0, false, {}, 1 });
    host.Send(fill(*c.request));
    ASSERT_TRUE(host.received.WaitForCount(1));
    EXPECT_EQ(RecordingMidiInput::Bytes(host.received.Messages()[0]), (Bytes { 0xF0, 0x52, 0x00, 0x6E, 0x00, 13, 0xF7 }));
    EXPECT_EQ(pedal.GetState().*c.flag, before);

    host.Send(fill(*c.request));
    ASSERT_TRUE(host.received.WaitForCount(2));
    EXPECT_EQ(RecordingMidiInput::Bytes(host.received.Messages()[1]), (Bytes { 0xF0, 0x52, 0x00, 0x6E, 0x00, 0x00, 0xF7 }));
    EXPECT_EQ(pedal.GetState().*c.flag, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VirtualPedalModes,
    ::testing::Values(ModeCase { "enter async", &Messages::EnterAsyncMode, &PedalState::asyncMode, true },
                      ModeCase { "enter sync", &Messages::EnterSyncMode, &PedalState::syncMode, true },
                      ModeCase { "disable audio", &Messages::DisableAudioProcess, &PedalState::audioEnabled, false },
                      ModeCase { "disable UI", &Messages::DisableUI, &PedalState::uiEnabled, false }));

TEST(VirtualPedal, LeavesTheModesItEntered)
{
    VirtualPedal pedal;
    Host host(pedal);
    for (const auto* request : { &Messages::EnterAsyncMode, &Messages::EnterSyncMode, &Messages::ExitAsyncMode })
        host.Send(fill(*request));
    ASSERT_TRUE(host.received.WaitForCount(3));
    EXPECT_FALSE(pedal.GetState().asyncMode);
    EXPECT_TRUE(pedal.GetState().syncMode);
    host.Send(fill(Messages::ExitSyncMode));
    ASSERT_TRUE(host.received.WaitForCount(4));
    EXPECT_FALSE(pedal.GetState().syncMode);
}

struct ScriptCase
{
    const char* what;
    PedalReaction reaction;
    std::vector<Bytes> replies; // what the host receives for one "Enter Async mode"
    bool modeEntered;
};

void PrintTo(const ScriptCase& c, std::ostream* os)
{
    *os << c.what;
}

class VirtualPedalScripts : public ::testing::TestWithParam<ScriptCase>
{
};

TEST_P(VirtualPedalScripts, ShapeTheReplies)
{
    const auto& c = GetParam();
    VirtualPedal pedal;
    Host host(pedal);
    pedal.Script(Messages::EnterAsyncMode, c.reaction);

    const auto start = std::chrono::steady_clock::now();
    host.Send(fill(Messages::EnterAsyncMode));
    ASSERT_TRUE(pedal.WaitUntilIdle(5s)) << c.what;
    const auto elapsed = std::chrono::steady_clock::now() - start;

    std::vector<Bytes> received;
    for (const auto& m : host.received.Messages())
        received.push_back(RecordingMidiInput::Bytes(m));
    EXPECT_EQ(received, c.replies) << c.what;
    EXPECT_EQ(pedal.GetState().asyncMode, c.modeEntered) << c.what;
    EXPECT_GE(elapsed, c.reaction.delay) << c.what;
    EXPECT_EQ(pedal.Transcript().Size(), 1u) << c.what; // every request is in the transcript
}

namespace
{
PedalReaction reaction(void (*set)(PedalReaction&))
{
    PedalReaction r;
    set(r);
    return r;
}
const Bytes ok { 0xF0, 0x52, 0x00, 0x6E, 0x00, 0x00, 0xF7 };
} // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, VirtualPedalScripts,
    ::testing::Values(
        ScriptCase { "plain", PedalReaction {}, { ok }, true },
        ScriptCase { "delay", reaction([](PedalReaction& r) { r.delay = 150ms; }), { ok }, true },
        ScriptCase { "drop", reaction([](PedalReaction& r) { r.drop = true; }), {}, false },
        ScriptCase { "silence", reaction([](PedalReaction& r) { r.silence = true; }), {}, true },
        ScriptCase { "truncate", reaction([](PedalReaction& r) { r.truncate = 2; }), { { 0xF0, 0x52, 0x00, 0x6E, 0xF7 } },
                     true },
        ScriptCase { "duplicate", reaction([](PedalReaction& r) { r.duplicate = true; }), { ok, ok }, true },
        ScriptCase { "device byte", reaction([](PedalReaction& r) { r.deviceByte = 0x01; }),
                     { { 0xF0, 0x52, 0x01, 0x6E, 0x00, 0x00, 0xF7 } }, true },
        ScriptCase { "result code", reaction([](PedalReaction& r) { r.resultCode = 9; }),
                     { { 0xF0, 0x52, 0x00, 0x6E, 0x00, 0x09, 0xF7 } }, false }));

TEST(VirtualPedal, ScriptsWithACountRunOut)
{
    VirtualPedal pedal;
    Host host(pedal);
    PedalReaction silent;
    silent.silence = true;
    silent.times = 2;
    pedal.Script(Messages::IdentityReq, silent);
    for (int i = 0; i < 3; ++i)
        host.Send(fill(Messages::IdentityReq));
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    EXPECT_EQ(host.received.Messages().size(), 1u);

    pedal.Script(Messages::IdentityReq, silent);
    pedal.ClearScripts();
    host.Send(fill(Messages::IdentityReq));
    ASSERT_TRUE(host.received.WaitForCount(2));
}

TEST(VirtualPedal, UnknownRequestsGoUnanswered)
{
    VirtualPedal pedal;
    Host host(pedal);
    host.Send(fill(Messages::FS_Flush));
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    EXPECT_TRUE(host.received.Messages().empty());
    EXPECT_EQ(pedal.Transcript().Size(), 1u);
}

TEST(VirtualPedal, HandlersCanBeAddedPerTemplate)
{
    VirtualPedal pedal;
    Host host(pedal);
    pedal.AddHandler(Messages::FS_Flush, [](const PedalRequest& request) {
        return std::vector<juce::MidiMessage> { VirtualPedal::Respondence(request.resultCode + 1) };
    });
    host.Send(fill(Messages::FS_Flush));
    ASSERT_TRUE(host.received.WaitForCount(1));
    EXPECT_EQ(RecordingMidiInput::Bytes(host.received.Messages()[0]), (Bytes { 0xF0, 0x52, 0x00, 0x6E, 0x00, 0x01, 0xF7 }));
}

TEST(VirtualPedal, DeliversOneAtATimeOnItsOwnThread)
{
    VirtualPedal pedal;
    Host host(pedal);
    std::atomic<int> slow { 0 };
    host.received.onMessage = [&](const juce::MidiMessage&) {
        // Long enough for a second delivery to overlap if the pedal allowed it.
        const auto until = std::chrono::steady_clock::now() + 2ms;
        while (std::chrono::steady_clock::now() < until)
            ++slow;
    };
    PedalReaction twice;
    twice.duplicate = true;
    pedal.Script(Messages::IdentityReq, twice);
    for (int i = 0; i < 10; ++i)
    {
        host.Send(fill(Messages::IdentityReq));
        pedal.SendNotice(VirtualPedal::Respondence(0));
    }
    ASSERT_TRUE(host.received.WaitForCount(30));
    EXPECT_FALSE(host.received.overlapped);
    for (const auto& id : host.received.Threads())
    {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, host.received.Threads()[0]);
    }
}

TEST(VirtualPedal, UnpluggingKillsOpenPortsUntilReopened)
{
    VirtualPedal pedal;
    Host host(pedal);
    EXPECT_EQ(pedal.Ports()->GetInputNames(), (std::vector<std::string> { "VELK PX-70QR+" }));

    pedal.Unplug();
    EXPECT_TRUE(pedal.Ports()->GetInputNames().empty());
    EXPECT_TRUE(pedal.Ports()->GetOutputNames().empty());
    EXPECT_EQ(pedal.Ports()->OpenOutput("VELK PX-70QR+"), nullptr);
    host.Send(fill(Messages::IdentityReq));
    pedal.SendNotice(VirtualPedal::Respondence(0));
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    EXPECT_EQ(pedal.Transcript().Size(), 0u);
    EXPECT_TRUE(host.received.Messages().empty());

    pedal.Plug();
    host.Send(fill(Messages::IdentityReq));
    pedal.SendNotice(VirtualPedal::Respondence(0));
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    EXPECT_EQ(pedal.Transcript().Size(), 0u); // ports opened before the unplug stay dead
    EXPECT_TRUE(host.received.Messages().empty());

    Host again(pedal);
    again.Send(fill(Messages::IdentityReq));
    ASSERT_TRUE(again.received.WaitForCount(1));
    EXPECT_EQ(pedal.Ports()->OpenInputCount(), 2u);
    EXPECT_EQ(pedal.Ports()->OpenOutputCount(), 2u);
}

TEST(VirtualPedal, PortNamesAndOfferedPortsAreSettable)
{
    VirtualPedal pedal;
    pedal.Ports()->SetPortNames("Pedal In", "Pedal Out");
    EXPECT_EQ(pedal.Ports()->GetInputNames(), (std::vector<std::string> { "Pedal In" }));
    EXPECT_EQ(pedal.Ports()->GetOutputNames(), (std::vector<std::string> { "Pedal Out" }));
    EXPECT_EQ(pedal.Ports()->OpenOutput("Pedal In"), nullptr);
    EXPECT_NE(pedal.Ports()->OpenOutput("Pedal Out"), nullptr);

    pedal.Ports()->SetOffered(false, true);
    EXPECT_TRUE(pedal.Ports()->GetInputNames().empty());
    EXPECT_EQ(pedal.Ports()->GetOutputNames(), (std::vector<std::string> { "Pedal Out" }));
}

TEST(VirtualPedal, TranscriptWaitsForPatternsAndComparesSequences)
{
    VirtualPedal pedal;
    Host host(pedal);
    std::thread later([&] {
        host.Send(fill(Messages::EnterAsyncMode));
        host.Send(fill(Messages::IdentityReq));
    });
    const auto identity = pedal.Transcript().WaitFor(Messages::IdentityReq, 5s);
    later.join();
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(*identity, 1u);
    EXPECT_FALSE(pedal.Transcript().WaitFor(Messages::IdentityReq, 20ms, 2).has_value());
    EXPECT_EQ(pedal.Transcript().WaitFor(fill(Messages::EnterAsyncMode), 5s), std::optional<size_t>(0));

    std::string why;
    EXPECT_TRUE(pedal.Transcript().Matches({ Messages::EnterAsyncMode, Messages::IdentityReq }, &why)) << why;
    EXPECT_FALSE(pedal.Transcript().Matches({ Messages::IdentityReq, Messages::EnterAsyncMode }, &why));
    EXPECT_EQ(why, "message 0 (F0 52 00 6E 52 F7) does not match its template");
    EXPECT_FALSE(pedal.Transcript().Matches({ Messages::EnterAsyncMode }, &why));
    EXPECT_FALSE(pedal.Transcript().Matches({ Messages::EnterAsyncMode, Messages::IdentityReq, Messages::ExitAsyncMode }, &why));
    EXPECT_EQ(why, "only 2 of 3 messages received");
}

TEST(VirtualPedal, IsSelectedByTheEnvironment)
{
    ::setenv("QUORVA_VIRTUAL_PEDAL", "1", 1);
    const auto virtualPorts = SelectMidiPorts();
    EXPECT_NE(std::dynamic_pointer_cast<VirtualPedalPorts>(virtualPorts), nullptr);
    EXPECT_EQ(virtualPorts->GetOutputNames(), (std::vector<std::string> { "VELK PX-70QR+" }));

    ::setenv("QUORVA_VIRTUAL_PEDAL", "0", 1);
    EXPECT_EQ(std::dynamic_pointer_cast<VirtualPedalPorts>(SelectMidiPorts()), nullptr);
    ::unsetenv("QUORVA_VIRTUAL_PEDAL");
    EXPECT_EQ(std::dynamic_pointer_cast<VirtualPedalPorts>(SelectMidiPorts()), nullptr);
}
