// The device-settings dialog on the virtual pedal: it shows the pedal's global data as the
// controller read it, sends nothing when it opens, and writes each change into the pedal's
// global data.

#include "AppFixture.h"
#include "EmulationSupport.h"

#include "App/DeviceSettingsComponent.h"
#include "Device/TonewrightCommandIds.h"
#include "VirtualPedal/Areas/FileSystemArea.h"
#include "VirtualPedal/Areas/FxArea.h"
#include "VirtualPedal/Areas/IdentityArea.h"
#include "VirtualPedal/Areas/SupportArea.h"

#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace
{
using Change = std::pair<int, int>; // global parameter, value

// The global settings the pedal holds: the byte of parameter `id` (10 to 19).
int PedalGlobal(VirtualPedal& pedal, int id)
{
    return pedal.Area<FxArea>().Get().globalData[(size_t) (2 + id - 10)];
}

class DeviceSettings : public AppTest
{
protected:
    // Connects to a pedal whose global data holds `bytes` for parameters 12 to 19 (15, the
    // auto-save flag, included) and whose product kind is `kind`, and reads the global data
    // into the controller.
    void Connect(std::vector<unsigned char> bytes, uint8_t kind = 0)
    {
        // The model with device settings takes patches in the older, not embedded, form:
        // each change it is sent runs on its own rather than collapsing into the next.
        pedal.Area<SupportArea>().Change([](PedalSupport& support) { support.patch.flags = 0; });
        pedal.Area<FxArea>().Change([&](PedalEffects& effects) {
            effects.instrumentType = kind;
            std::copy(bytes.begin(), bytes.end(), effects.globalData.begin() + 4);
        });
        BuildDevice(false);
        device->Initialize();
        ASSERT_TRUE(WaitForState(Connected));
        // What the Editor page has read by the time the dialog can open: the product kind,
        // the global data and the patch support (which decides how changes are sent).
        for (const uint64_t id : { TWCommand::FxProductInfo, TWCommand::FxGlobalData, TWCommand::SupportPatch })
        {
            CommandDescription read;
            read.id = id;
            device->ExecuteCommand(read);
        }
        ASSERT_TRUE(pedal.WaitUntilIdle(5s));
        sentBefore = pedal.Transcript().Size();
    }

    // The global changes the host sent since Connect, in order.
    std::vector<Change> Sent()
    {
        pedal.WaitUntilIdle(5s);
        std::vector<Change> changes;
        const auto messages = pedal.Transcript().Messages();
        for (size_t i = sentBefore; i < messages.size(); ++i)
        {
            const auto& m = messages[i];
            const bool change = m.size() >= 15 && m[0] == 0xF0 && m[1] == 0x52 && m[3] == 0x6E && m[4] == 0x64
                                && (m[5] == 0x03 || m[5] == 0x20) && (m[7] == 10 || m[7] == 100);
            if (!change)
                continue;
            int value = 0;
            for (int k = 0; k < 5; ++k)
                value |= (m[(size_t) (9 + k)] & 0x7F) << (7 * k);
            changes.push_back({ m[8], value });
        }
        return changes;
    }

    // Waits for `count` changes; the flat list's rebuild sends its change asynchronously.
    std::vector<Change> SentAfterwards(size_t count)
    {
        std::vector<Change> changes;
        WaitFor([&] {
            changes = Sent();
            return changes.size() >= count;
        }, 5000ms);
        // The last one may be in the transcript before the pedal has stored it.
        pedal.WaitUntilIdle(5s);
        return changes;
    }

    size_t sentBefore = 0;
};
} // namespace

