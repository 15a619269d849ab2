// The controller's handling of the pedal's own notices and of the host-side replies: song
// lists, the IR table, rhythm and looper values, preselection, the mode and screen-lock
// notices with their acknowledgements, power-down, the reconnect request, and how the
// delegates hear of them.

#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightMessages.h"
#include "VirtualPedal/Areas/IrArea.h"
#include "VirtualPedal/PedalNotices.h"

#include "ControllerSupport.h"
#include "HexBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

using namespace std::chrono_literals;
using Bytes = std::vector<unsigned char>;

namespace
{
// Pads the text with zeros to its field width, so text("AB", 4) gives 41 42 00 00. A string of
// exactly that width gets no closing zero, and a longer one is cut off.
Bytes text(const std::string& s, size_t width)
{
    Bytes b(s.begin(), s.end());
    b.resize(width, 0);
    return b;
}

Bytes join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An IR information message: flag 1, the entry count and slot count as two bytes each
// (low seven bits first), the group words (given as their 7-bit bytes), then the names.
Bytes irMessage(uint8_t subCommand, unsigned entries, Bytes slotBytes, const Bytes& words, const Bytes& names)
{
    // The body has no F0 and F7, since callers pass it through SysEx. It takes ten bytes before
    // the group words. A count is split at seven bits, so 40 entries become 28 00 and 200 would
    // become 48 01.
    Bytes body { 0x52, 0x00, 0x6E, 0x64, subCommand, 0x01, static_cast<unsigned char>(entries & 0x7F),
                 static_cast<unsigned char>(entries >> 7) };
    body = join(join(body, slotBytes), words);
    return join(body, names);
}

// Group word g holds the value g + 1, as five 7-bit groups.
Bytes countingWords(size_t count)
{
    // Only the lowest of the five bytes is set, which works while g + 1 stays below 128; the tests
    // use 7 and 16 words.
    Bytes b;
    for (size_t g = 0; g < count; ++g)
        b = join(b, { static_cast<unsigned char>(g + 1), 0, 0, 0, 0 });
    return b;
}

// Written with its F0 and F7 because it is compared with whole messages from Sent().
const Bytes kAcknowledgement = hex("F0 52 00 6E 00 00 F7");
} // namespace

// Gives each test a connected controller with no work pending and an empty record of notices, so
// the tests can compare complete lists instead of searching for one entry. An ASSERT that fails in
// SetUp keeps the test body from running.
class TonewrightNotices : public ControllerTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Connect());
        ASSERT_TRUE(Settled());
        // Cleared only after Settled, so that late calls from connecting cannot show up among a
        // test's own notices.
        delegate.Clear();
    }

    void Notice(const Bytes& body) { pedal.SendNotice(SysEx(body)); }

    // Runs the song list request and has the pedal answer it with the given reply. The result is
    // the command's error text, or "(no error)". The request stays the same each time, so only the
    // reply decides the outcome.
    std::string AnswerSonglist(const Bytes& reply)
    {
        auto description = Describe(TWCommand::SonglistNameRequest);
        description.data = { 0, 0, 100, 0 };
        return RunAnswered(*controller, pedal, description, Messages::SonglistNameReq, SysEx(reply));
    }
};

