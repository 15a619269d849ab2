/*
 * Drives a virtual pedal from the host's end of its MIDI ports and checks the bytes that come
 * back, the state its areas keep and the transcript of what arrived. On its way in, a request can
 * be changed or lost by a script, then taken by a waiting expectation, or else answered by an area
 * or an added handler. Replies reach the recorder on the pedal's own thread, so the tests wait for
 * a message count or for the pedal to be idle before they read either side. Behaviour that differs
 * only in its data is laid out in tables of cases, each run against a fresh pedal.
 */
#include "Device/Common/VelkDevice.h"
#include "Device/TonewrightMessages.h"
#include "VirtualPedal/PortSelection.h"
#include "VirtualPedal/Areas/FileSystemArea.h"
#include "VirtualPedal/Areas/IdentityArea.h"
#include "VirtualPedal/Areas/IrArea.h"
#include "VirtualPedal/Areas/ModesArea.h"
#include "VirtualPedal/VirtualPedal.h"

#include "RecordingMidiInput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <utility>

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace
{
// A request that no part of the pedal answers.
const SysExMessage kUnanswered({ 0x52, 0x00, 0x6E, 0x7E, 0x01 }, false, true);

// Works on a copy, since the templates are shared constants, and puts zero in each placeholder.
// FS_Ack, for example, goes out as F0 52 00 6E 60 05 00 F7.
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

    // Must stay ahead of `input`: the open port points at this recorder, and members are destroyed
    // in reverse order.
    RecordingMidiInput received;
    std::unique_ptr<MidiOutputPort> output;
    std::unique_ptr<MidiInputPort> input;
};
} // namespace

// Table cases print as their `what` (found by argument-dependent lookup, so beside them).
template <typename Case, typename = decltype(std::declval<const Case&>().what)>
static std::ostream& operator<<(std::ostream& os, const Case& c)
{
    // The second template parameter drops this overload for types without a `what` member, so it
    // does not get in the way of other types that are printed.
    return os << c.what;
}

TEST(VirtualPedal, AnswersTheIdentityRequestByteForByte)
{
    VirtualPedal pedal;
    Host host(pedal);
    host.Send(fill(Messages::IdentityReq));

    ASSERT_TRUE(host.received.WaitForCount(1));
    // The reply is already here; waiting for idle as well gives a wrong second message, such as an
    // echo, the time to show up before the count is checked.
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
    // The number goes out high byte first, as 6E 00 10 00. The version fills four bytes as ASCII,
    // so "2.1" becomes 32 2E 31 and a zero.
    pedal.Area<IdentityArea>().Set({ 0x6E001000, "2.1" });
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
    // A pointer to member lets one test body read whichever flag the row is about.
    bool PedalModes::*flag;
    bool value;
};

using VirtualPedalModes = ::testing::TestWithParam<ModeCase>;