TEST_F(DeviceSettings, OpensWithThePedalsValuesAndSendsNothing)
{
    // 437 Hz, OPEN D, flat x2, auto-save on, mute, balance 30, gain 9, loopback on.
    Connect({ 2, 3, 2, 1, 1, 30, 9, 1 });
    DeviceSettingsComponent settings(*device);
    settings.setSize(535, 475);
    EXPECT_EQ(settings.CalibrationList().getText(), "437 Hz");
    EXPECT_EQ(settings.TypeList().getText(), "OPEN D");
    EXPECT_EQ(settings.FlatList().getText(), "b x2");
    EXPECT_EQ(settings.FlatList().getNumItems(), 4);
    EXPECT_TRUE(settings.MuteChoice().getToggleState());
    EXPECT_FALSE(settings.BypassChoice().getToggleState());
    EXPECT_EQ(settings.MonitorBalance().getValue(), 30.0);
    EXPECT_EQ(settings.RecordingGain().getValue(), 9.0);
    EXPECT_TRUE(settings.LoopbackCheckbox().getToggleState());
    ASSERT_TRUE(DispatchPending());
    EXPECT_TRUE(Sent().empty());
}

TEST_F(DeviceSettings, ChangesReachThePedalsGlobalData)
{
    Connect({ 5, 1, 0, 1, 0, 50, 6, 0 });
    DeviceSettingsComponent settings(*device);
    settings.CalibrationList().setSelectedId(445, juce::sendNotificationSync);
    settings.MuteChoice().triggerClick();
    ASSERT_TRUE(DispatchPending());
    settings.LoopbackCheckbox().triggerClick();
    ASSERT_TRUE(DispatchPending());
    settings.MonitorBalance().setValue(80.0, juce::sendNotificationSync);
    settings.RecordingGain().setValue(12.0, juce::sendNotificationSync);
    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(SentAfterwards(5), (std::vector<Change> { { 12, 10 }, { 16, 1 }, { 19, 1 }, { 17, 80 }, { 18, 12 } }));
    EXPECT_EQ(PedalGlobal(pedal, 12), 10);
    EXPECT_EQ(PedalGlobal(pedal, 16), 1);
    EXPECT_EQ(PedalGlobal(pedal, 19), 1);
    EXPECT_EQ(PedalGlobal(pedal, 17), 80);
    EXPECT_EQ(PedalGlobal(pedal, 18), 12);
    const auto stored = device->GetGlobalData();
    EXPECT_EQ(stored.tuner.calibration, 10);
    EXPECT_EQ(stored.tuner.output, 1);
    EXPECT_EQ(stored.usbMonitorBalance, 80);

    // A new dialog shows what was sent.
    DeviceSettingsComponent reopened(*device);
    EXPECT_EQ(reopened.CalibrationList().getText(), "445 Hz");
    EXPECT_TRUE(reopened.MuteChoice().getToggleState());
}

struct TypeCase
{
    const char* name;
    uint8_t kind;
    uint8_t storedType;
    int chosenId;
    std::vector<Change> sent;
    const char* flatText;
};

class DeviceSettingsType : public DeviceSettings, public ::testing::WithParamInterface<TypeCase>
{
};

TEST_P(DeviceSettingsType, TypeChangeRebuildsTheFlatListOnlyWhenItNoLongerFits)
{
    const auto c = GetParam();
    Connect({ 5, c.storedType, 0, 1, 0, 50, 6, 0 }, c.kind);
    DeviceSettingsComponent settings(*device);
    settings.TypeList().setSelectedId(c.chosenId, juce::sendNotificationSync);
    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(SentAfterwards(c.sent.size()), c.sent);
    EXPECT_EQ(settings.FlatList().getText(), c.flatText);
    EXPECT_EQ(PedalGlobal(pedal, 13), c.sent.front().second);
}