TEST_F(TonewrightNotices, SonglistNamesFillTheirFieldWidths)
{
    // After the sub-command 19 come the flag, the first number 1, the last number 3 and the name
    // width 4. That makes three names and twelve name bytes.
    EXPECT_EQ(AnswerSonglist(join(join(join(hex("52 00 6E 64 19 01 01 00 03 00 04"), text("AB", 4)), text("CDEF", 4)),
                                  text("", 4))),
              "(no error)");
    auto data = controller->GetGlobalData();
    EXPECT_TRUE(data.songlistFlag);
    EXPECT_EQ(data.songlistNameLength, 4);
    ASSERT_EQ(data.songlists.size(), 3u);
    EXPECT_EQ(data.songlists[0].number, 1u);
    EXPECT_EQ(data.songlists[0].name, "AB");
    EXPECT_EQ(data.songlists[1].number, 2u);
    // This name fills its four bytes with no zero after it, so reading must stop at the field
    // width and not run on into the next name.
    EXPECT_EQ(data.songlists[1].name, "CDEF");
    EXPECT_EQ(data.songlists[2].number, 3u);
    EXPECT_EQ(data.songlists[2].name, "");

    // A first number above the last empties the list.
    EXPECT_EQ(AnswerSonglist(hex("52 00 6E 64 19 00 05 00 02 00 04")), "(no error)");
    data = controller->GetGlobalData();
    EXPECT_FALSE(data.songlistFlag);
    EXPECT_TRUE(data.songlists.empty());

    // Settled lets any queued delegate call arrive first; without it the empty list would prove
    // nothing.
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(delegate.Notices().empty());
}

TEST_F(TonewrightNotices, ASonglistReplyShorterThanItsNamesFailsTheRequestAndKeepsTheList)
{
    const auto before = controller->GetGlobalData().songlists;
    // Connecting has already filled the list. The size check matters because a list that began
    // empty could not show that the failed reply left it alone.
    ASSERT_EQ(before.size(), 100u);
    // Numbers 0 to 2 at width 4 need twelve name bytes, but only four follow.
    EXPECT_EQ(AnswerSonglist(join(hex("52 00 6E 64 19 01 00 00 02 00 04"), text("ABCD", 4))),
              "ERROR executing command : Songlist Name Request - Error");
    const auto after = controller->GetGlobalData();
    EXPECT_EQ(after.songlists.size(), before.size());
    EXPECT_EQ(after.songlists[0].name, before[0].name);
}