TEST_P(VirtualPedalModes, AnswerWithAResultAndSwitchOnlyOnSuccess)
{
    const auto& c = GetParam();
    VirtualPedal pedal;
    Host host(pedal);
    // Read from the pedal rather than assumed, because some rows switch their flag on and others
    // switch it off.
    const bool before = pedal.Area<ModesArea>().Get().*c.flag;

    // Fails one request with code 13 and is then used up, so the same request sent again below
    // gets the pedal's normal answer.
    pedal.Script(*c.request, PedalReaction { 13, {}, false, false, 0, false, {}, 1 });
    host.Send(fill(*c.request));
    ASSERT_TRUE(host.received.WaitForCount(1));
    EXPECT_EQ(RecordingMidiInput::Bytes(host.received.Messages()[0]), (Bytes { 0xF0, 0x52, 0x00, 0x6E, 0x00, 13, 0xF7 }));
    // A scripted failure also keeps the area from acting: the host is told 13 and the flag stays
    // as it was.
    EXPECT_EQ(pedal.Area<ModesArea>().Get().*c.flag, before);

    host.Send(fill(*c.request));
    ASSERT_TRUE(host.received.WaitForCount(2));
    EXPECT_EQ(RecordingMidiInput::Bytes(host.received.Messages()[1]), (Bytes { 0xF0, 0x52, 0x00, 0x6E, 0x00, 0x00, 0xF7 }));
    EXPECT_EQ(pedal.Area<ModesArea>().Get().*c.flag, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VirtualPedalModes,
    ::testing::Values(ModeCase { "enter async", &Messages::EnterAsyncMode, &PedalModes::asyncMode, true },
                      ModeCase { "enter sync", &Messages::EnterSyncMode, &PedalModes::syncMode, true },
                      ModeCase { "disable audio", &Messages::DisableAudioProcess, &PedalModes::audioEnabled, false },
                      ModeCase { "disable UI", &Messages::DisableUI, &PedalModes::uiEnabled, false }));

TEST(VirtualPedal, LeavesTheModesItEntered)
{
    VirtualPedal pedal;
    Host host(pedal);
    for (const auto* request : { &Messages::EnterAsyncMode, &Messages::EnterSyncMode, &Messages::ExitAsyncMode })
        host.Send(fill(*request));
    ASSERT_TRUE(host.received.WaitForCount(3));
    EXPECT_FALSE(pedal.Area<ModesArea>().Get().asyncMode);
    // The two modes are independent flags: leaving the async mode does not end the sync mode.
    EXPECT_TRUE(pedal.Area<ModesArea>().Get().syncMode);
    host.Send(fill(Messages::ExitSyncMode));
    ASSERT_TRUE(host.received.WaitForCount(4));
    EXPECT_FALSE(pedal.Area<ModesArea>().Get().syncMode);
}

struct ScriptCase
{
    const char* what;
    PedalReaction reaction;
    std::vector<Bytes> replies; // what the host receives for one "Enter Async mode"
    // Tells a lost request from a lost reply. With `drop` the pedal never acts and the mode stays
    // off; with `silence` the mode is entered and just the reply is missing. A failing result code
    // leaves it off too.
    bool modeEntered;
};

using VirtualPedalScripts = ::testing::TestWithParam<ScriptCase>;

TEST_P(VirtualPedalScripts, ShapeTheReplies)
{
    const auto& c = GetParam();
    VirtualPedal pedal;
    Host host(pedal);
    pedal.Script(Messages::EnterAsyncMode, c.reaction);

    const auto start = std::chrono::steady_clock::now();
    host.Send(fill(Messages::EnterAsyncMode));
    // Idle includes the scripted delay, so the replies can be compared right afterwards without
    // another wait.
    ASSERT_TRUE(pedal.WaitUntilIdle(5s)) << c.what;
    if (c.reaction.hold)
    {
        // Idle, with every reply kept: they wait for the test, not for a time.
        EXPECT_TRUE(host.received.Messages().empty()) << c.what;
        // The return value counts replies, not requests: one request held and duplicated releases
        // two.
        EXPECT_EQ(pedal.ReleaseHeld(), c.replies.size()) << c.what;
        ASSERT_TRUE(pedal.WaitUntilIdle(5s)) << c.what;
    }
    // Used as a lower bound only, so a slow machine cannot fail the test. Rows without a delay
    // compare against the default.
    const auto elapsed = std::chrono::steady_clock::now() - start;

    std::vector<Bytes> received;
    for (const auto& m : host.received.Messages())
        received.push_back(RecordingMidiInput::Bytes(m));
    EXPECT_EQ(received, c.replies) << c.what;
    EXPECT_EQ(pedal.Area<ModesArea>().Get().asyncMode, c.modeEntered) << c.what;
    EXPECT_GE(elapsed, c.reaction.delay) << c.what;
    // Dropped requests are recorded too: a script decides what the pedal does with a message, not
    // whether it was received.
    EXPECT_EQ(pedal.Transcript().Size(), 1u) << c.what; // every request is in the transcript
}

namespace
{
// Lets a table row name just the fields it changes and keep the defaults for the rest. The rows'
// lambdas capture nothing, so they convert to a plain function pointer.
PedalReaction reaction(void (*set)(PedalReaction&))
{
    PedalReaction r;
    set(r);
    return r;
}
const Bytes ok { 0xF0, 0x52, 0x00, 0x6E, 0x00, 0x00, 0xF7 };
} // namespace

// `truncate` takes bytes off the end of the body and leaves the framing whole: with 2, the body 52
// 00 6E 00 00 shrinks to 52 00 6E and F7 still closes it. `deviceByte` replaces the byte after 52.
// "drop" and "silence" look alike to the host and differ in the last column.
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
                     { { 0xF0, 0x52, 0x00, 0x6E, 0x00, 0x09, 0xF7 } }, false },
        ScriptCase { "hold", reaction([](PedalReaction& r) { r.hold = true; }), { ok }, true },
        ScriptCase { "hold, then delay", reaction([](PedalReaction& r) {
                         // Both fields apply together: nothing arrives before the release, and the
                         // whole exchange still takes at least 150 ms.
                         r.hold = true;
                         r.delay = 150ms;
                     }),
                     { ok }, true },
        ScriptCase { "hold and duplicate", reaction([](PedalReaction& r) {
                         // Each copy is held, so nothing leaks out early and the release reports
                         // 2.
                         r.hold = true;
                         r.duplicate = true;
                     }),
                     { ok, ok }, true }));