INSTANTIATE_TEST_SUITE_P(
    Types, DeviceSettingsType,
    ::testing::Values(TypeCase { "chromatic_to_guitar", 0, 0, 2, { { 13, 1 }, { 14, 0 } }, "b x0" },
                      TypeCase { "guitar_to_chromatic", 0, 1, 1, { { 13, 0 }, { 14, 0 } }, "----" },
                      TypeCase { "guitar_to_dadgad", 0, 1, 7, { { 13, 6 } }, "b x0" },
                      TypeCase { "bass_chromatic_to_bass", 1, 0, 2, { { 13, 1 }, { 14, 0 } }, "b x0" },
                      TypeCase { "bass_stored_three_to_chromatic", 1, 3, 1, { { 13, 0 }, { 14, 0 } }, "----" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceSettings, BassModelOffersBassForAnyStoredTuning)
{
    Connect({ 5, 3, 0, 1, 0, 50, 6, 0 }, 1);
    DeviceSettingsComponent settings(*device);
    EXPECT_EQ(settings.TypeList().getNumItems(), 2);
    EXPECT_EQ(settings.TypeList().getText(), "BASS");
}

TEST_F(DeviceSettings, RadioChoiceAlreadyOnSendsAgain)
{
    Connect({ 5, 0, 0, 1, 0, 50, 6, 0 }); // bypass
    DeviceSettingsComponent settings(*device);
    settings.MuteChoice().triggerClick();
    ASSERT_TRUE(DispatchPending());
    settings.MuteChoice().triggerClick();
    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(SentAfterwards(2), (std::vector<Change> { { 16, 1 }, { 16, 1 } }));
}

TEST_F(DeviceSettings, StoredValuesWithoutAnEntryLeaveTheListEmptyAndSendNothing)
{
    // Calibration 40 and flat 9 have no entries.
    Connect({ 40, 1, 9, 1, 0, 50, 6, 0 });
    DeviceSettingsComponent settings(*device);
    EXPECT_EQ(settings.CalibrationList().getSelectedId(), 0);
    EXPECT_EQ(settings.FlatList().getSelectedId(), 0);
    // A notice of the empty list (as a rebuild or the user's clearing would raise) sends nothing.
    settings.comboBoxChanged(&settings.CalibrationList());
    settings.comboBoxChanged(&settings.FlatList());
    ASSERT_TRUE(DispatchPending());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(PedalGlobal(pedal, 12), 40);
}

TEST_F(DeviceSettings, SliderDragSendsEachValueAndTheLastOnceMore)
{
    Connect({ 5, 0, 0, 1, 0, 50, 6, 0 });
    DeviceSettingsComponent settings(*device);
    settings.setSize(535, 475);
    settings.MonitorBalance().setValue(51.0, juce::sendNotificationSync);
    settings.MonitorBalance().setValue(52.0, juce::sendNotificationSync);
    settings.sliderDragEnded(&settings.MonitorBalance());
    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(SentAfterwards(3), (std::vector<Change> { { 17, 51 }, { 17, 52 }, { 17, 52 } }));
}

namespace
{
// The settings belong to the identity that emulates other models, which this application's
// handshake turns away; only here is it admitted, so that its dialog can be tried on it.
using EmulationSupport::EmulatingDriver;

class DeviceSettingsOnTheirIdentity : public DeviceSettings
{
protected:
    // Connects a pedal of the emulating identity whose global data holds `bytes` for
    // parameters 12 to 19, and reads what the Editor page reads before the dialog can open.
    void ConnectEmulating(std::vector<unsigned char> bytes)
    {
        pedal.Area<IdentityArea>().Change([](PedalIdentity& id) { id.deviceId = TW::kEmulatingDeviceId; });
        // The model it emulates: model 1, and no effect modules. The handshake looks the
        // model up in the server's list and gives the pedal its identity file from the cache.
        pedal.Area<FileSystemArea>().PutFile("MODEL.VSP", EmulationSupport::IdentityFile(1, "ALPHA"));
        EmulationSupport::SetSharedModels({ EmulationSupport::Model(1, "Alpha", "alpha") });
        EmulationSupport::CacheIdentity("alpha", 1, "ALPHA");
        pedal.Area<FileSystemArea>().PutFile(TW::kHwVfmList, {});
        pedal.Area<SupportArea>().Change([](PedalSupport& support) { support.patch.flags = 0; });
        pedal.Area<FxArea>().Change(
            [&](PedalEffects& effects) { std::copy(bytes.begin(), bytes.end(), effects.globalData.begin() + 4); });
        device = std::make_unique<EmulatingDriver>(pedal.Ports());
        device->Initialize();
        ASSERT_TRUE(WaitForState(Connected));
        ASSERT_EQ(device->GetDeviceVersion().id, TW::kEmulatingDeviceId);
        for (const uint64_t id : { TWCommand::FxProductInfo, TWCommand::FxGlobalData, TWCommand::SupportPatch })
        {
            CommandDescription read;
            read.id = id;
            device->ExecuteCommand(read);
        }
        ASSERT_TRUE(pedal.WaitUntilIdle(5s));
        sentBefore = pedal.Transcript().Size();
    }

    EmulationSupport::OfflineModels offline;
};
} // namespace

TEST_F(DeviceSettingsOnTheirIdentity, ShowTheGlobalDataAndWriteChangesBack)
{
    // 438 Hz, OPEN A, flat x1, auto-save on, bypass, balance 20, gain 3, loopback off.
    ConnectEmulating({ 3, 2, 1, 1, 0, 20, 3, 0 });
    {
        DeviceSettingsComponent settings(*device);
        settings.setSize(535, 475);
        EXPECT_EQ(settings.CalibrationList().getText(), "438 Hz");
        EXPECT_EQ(settings.TypeList().getText(), "OPEN A");
        EXPECT_EQ(settings.FlatList().getText(), "b x1");
        EXPECT_TRUE(settings.BypassChoice().getToggleState());
        EXPECT_FALSE(settings.MuteChoice().getToggleState());
        EXPECT_EQ(settings.MonitorBalance().getValue(), 20.0);
        EXPECT_EQ(settings.RecordingGain().getValue(), 3.0);
        EXPECT_FALSE(settings.LoopbackCheckbox().getToggleState());
        ASSERT_TRUE(DispatchPending());
        EXPECT_TRUE(Sent().empty()) << "opening sends nothing";

        settings.CalibrationList().setSelectedId(440, juce::sendNotificationSync);
        settings.MuteChoice().triggerClick();
        ASSERT_TRUE(DispatchPending());
        settings.LoopbackCheckbox().triggerClick();
        ASSERT_TRUE(DispatchPending());
        settings.MonitorBalance().setValue(65.0, juce::sendNotificationSync);
        settings.RecordingGain().setValue(10.0, juce::sendNotificationSync);
        ASSERT_TRUE(DispatchPending());
        EXPECT_EQ(SentAfterwards(5), (std::vector<Change> { { 12, 5 }, { 16, 1 }, { 19, 1 }, { 17, 65 }, { 18, 10 } }));
    }
    const std::pair<int, int> stored[] = { { 12, 5 }, { 16, 1 }, { 19, 1 }, { 17, 65 }, { 18, 10 }, { 13, 2 }, { 14, 1 } };
    for (const auto& [id, value] : stored)
        EXPECT_EQ(PedalGlobal(pedal, id), value) << "global parameter " << id;

    // The pedal's global data read afresh shows in a new dialog.
    CommandDescription read;
    read.id = TWCommand::FxGlobalData;
    device->ExecuteCommand(read);
    DeviceSettingsComponent reopened(*device);
    EXPECT_EQ(reopened.CalibrationList().getText(), "440 Hz");
    EXPECT_TRUE(reopened.MuteChoice().getToggleState());
    EXPECT_TRUE(reopened.LoopbackCheckbox().getToggleState());
    EXPECT_EQ(reopened.MonitorBalance().getValue(), 65.0);
    EXPECT_EQ(reopened.RecordingGain().getValue(), 10.0);
}