TEST_F(TonewrightNotices, IrTableTakesGroupWordsSlotCountAndTheNamesPresent)
{
    struct Case
    {
        const char* what;
        Bytes message;
        uint32_t slotCount;
        std::vector<IRinfo> expected;
    };

    Bytes fortyNames;
    std::vector<IRinfo> forty;
    for (unsigned k = 0; k < 40; ++k)
    {
        fortyNames = join(fortyNames, text("IR " + std::to_string(k), 20));
        // One group word covers 32 entries. Entries 0 to 31 take the first word, which
        // countingWords sets to 1, and entries 32 to 39 take the second, which holds 2.
        forty.push_back({ k < 32 ? 1u : 2u, "IR " + std::to_string(k) });
    }
    // The third name is exactly 20 characters long, so its field has no zero at the end.
    const Bytes threeNames = join(join(text("One", 20), text("Two", 20)), text("Twenty characters!!!", 20));

    // The slot bytes are low seven bits first: 32 00 is 50, and 48 01 is 72 + 128 = 200. The 0x43
    // messages carry 16 group words and the 0x1B ones 7.
    const Case cases[] = {
        { "40 entries over two groups", irMessage(0x43, 40, { 0x32, 0x00 }, countingWords(16), fortyNames), 50, forty },
        { "slot count 200", irMessage(0x43, 1, { 0x48, 0x01 }, countingWords(16), text("A", 20)), 200, { { 1, "A" } } },
        { "five promised, three sent", irMessage(0x1B, 5, { 0x0A, 0x00 }, countingWords(7), threeNames), 10,
          { { 1, "One" }, { 1, "Two" }, { 1, "Twenty characters!!!" } } },
        { "none", irMessage(0x1B, 0, { 0x0A, 0x00 }, countingWords(7), {}), 10, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        delegate.Clear();
        Notice(c.message);
        ASSERT_TRUE(Settled());
        const auto data = controller->GetGlobalData();
        EXPECT_TRUE(data.irFlag);
        EXPECT_EQ(data.irSlotCount, c.slotCount);
        // An ASSERT, because the loop below indexes irInfo by the expected size.
        ASSERT_EQ(data.irInfo.size(), c.expected.size());
        for (size_t k = 0; k < c.expected.size(); ++k)
        {
            EXPECT_EQ(data.irInfo[k].groupWord, c.expected[k].groupWord) << k;
            EXPECT_EQ(data.irInfo[k].name, c.expected[k].name) << k;
        }
        // One notice for each message, even when the table it brings is empty.
        EXPECT_EQ(delegate.Notices(), std::vector<std::string> { "IRDataUpdated" });
    }
}

TEST_F(TonewrightNotices, TheOlderIrNoticeReadsSevenGroupWordsAndTheAdvancedSixteen)
{
    // The same bytes after the sub-command: a name at position 45 and another at 90.
    Bytes words(80, 0);
    const auto shortName = text("Seven words", 20);
    // Seven words of five bytes end at offset 35, and sixteen end at 80, where the second name is
    // appended. A reader using the wrong word count would pick up the other name or zeros.
    std::copy(shortName.begin(), shortName.end(), words.begin() + 35);
    const Bytes payloadTail = join(words, text("Sixteen words", 20));

    // The words argument is empty because payloadTail already holds both the word area and the
    // names.
    Notice(irMessage(0x1B, 1, { 0x05, 0x00 }, {}, payloadTail));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(controller->GetGlobalData().irInfo.at(0).name, "Seven words");

    Notice(irMessage(0x43, 1, { 0x05, 0x00 }, {}, payloadTail));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(controller->GetGlobalData().irInfo.at(0).name, "Sixteen words");
}

TEST_F(TonewrightNotices, ThePedalsIrNoticeReplacesTheTable)
{
    auto& ir = pedal.Area<IrArea>();
    ir.Change([](PedalIrSlots& slots) {
        slots.names = { "Only One" };
        slots.slotCount = 20;
    });
    pedal.SendNotice(ir.Notice(true));
    ASSERT_TRUE(Settled());
    const auto data = controller->GetGlobalData();
    EXPECT_EQ(data.irSlotCount, 20u);
    // Exactly one entry, so the new table takes the place of the old one and is not merged into
    // it.
    ASSERT_EQ(data.irInfo.size(), 1u);
    EXPECT_EQ(data.irInfo[0].name, "Only One");
}

TEST_F(TonewrightNotices, RhythmLooperValuesAreStoredWhole)
{
    // 144 does not fit in seven bits, so it only comes back right if its higher bits are carried
    // and joined again.
    pedal.SendNotice(PedalNotices::RhythmLooper({ 1, 2, 3, 4, 5 }, 6, 144, 7));
    ASSERT_TRUE(Settled());
    auto data = controller->GetGlobalData();
    EXPECT_EQ(data.rhythmLooperBytes, (std::array<uint8_t, 5> { 1, 2, 3, 4, 5 }));
    EXPECT_EQ(data.rhythmLooperValue1, 6u);
    EXPECT_EQ(data.rhythmLooperValue2, 144u);
    EXPECT_EQ(data.rhythmLooperValue3, 7u);
    EXPECT_EQ(delegate.Notices(), std::vector<std::string> { "RhythmLooperUpdated" });

    // Eight bytes: a failed read, nothing stored, nothing raised.
    delegate.Clear();
    // The 09 bytes differ from the values stored above, so a partly stored message would show in
    // the first byte.
    Notice(hex("52 00 6E 64 2B 09 09 09"));
    ASSERT_TRUE(Settled());
    data = controller->GetGlobalData();
    EXPECT_EQ(data.rhythmLooperBytes[0], 1);
    EXPECT_TRUE(delegate.Notices().empty());
}

TEST_F(TonewrightNotices, PreselectionStoresThePatchNumber)
{
    EXPECT_EQ(controller->GetPreselectedPatch(), -1);
    // 130 is above 127, which a single seven-bit byte cannot hold.
    pedal.SendNotice(PedalNotices::Preselect(0, 0, 130));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(controller->GetPreselectedPatch(), 130);
    EXPECT_EQ(delegate.Notices(), std::vector<std::string> { "HwParamsReceived 15" });
}

TEST_F(TonewrightNotices, EachAsyncModeNoticeIsAcknowledgedAndHeardInTurn)
{
    // A flush the pedal leaves unanswered keeps the engine busy, so that both
    // acknowledgements wait in the queue side by side.
    pedal.Script(Messages::FS_Flush, Silent());
    auto flush = Describe(0x6009);
    // The flush gives up after 200 ms, and only then can the queued acknowledgements go out.
    flush.timeout = 200;
    controller->EnqueueCommand(flush);
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::FS_Flush, 5s));

    pedal.SendNotice(PedalNotices::EnterAsyncMode());
    pedal.SendNotice(PedalNotices::EnterAsyncMode());
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    // In turn: heard on the input thread before the pedal's message was done with.
    EXPECT_EQ(delegate.Notices(), (std::vector<std::string> { "HwControlReceived 1", "HwControlReceived 1" }));
    // Three messages: the flush and one acknowledgement for each notice. Two identical
    // acknowledgements waiting together must not be merged into one.
    ASSERT_TRUE(pedal.Transcript().WaitForCount(3, 5s));
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    EXPECT_EQ(Sent(), (std::vector<Bytes> { hex("F0 52 00 6E 60 09 F7"), kAcknowledgement, kAcknowledgement }));

    pedal.SendNotice(PedalNotices::ExitAsyncMode());
    ASSERT_TRUE(pedal.Transcript().WaitForCount(4, 5s));
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    EXPECT_EQ(delegate.Notices().back(), "HwControlReceived 2");
    EXPECT_EQ(Sent().back(), kAcknowledgement);
}