// A request held is acted on at once and only its replies wait; the pedal goes on answering
// everything else meanwhile, and a hold that has run out holds nothing more.
TEST(VirtualPedal, HeldRepliesWaitForTheReleaseWhileOtherRequestsAreAnswered)
{
    VirtualPedal pedal;
    Host host(pedal);
    PedalReaction held;
    held.hold = true;
    // Covers the first "Enter Async mode" alone; the one sent after the release must come through
    // by itself.
    held.times = 1;
    pedal.Script(Messages::EnterAsyncMode, held);
    host.Send(fill(Messages::EnterAsyncMode));
    host.Send(fill(Messages::IdentityReq));
    // A held reply does not count as pending work. Otherwise this wait would run into its time
    // limit.
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    ASSERT_EQ(host.received.Messages().size(), 1u);
    EXPECT_NE(RecordingMidiInput::Bytes(host.received.Messages()[0]), ok); // the identity
    EXPECT_TRUE(pedal.Area<ModesArea>().Get().asyncMode);

    EXPECT_EQ(pedal.ReleaseHeld(), 1u);
    ASSERT_TRUE(host.received.WaitForCount(2));
    EXPECT_EQ(RecordingMidiInput::Bytes(host.received.Messages()[1]), ok);

    host.Send(fill(Messages::EnterAsyncMode));
    ASSERT_TRUE(host.received.WaitForCount(3));
    // The third message came without a release, so there is nothing left to let go.
    EXPECT_EQ(pedal.ReleaseHeld(), 0u);

    // A reply that is never released goes with the pedal.
    pedal.Script(Messages::EnterAsyncMode, held);
    // Setting the script again starts a new count, so this request is held as well and the total
    // stays at 3. The test then ends with that reply still waiting.
    host.Send(fill(Messages::EnterAsyncMode));
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    EXPECT_EQ(host.received.Messages().size(), 3u);
}

TEST(VirtualPedal, ScriptsWithACountRunOut)
{
    VirtualPedal pedal;
    Host host(pedal);
    PedalReaction silent;
    silent.silence = true;
    // Two of the three requests below go unanswered, which leaves one reply.
    silent.times = 2;
    pedal.Script(Messages::IdentityReq, silent);
    for (int i = 0; i < 3; ++i)
        host.Send(fill(Messages::IdentityReq));
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    EXPECT_EQ(host.received.Messages().size(), 1u);

    pedal.Script(Messages::IdentityReq, silent);
    // Clears the script before it has met a request. Were it still active, the next identity
    // request would be swallowed and the count would never reach 2.
    pedal.ClearScripts();
    host.Send(fill(Messages::IdentityReq));
    ASSERT_TRUE(host.received.WaitForCount(2));
}

namespace
{
// The expected bytes as the host records them, with the result code just before F7.
// VirtualPedal::Respondence builds the message to send instead.
Bytes respondence(uint8_t code)
{
    return { 0xF0, 0x52, 0x00, 0x6E, 0x00, code, 0xF7 };
}

// Takes what has been recorded so far, so call it once the pedal is idle or the expected count has
// arrived.
std::vector<Bytes> receivedBytes(RecordingMidiInput& input)
{
    std::vector<Bytes> out;
    for (const auto& m : input.Messages())
        out.push_back(RecordingMidiInput::Bytes(m));
    return out;
}

// `after` is the number of matching requests the script lets pass first, `times` how many it then
// decides, with 0 for no limit. After 2 and times 1, it decides the third request and no other.
PedalReaction counted(int resultCode, bool drop, int after, int times)
{
    PedalReaction r;
    r.resultCode = resultCode;
    r.drop = drop;
    r.after = after;
    r.times = times;
    return r;
}
} // namespace

struct TurnCase
{
    const char* what;
    std::vector<PedalReaction> scripts; // for "Enter Async mode", in this order
    std::vector<Bytes> replies;         // to four requests
};

using VirtualPedalScriptTurns = ::testing::TestWithParam<TurnCase>;

