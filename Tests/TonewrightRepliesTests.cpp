// The controller's readers of the pedal's identity, versions, support blocks, emulation and
// tuner messages, fed with replies made by hand on the virtual pedal's wire.

#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightMessages.h"
#include "VirtualPedal/PedalNotices.h"

#include "ControllerSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;
using Bytes = std::vector<unsigned char>;

namespace
{
Bytes join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Flags 5 and mask 3 as the pedal writes them: five and ten 7-bit groups, low first.
const Bytes kFlags5 = { 0x05, 0, 0, 0, 0 };
const Bytes kMask3 = { 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
const Bytes kVfmHead = join(join({ 0x52, 0x00, 0x6E, 0x54 }, kFlags5), kMask3);

Support levelsAll(uint8_t value)
{
    Support s;
    s.flags = 5;
    s.mask = 3;
    s.levels.fill(value);
    return s;
}
} // namespace

class TonewrightReplies : public ControllerTest
{
protected:
    std::string Answer(uint64_t id, const SysExMessage& request, const Bytes& reply)
    {
        return RunAnswered(*controller, pedal, Describe(id), request, SysEx(reply));
    }
};

TEST_F(TonewrightReplies, VersionTextsKeepTheirFourByteFields)
{
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Settled());
    delegate.Clear();
    // "3.1" ends early at a 0 byte; the next text still starts four bytes on.
    EXPECT_EQ(Answer(TWCommand::VersionRequest, Messages::VersionReq,
                     { 0x52, 0x00, 0x6E, 0x64, 0x15, '3', '.', '1', 0, 'P', '1', '.', '0', 'N', '0', '0', '7' }),
              "(no error)");
    const auto version = controller->GetDeviceVersion();
    EXPECT_EQ(version.firmwareVersion, "3.1");
    EXPECT_EQ(version.presetVersion, "P1.0");
    EXPECT_EQ(version.panelVersion, "N007");
    EXPECT_EQ(version.id, 0x6E002800u); // kept from the identity
    ASSERT_TRUE(Settled());
    EXPECT_EQ(delegate.Notices(), std::vector<std::string> { "FirmwareVersionChanged" });
}

TEST_F(TonewrightReplies, SupportVfmUnpacksItsLevelStreamAndTakesTheLastByteAsVersion)
{
    struct Case
    {
        const char* what;
        Bytes levelBytes; // everything after the mask
        Support expected;
    };
    Support firstBit = levelsAll(0);
    firstBit.levels[0] = 1;
    firstBit.version = 0x0A;
    Support allSet = levelsAll(0xFF);
    allSet.version = 0x09;
    Support extra = levelsAll(0xFF);
    extra.version = 0x33;
    Bytes firstBitBytes(74, 0);
    firstBitBytes[0] = 0x01;
    firstBitBytes.push_back(0x0A);
    // Level 0 is bits 0-6 of the first byte and bit 0 of the second as its bit 7.
    Support straddling = levelsAll(0);
    straddling.levels[0] = 0x80;
    straddling.levels[1] = 0x3F;
    straddling.version = 0x01;
    Bytes straddlingBytes(74, 0);
    straddlingBytes[1] = 0x7F; // bits 7 to 13: level 0 bit 7, level 1 bits 0 to 5
    straddlingBytes.push_back(0x01);

    const Case cases[] = {
        { "every level bit set", join(Bytes(74, 0x7F), { 0x09 }), allSet },
        { "only the first bit", firstBitBytes, firstBit },
        { "a level across two bytes", straddlingBytes, straddling },
        { "extra bytes before the version", join(Bytes(74, 0x7F), { 0x11, 0x22, 0x33 }), extra },
    };
    ASSERT_TRUE(Connect());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Answer(TWCommand::SupportVfm, Messages::SupportVFMReq, join(kVfmHead, c.levelBytes)), "(no error)");
        const auto got = controller->GetGlobalData().supportVfm;
        EXPECT_EQ(got.flags, c.expected.flags);
        EXPECT_EQ(got.mask, c.expected.mask);
        EXPECT_EQ(got.levels, c.expected.levels);
        EXPECT_EQ(got.version, c.expected.version);
    }
}