TEST_F(TonewrightNotices, AsyncModeNoticeIsAcknowledgedWhileTheDelegatesAreSwitchedOff)
{
    // The switch silences the delegates only; the pedal must still get its answer.
    controller->enabled = false;
    pedal.SendNotice(PedalNotices::EnterAsyncMode());
    ASSERT_TRUE(pedal.Transcript().WaitForCount(1, 5s));
    ASSERT_TRUE(pedal.WaitUntilIdle(5s));
    EXPECT_EQ(Sent(), std::vector<Bytes> { kAcknowledgement });
    EXPECT_TRUE(delegate.Notices().empty());
}

TEST_F(TonewrightNotices, PlainNoticesReachTheDelegatesUnanswered)
{
    struct Case
    {
        juce::MidiMessage notice;
        std::string heard;
    };
    const Case cases[] = {
        { PedalNotices::DisableUI(), "HwControlReceived 1" },
        { PedalNotices::EnableUI(), "HwControlReceived 2" },
        { PedalNotices::TapModeEnter(), "TunerUpdated 4" },
        { PedalNotices::TapModeExit(), "TunerUpdated 5" },
        { PedalNotices::UpdateDone(), "FirmwareUpdater 2 1.000000" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.heard);
        delegate.Clear();
        pedal.SendNotice(c.notice);
        ASSERT_TRUE(Settled());
        EXPECT_EQ(delegate.Notices(), std::vector<std::string> { c.heard });
    }
    // Checked once after the loop, so it covers all the cases together.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(TonewrightNotices, PowerDownIsAnsweredWithPowerdownDone)
{
    pedal.SendNotice(PedalNotices::PowerDown());
    ASSERT_TRUE(pedal.Transcript().WaitForCount(1, 5s));
    EXPECT_EQ(Sent(), std::vector<Bytes> { hex("F0 52 00 6E 64 2D F7") });
}

TEST_F(TonewrightNotices, ReconnectRequestLeavesTheModesConnectsAgainAndSwitchesTheDelegatesOn)
{
    controller->enabled = false; // as an emulation switch leaves it
    pedal.SendNotice(PedalNotices::ReconnectRequest());
    // The first Connected came from SetUp, so the second one marks the end of the reconnect.
    ASSERT_TRUE(WaitFor([this] { return controller->CountAnnounced(Connected) == 2; }));
    const auto sent = Sent();
    // Connecting sends more than is checked here; only the order of the first three messages
    // matters.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], hex("F0 52 00 6E 53 F7"));
    EXPECT_EQ(sent[1], hex("F0 52 00 6E 51 F7"));
    // The standard MIDI identity request, with which the new connection begins.
    EXPECT_EQ(sent[2], hex("F0 7E 00 06 01 F7"));
    EXPECT_TRUE(controller->enabled.load());
    const auto announced = controller->Announced();
    // Only the last three states are compared, since the earlier ones belong to the connection
    // made in SetUp.
    EXPECT_EQ(std::vector<DeviceState>(announced.end() - 3, announced.end()),
              (std::vector<DeviceState> { Disconnected, Loading, Connected }));
}

TEST_F(TonewrightNotices, ADelegateRemovedWhileANoticeIsInFlightHearsNothingOfIt)
{
    Gate release;
    std::atomic<bool> blocking { false };
    // Declared after the gate and the flag that the callback uses, so they outlive both delegates.
    // Both delegates must be removed before the test ends, as they live on its stack.
    RecordingDelegate first, second;
    // Holds the delegate call open until the test opens the gate, which fixes the moment at which
    // the removals happen.
    first.onNotice = [&](const std::string&) {
        blocking = true;
        release.Wait();
    };
    controller->AddListener(&first);
    controller->AddListener(&second);

    pedal.SendNotice(PedalNotices::TunerCents(1));
    ASSERT_TRUE(WaitFor([&] { return blocking.load(); }));
    // The second delegate's call is still queued behind the first one's.
    EXPECT_TRUE(controller->RemoveListener(&second));
    // The gate has to open before the first delegate is removed, because that removal waits for
    // the very call the gate is holding.
    release.Open();
    EXPECT_TRUE(controller->RemoveListener(&first)); // waits for the call in progress
    ASSERT_TRUE(Settled());

    EXPECT_EQ(first.Notices(), std::vector<std::string> { "TunerUpdated 0" });
    EXPECT_TRUE(second.Notices().empty());
}

TEST_F(TonewrightNotices, ACopyOfTheRecordsIsNeverHalfWritten)
{
    // Two IR tables in turn, each with its own slot count and number of names; a reader
    // must always see one of them whole.
    const auto small = SysEx(irMessage(0x43, 1, { 10, 0 }, countingWords(16), text("A", 20)));
    const auto large = SysEx(
        irMessage(0x43, 3, { 30, 0 }, countingWords(16), join(join(text("B", 20), text("C", 20)), text("D", 20))));
    std::atomic<bool> stop { false };
    std::atomic<int> torn { 0 }, reads { 0 };
    std::thread reader([&] {
        while (!stop)
        {
            const auto data = controller->GetGlobalData();
            const auto entries = data.irInfo.size();
            // A slot count of 50 is the table from before the first notice. Any other mix, such as
            // 10 slots with three names, counts as torn.
            if (!((data.irSlotCount == 10 && entries == 1) || (data.irSlotCount == 30 && entries == 3)
                  || data.irSlotCount == 50))
                ++torn;
            ++reads;
        }
    });
    // Makes sure the reader is running before the tables start to change. The results are kept and
    // checked after the join, because an ASSERT that returned early would destroy a thread still
    // joinable and end the program.
    const bool reading = eventually([&] { return reads > 0; });
    for (int i = 0; i < 200; ++i)
        pedal.SendNotice(i % 2 == 0 ? small : large);
    const bool idle = pedal.WaitUntilIdle(10s);
    stop = true;
    reader.join();
    EXPECT_TRUE(reading);
    EXPECT_TRUE(idle);
    EXPECT_EQ(torn.load(), 0);
}