TEST_P(VirtualPedalScriptTurns, ApplyToTheMatchingRequestsTheyCount)
{
    const auto& c = GetParam();
    VirtualPedal pedal;
    Host host(pedal);
    // The order matters: where two scripts could both decide a request, the one set first does.
    for (const auto& script : c.scripts)
        pedal.Script(Messages::EnterAsyncMode, script);
    // Identity requests are mixed in between to show that a script counts just those matching its
    // own template. They are dropped so that their replies stay out of the compared list.
    pedal.Script(Messages::IdentityReq, counted(0, true, 0, 0)); // other requests count for nothing
    for (int i = 0; i < 4; ++i)
    {
        host.Send(fill(Messages::IdentityReq));
        host.Send(fill(Messages::EnterAsyncMode));
    }
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    EXPECT_EQ(receivedBytes(host.received), c.replies);
}

// In the fourth row the first script loses request 2 and the second fails 1, 3 and 4, hence three
// replies. In the last row the second script decides request 1 with code 5 while the first counts
// it; request 2 is counted too and answered normally; request 3 is then the first script's turn
// and gets 9; by request 4 both are used up.
INSTANTIATE_TEST_SUITE_P(
    Cases, VirtualPedalScriptTurns,
    ::testing::Values(
        TurnCase { "the third request only", { counted(13, false, 2, 1) },
                   { respondence(0), respondence(0), respondence(13), respondence(0) } },
        TurnCase { "from the third request on", { counted(13, false, 2, 0) },
                   { respondence(0), respondence(0), respondence(13), respondence(13) } },
        TurnCase { "the first two requests", { counted(13, false, 0, 2) },
                   { respondence(13), respondence(13), respondence(0), respondence(0) } },
        TurnCase { "the second is lost, the others fail", { counted(0, true, 1, 1), counted(9, false, 0, 0) },
                   { respondence(9), respondence(9), respondence(9) } },
        // The first script counts the request that the second one decides.
        TurnCase { "a script waiting for its turn counts what others decide",
                   { counted(9, false, 2, 1), counted(5, false, 0, 1) },
                   { respondence(5), respondence(0), respondence(9), respondence(0) } }));

TEST(VirtualPedal, UnknownRequestsGoUnanswered)
{
    VirtualPedal pedal;
    Host host(pedal);
    host.Send(fill(kUnanswered));
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    EXPECT_TRUE(host.received.Messages().empty());
    // Being recorded does not depend on being answered.
    EXPECT_EQ(pedal.Transcript().Size(), 1u);
}

TEST(VirtualPedal, HandlersCanBeAddedPerTemplate)
{
    VirtualPedal pedal;
    Host host(pedal);
    pedal.AddHandler(kUnanswered, [](const PedalRequest& request) {
        // No script has set a result code here, so the request carries 0 and the reply shows 1. A
        // handler sees the scripted code and decides itself what to make of it.
        return std::vector<juce::MidiMessage> { VirtualPedal::Respondence(request.resultCode + 1) };
    });
    host.Send(fill(kUnanswered));
    ASSERT_TRUE(host.received.WaitForCount(1));
    EXPECT_EQ(RecordingMidiInput::Bytes(host.received.Messages()[0]), (Bytes { 0xF0, 0x52, 0x00, 0x6E, 0x00, 0x01, 0xF7 }));
}

namespace
{
// An area as a later part of the pedal would write one: state of its own, answers to its
// own requests.
class FlushArea : public PedalStateArea<int>
{
public:
    // The string is the area's name, by which the pedal refers to it when it refuses overlapping
    // templates.
    FlushArea() : PedalStateArea("flushes")
    {
        // The handler captures `this`, so the area must stay at one address while it can be
        // called; it is handed to the pedal as a unique_ptr, which moves without moving the
        // object.
        Answer(kUnanswered, [this](const PedalRequest&) {
            ++state;
            return Replies { fill(Messages::FS_Ack) };
        });
    }
};

// An area that answers exactly the given templates, with nothing.
class TemplatesArea : public PedalArea
{
public:
    // Gives the overlap tests an area made of nothing but templates. Its name, "test area", turns
    // up in the messages they expect.
    explicit TemplatesArea(const std::vector<SysExMessage>& requests) : PedalArea("test area")
    {
        for (const auto& request : requests)
            Answer(request, [](const PedalRequest&) { return Replies {}; });
    }
};

// "52 00 6E 52" followed by any data: every "Enter Async mode" matches it too.
const SysExMessage asyncWithData({ 0x52, 0x00, 0x6E, 0x52 }, true, true);
} // namespace