TEST_F(TonewrightReplies, AShortSupportVfmReplyFailsTheCommandAndChangesNothing)
{
    ASSERT_TRUE(Connect());
    ASSERT_EQ(Answer(TWCommand::SupportVfm, Messages::SupportVFMReq, join(kVfmHead, join(Bytes(74, 0x7F), { 0x09 }))), "(no error)");

    Bytes shortReply = { 0x52, 0x00, 0x6E, 0x54, 0x01, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    shortReply.resize(shortReply.size() + 20, 0);
    EXPECT_EQ(Answer(TWCommand::SupportVfm, Messages::SupportVFMReq, shortReply),
              "ERROR executing command : Support VFM - Error");
    const auto kept = controller->GetGlobalData().supportVfm;
    EXPECT_EQ(kept.flags, 5u);
    EXPECT_EQ(kept.levels[63], 0xFF);
    EXPECT_EQ(kept.version, 0x09);
}

TEST_F(TonewrightReplies, SupportPatchStoresFlagsMaskAndVersionButNoLevels)
{
    ASSERT_TRUE(Connect());
    EXPECT_EQ(Answer(TWCommand::SupportPatch, Messages::SupportPatchReq,
                     join(join({ 0x52, 0x00, 0x6E, 0x47 }, { 0x02, 0, 0, 0, 0 }),
                          { 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x05 })),
              "(no error)");
    const auto patch = controller->GetGlobalData().supportPatch;
    EXPECT_EQ(patch.flags, 2u);
    EXPECT_EQ(patch.mask, 1u << 7);
    EXPECT_EQ(patch.version, 5);
    EXPECT_EQ(patch.levels, Support {}.levels);
    EXPECT_TRUE(controller->IsEmbedded());
}

TEST_F(TonewrightReplies, EmulationModelIsStored)
{
    ASSERT_TRUE(Connect());
    EXPECT_EQ(controller->emulationModel.load(), 0xFFu);
    EXPECT_EQ(Answer(TWCommand::EmulationModel, Messages::EmulationModelReq,
                     { 0x52, 0x00, 0x6E, 0x58, 0x01, 0x6E, 0x00, 0x19, 0x00 }),
              "(no error)");
    EXPECT_EQ(controller->emulationModel.load(), 0x6E001900u);
}

TEST_F(TonewrightReplies, TunerReadingIsAnnouncedWithItsCentsByteOnly)
{
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Settled());
    delegate.Clear();

    pedal.SendNotice(PedalNotices::TunerNote(0x2A));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(controller->GetGlobalData().tuner.tunerDataLsb.load(), 0x2A);
    EXPECT_TRUE(delegate.Notices().empty());

    pedal.SendNotice(PedalNotices::TunerCents(0x40));
    ASSERT_TRUE(Settled());
    const auto data = controller->GetGlobalData();
    EXPECT_EQ(data.tuner.tunerDataLsb.load(), 0x2A);
    EXPECT_EQ(data.tuner.tunerDataMsb.load(), 0x40);
    EXPECT_EQ(delegate.Notices(), std::vector<std::string> { "TunerUpdated 0" });

    // The same controllers on channel 2 are not the tuner's.
    pedal.SendNotice(juce::MidiMessage(0xB1, 0x62, 0x10));
    pedal.SendNotice(juce::MidiMessage(0xB1, 0x63, 0x11));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(controller->GetGlobalData().tuner.tunerDataLsb.load(), 0x2A);
    EXPECT_EQ(controller->GetGlobalData().tuner.tunerDataMsb.load(), 0x40);
    EXPECT_EQ(delegate.Notices().size(), 1u);

    pedal.SendNotice(PedalNotices::TunerOn());
    pedal.SendNotice(PedalNotices::TunerOff());
    ASSERT_TRUE(Settled());
    EXPECT_EQ(delegate.Notices(), (std::vector<std::string> { "TunerUpdated 0", "TunerUpdated 2", "TunerUpdated 3" }));
}