TEST(VirtualPedalAreas, AnAddedAreaAnswersItsRequestsAndKeepsItsState)
{
    VirtualPedal pedal;
    // Asking for an area the pedal does not have throws instead of returning something empty.
    EXPECT_THROW(pedal.Area<FlushArea>(), std::logic_error);
    pedal.AddArea(std::make_unique<FlushArea>());
    Host host(pedal);
    host.Send(fill(kUnanswered));
    host.Send(fill(kUnanswered));
    ASSERT_TRUE(host.received.WaitForCount(2));
    EXPECT_EQ(receivedBytes(host.received),
              (std::vector<Bytes> { { 0xF0, 0x52, 0x00, 0x6E, 0x60, 0x05, 0x00, 0xF7 },
                                    { 0xF0, 0x52, 0x00, 0x6E, 0x60, 0x05, 0x00, 0xF7 } }));
    // Two requests, two increments: the same area object served both.
    EXPECT_EQ(pedal.Area<FlushArea>().Get(), 2);
}

TEST(VirtualPedalAreas, AnAreaOverlappingAnotherIsRefusedWhole)
{
    VirtualPedal pedal;
    try
    {
        // The harmless template comes first and the clashing one second, so an area registered
        // template by template would leave the first one behind. The requests sent at the end
        // check that it did not.
        pedal.AddArea(std::make_unique<TemplatesArea>(std::vector<SysExMessage> { kUnanswered, asyncWithData }));
        ADD_FAILURE() << "the overlapping area was added";
    }
    catch (const std::invalid_argument& e)
    {
        // The trailing "..." marks a template that accepts further data. The message names the
        // newcomer first, then the area already in place.
        EXPECT_STREQ(e.what(), "virtual pedal: test area cannot answer 52 00 6E 52 ...: modes answers 52 00 6E 52, "
                               "and a message could match both");
    }
    // Single handlers pass the same check as areas: the identity request already has its owner.
    EXPECT_THROW(pedal.AddHandler(Messages::IdentityReq, [](const PedalRequest&) { return PedalArea::Replies {}; }),
                 std::invalid_argument);

    // Nothing of the refused areas answers: "Enter Async mode" still reaches the modes, the
    // unanswered request nobody.
    Host host(pedal);
    host.Send(fill(kUnanswered));
    host.Send(fill(Messages::EnterAsyncMode));
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    EXPECT_EQ(receivedBytes(host.received), std::vector<Bytes> { respondence(0) });
    EXPECT_TRUE(pedal.Area<ModesArea>().Get().asyncMode);
}

TEST(VirtualPedalAreas, TwoOverlappingTemplatesOfOneAreaAreRefused)
{
    VirtualPedal pedal;
    try
    {
        // Requests no part of the pedal answers, one a fixed form of the other.
        const SysExMessage fixed({ 0x52, 0x00, 0x6E, 0x7E, 0x05, 0x00 }, false, true);
        // 0xFF stands for any byte at its place, so this template also matches the fixed one
        // above: 00 and 00 fit its two open positions.
        const SysExMessage open({ 0x52, 0xFF, 0x6E, 0x7E, 0x05, 0xFF }, false, true);
        pedal.AddArea(std::make_unique<TemplatesArea>(std::vector<SysExMessage> { fixed, open }));
        ADD_FAILURE() << "the overlapping area was added";
    }
    catch (const std::invalid_argument& e)
    {
        // The templates are checked in the order given, so the second is the one refused and the
        // first is the one it clashes with.
        EXPECT_STREQ(e.what(), "virtual pedal: test area cannot answer 52 FF 6E 7E 05 FF: it also answers "
                               "52 00 6E 7E 05 00, and a message could match both");
    }
}

struct OverlapCase
{
    const char* what;
    SysExMessage a;
    SysExMessage b;
    // A message both match, when they overlap.
    std::optional<juce::MidiMessage> witness;
};

using VirtualPedalTemplateOverlap = ::testing::TestWithParam<OverlapCase>;

TEST_P(VirtualPedalTemplateOverlap, IsFoundWhereAMessageMatchesBoth)
{
    const auto& c = GetParam();
    if (c.witness)
    {
        // The fixture's own claim first: the witness matches both.
        ASSERT_TRUE(PedalTranscript::Matches(c.a, *c.witness));
        ASSERT_TRUE(PedalTranscript::Matches(c.b, *c.witness));
    }
    // Checked in both orders, since an overlap cannot depend on which template was registered
    // first. A case without a witness expects none.
    EXPECT_EQ(TemplatesOverlap(c.a, c.b), c.witness.has_value());
    EXPECT_EQ(TemplatesOverlap(c.b, c.a), c.witness.has_value());
}

namespace
{
juce::MidiMessage sysex(const Bytes& body)
{
    return juce::MidiMessage::createSysExMessage(body.data(), static_cast<int>(body.size()));
}
// Built from raw bytes because `fill` would put zero in the placeholders, and the witness needs
// particular controller and value bytes.
juce::MidiMessage channel(uint8_t a, uint8_t b, uint8_t c)
{
    return juce::MidiMessage(a, b, c);
}
} // namespace

// Length counts as much as content. A template without trailing data matches messages of exactly
// its own length, so the three-byte body B0 00 05 meets a three-byte channel template and B0 00 05
// 01 does not. A template with trailing data takes longer messages too, but its fixed bytes must
// all be there. The witnesses with 0xFF templates use ordinary values in the open places.
INSTANTIATE_TEST_SUITE_P(
    Cases, VirtualPedalTemplateOverlap,
    ::testing::Values(
        OverlapCase { "one template", Messages::EnterAsyncMode, Messages::EnterAsyncMode, fill(Messages::EnterAsyncMode) },
        OverlapCase { "placeholder against fixed byte", Messages::FS_Ack, Messages::FS_AckHw,
                      sysex({ 0x52, 0x00, 0x6E, 0x60, 0x05, 0x00 }) },
        OverlapCase { "data behind a shorter template", asyncWithData, Messages::EnterAsyncMode,
                      fill(Messages::EnterAsyncMode) },
        OverlapCase { "both with data, one longer", Messages::FS_DataSendHw, Messages::FS_DataSend,
                      sysex({ 0x52, 0x00, 0x6E, 0x60, 0x04, 0x01, 0x02, 0x03 }) },
        OverlapCase { "a fixed byte differs", Messages::IdentityReq, Messages::IdentityResp, std::nullopt },
        OverlapCase { "same prefix, other fixed lengths", Messages::ReturnHome, Messages::EnterAsyncMode, std::nullopt },
        OverlapCase { "fixed length shorter than the data template", Messages::ReturnHome, asyncWithData, std::nullopt },
        OverlapCase { "data template differs inside the shorter one", Messages::Patch_AdvancedDumpRep,
                      Messages::Patch_AdvancedDumpReq, std::nullopt },
        OverlapCase { "channel templates, other controllers", Messages::Patch_SelectedBankMSB, Messages::TunerDataLSB,
                      std::nullopt },
        OverlapCase { "channel templates, any controller", Messages::TunerDataMSB, SysExMessage({ 0xB0, 0xFF, 0xFF }, false, false),
                      channel(0xB0, 0x63, 0x10) },
        OverlapCase { "a channel template sees System Exclusive bodies of its length", Messages::Patch_SelectedBankMSB,
                      SysExMessage({ 0xB0, 0x00, 0x05 }, false, true), sysex({ 0xB0, 0x00, 0x05 }) },
        OverlapCase { "a channel template and a System Exclusive one of another length", Messages::Patch_SelectedBankMSB,
                      SysExMessage({ 0xB0, 0x00, 0x05, 0x01 }, false, true), std::nullopt }));

TEST(VirtualPedalConversation, TheHostsAnswerEndsTheWait)
{
    VirtualPedal pedal;
    Host host(pedal);
    // The host acknowledges the notice from its input callback, as the controller does.
    host.received.onMessage = [&](const juce::MidiMessage& m) {
        // Runs on the pedal's delivery thread, so the answer is sent while the notice is still
        // being delivered. A Send that waited for that delivery to end would never return.
        if (PedalTranscript::Matches(Messages::EnterAsyncMode, m))
            host.Send(VirtualPedal::Respondence(3));
    };
    // Notice and expectation go in one call because the answer may be back before a separate
    // Expect could be made.
    const auto answer = pedal.SendNoticeAndExpect(fill(Messages::EnterAsyncMode), Messages::Respondence, 5s);
    ASSERT_TRUE(answer.has_value());
    // `message.bytes` is the body without F0 and F7; `raw`, checked next, is the whole message.
    EXPECT_EQ(answer->message.bytes, (std::vector<unsigned char> { 0x52, 0x00, 0x6E, 0x00, 0x03 }));
    EXPECT_EQ(RecordingMidiInput::Bytes(answer->raw), respondence(3));
}

TEST(VirtualPedalConversation, TheAnswerGoesToTheConversationNotToAnArea)
{
    VirtualPedal pedal;
    Host host(pedal);
    // Set up before the request is sent; a message that arrived first would go to the modes area.
    const auto expectation = pedal.Expect(Messages::EnterAsyncMode);
    host.Send(fill(Messages::EnterAsyncMode));
    EXPECT_TRUE(expectation->Wait(5s).has_value());
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    EXPECT_TRUE(host.received.Messages().empty());
    // The expectation took the message, so the area neither answered nor acted, yet the transcript
    // still has it.
    EXPECT_FALSE(pedal.Area<ModesArea>().Get().asyncMode);
    EXPECT_EQ(pedal.Transcript().Size(), 1u);
}

TEST(VirtualPedalConversation, ExpectationsAreServedOldestFirst)
{
    VirtualPedal pedal;
    Host host(pedal);
    const auto first = pedal.Expect(Messages::Respondence);
    const auto second = pedal.Expect(Messages::Respondence);
    host.Send(VirtualPedal::Respondence(1));
    host.Send(VirtualPedal::Respondence(2));
    // Waits on the second one first on purpose: the order of the Expect calls decides who gets
    // which answer, not the order of waiting.
    const auto secondAnswer = second->Wait(5s);
    const auto firstAnswer = first->Wait(5s);
    ASSERT_TRUE(firstAnswer.has_value());
    ASSERT_TRUE(secondAnswer.has_value());
    // Byte 4 of the body 52 00 6E 00 code is the result code.
    EXPECT_EQ(firstAnswer->message.bytes[4], 1);
    EXPECT_EQ(secondAnswer->message.bytes[4], 2);
}

TEST(VirtualPedalConversation, AfterATimeOutTheAnswerGoesToTheAreas)
{
    VirtualPedal pedal;
    Host host(pedal);
    const auto expectation = pedal.Expect(Messages::EnterAsyncMode);
    // Running out of time also withdraws the expectation. If it stayed in place, it would swallow
    // the request below and the modes area would never answer.
    EXPECT_FALSE(expectation->Wait(20ms).has_value());
    host.Send(fill(Messages::EnterAsyncMode));
    ASSERT_TRUE(host.received.WaitForCount(1));
    EXPECT_TRUE(pedal.Area<ModesArea>().Get().asyncMode);
    // A late message is not handed over afterwards: the expectation stays empty.
    EXPECT_FALSE(expectation->Wait(0ms).has_value());
}

TEST(VirtualPedalConversation, AnAnswerLostOnTheWayIsNotTaken)
{
    VirtualPedal pedal;
    Host host(pedal);
    // Loses the first answer and no other. Scripts act before expectations, so the lost message
    // does not use up the one waiting.
    pedal.Script(Messages::Respondence, counted(0, true, 0, 1));
    const auto expectation = pedal.Expect(Messages::Respondence);
    host.Send(VirtualPedal::Respondence(1));
    host.Send(VirtualPedal::Respondence(2));
    const auto answer = expectation->Wait(5s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->message.bytes[4], 2);
    // Both answers are recorded, the lost one included.
    EXPECT_EQ(pedal.Transcript().Size(), 2u);
}

TEST(VirtualPedal, DeliversOneAtATimeOnItsOwnThread)
{
    VirtualPedal pedal;
    Host host(pedal);
    // Atomic, so that the counting stays well defined even if two deliveries did overlap.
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
    // Ten rounds of three messages: each identity reply comes twice, and the notice, which the
    // script does not touch, once.
    ASSERT_TRUE(host.received.WaitForCount(30));
    EXPECT_FALSE(host.received.overlapped);
    for (const auto& id : host.received.Threads())
    {
        // No delivery may run on the thread that sends, and each must run on the same one as the
        // first.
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
    // Sending on a port that has been unplugged is harmless to the caller: the message simply goes
    // nowhere, in either direction.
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

    // Plugging in again makes the ports available but revives no old connection, so a new host has
    // to open them.
    Host again(pedal);
    again.Send(fill(Messages::IdentityReq));
    ASSERT_TRUE(again.received.WaitForCount(1));
    // One opening by each host. The attempt made while unplugged returned null and is not counted.
    EXPECT_EQ(pedal.Ports()->OpenInputCount(), 2u);
    EXPECT_EQ(pedal.Ports()->OpenOutputCount(), 2u);
}

TEST(VirtualPedal, PortNamesAndOfferedPortsAreSettable)
{
    VirtualPedal pedal;
    pedal.Ports()->SetPortNames("Pedal In", "Pedal Out");
    EXPECT_EQ(pedal.Ports()->GetInputNames(), (std::vector<std::string> { "Pedal In" }));
    EXPECT_EQ(pedal.Ports()->GetOutputNames(), (std::vector<std::string> { "Pedal Out" }));
    // Input and output names are looked up separately, so the input's name opens no output.
    EXPECT_EQ(pedal.Ports()->OpenOutput("Pedal In"), nullptr);
    EXPECT_NE(pedal.Ports()->OpenOutput("Pedal Out"), nullptr);

    // The first argument is for the input and the second for the output: one direction can vanish
    // while the other stays.
    pedal.Ports()->SetOffered(false, true);
    EXPECT_TRUE(pedal.Ports()->GetInputNames().empty());
    EXPECT_EQ(pedal.Ports()->GetOutputNames(), (std::vector<std::string> { "Pedal Out" }));
}

TEST(VirtualPedal, TranscriptWaitsForPatternsAndComparesSequences)
{
    VirtualPedal pedal;
    Host host(pedal);
    // Sends from a second thread so that the wait below may begin before the message exists.
    std::thread later([&] {
        host.Send(fill(Messages::EnterAsyncMode));
        host.Send(fill(Messages::IdentityReq));
    });
    const auto identity = pedal.Transcript().WaitFor(Messages::IdentityReq, 5s);
    // Joined ahead of the first ASSERT, which returns from the test on failure: destroying a
    // thread that is still joinable ends the whole program.
    later.join();
    ASSERT_TRUE(identity.has_value());
    // Positions count from 0 over everything received, and "Enter Async mode" came first.
    EXPECT_EQ(*identity, 1u);
    // The one identity request, at position 1, does not satisfy a wait with 2 as its last
    // argument, which gives up after 20 ms.
    EXPECT_FALSE(pedal.Transcript().WaitFor(Messages::IdentityReq, 20ms, 2).has_value());
    // A complete message can be looked for as well as a template, and one that has already arrived
    // is found too.
    EXPECT_EQ(pedal.Transcript().WaitFor(fill(Messages::EnterAsyncMode), 5s), std::optional<size_t>(0));

    std::string why;
    EXPECT_TRUE(pedal.Transcript().Matches({ Messages::EnterAsyncMode, Messages::IdentityReq }, &why)) << why;
    EXPECT_FALSE(pedal.Transcript().Matches({ Messages::IdentityReq, Messages::EnterAsyncMode }, &why));
    EXPECT_EQ(why, "message 0 (F0 52 00 6E 52 F7) does not match its template");
    // The sequence must cover the whole transcript: one template for two messages fails, just as
    // three templates do below.
    EXPECT_FALSE(pedal.Transcript().Matches({ Messages::EnterAsyncMode }, &why));
    EXPECT_FALSE(pedal.Transcript().Matches({ Messages::EnterAsyncMode, Messages::IdentityReq, Messages::ExitAsyncMode }, &why));
    EXPECT_EQ(why, "only 2 of 3 messages received");
}

// The application's pedal has imported the IRs its user slots hold: it keeps the file of
// its last import, which it analyses to name a slot.
TEST(VirtualPedal, TheApplicationsPedalHoldsTheFileOfItsLastImport)
{
    ::setenv("QUORVA_VIRTUAL_PEDAL", "1", 1);
    // The variable is set for this call alone. Left in place, it would also steer later tests in
    // the same process that choose their ports by it.
    auto* pedal = ApplicationVirtualPedal();
    ::unsetenv("QUORVA_VIRTUAL_PEDAL");
    ASSERT_NE(pedal, nullptr);
    const auto source = pedal->Area<FileSystemArea>().ReadFile("SOURCE.WAV");
    ASSERT_TRUE(source.has_value());
    // 0 is the code for an accepted WAV file, so the stored import is one the analysis can use.
    EXPECT_EQ(IrArea::AnalysisResult(*source), 0);
}

TEST(VirtualPedal, IsSelectedByTheEnvironment)
{
    ::setenv("QUORVA_VIRTUAL_PEDAL", "1", 1);
    const auto virtualPorts = SelectMidiPorts();
    // The type of the returned ports tells which kind was chosen; the cast gives null for ports of
    // another kind.
    EXPECT_NE(std::dynamic_pointer_cast<VirtualPedalPorts>(virtualPorts), nullptr);
    EXPECT_EQ(virtualPorts->GetOutputNames(), (std::vector<std::string> { "VELK PX-70QR+" }));

    ::setenv("QUORVA_VIRTUAL_PEDAL", "0", 1);
    // "0" counts as switched off, the same as the unset variable checked next.
    EXPECT_EQ(std::dynamic_pointer_cast<VirtualPedalPorts>(SelectMidiPorts()), nullptr);
    ::unsetenv("QUORVA_VIRTUAL_PEDAL");
    EXPECT_EQ(std::dynamic_pointer_cast<VirtualPedalPorts>(SelectMidiPorts()), nullptr);
}
