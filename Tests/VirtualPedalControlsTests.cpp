// The virtual pedal's own controls: a patch or a tempo chosen at the pedal, its tuner
// switched on and off with readings in between, and the edit buffer that tests read back.
// Each is checked on the pedal's side and through a connected controller.

#include "Device/TonewrightCommandIds.h"
#include "VirtualPedal/Areas/EditBuffer.h"
#include "VirtualPedal/Areas/FxArea.h"
#include "VirtualPedal/Areas/PatchArea.h"

#include "ControllerSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

class VirtualPedalControls : public ControllerTest
{
protected:
    PatchArea& Patches() { return pedal.Area<PatchArea>(); }

    void Send(const std::vector<juce::MidiMessage>& messages)
    {
        for (const auto& message : messages)
            pedal.SendNotice(message);
    }

    bool HasNotice(const std::string& notice)
    {
        const auto notices = delegate.Notices();
        return std::find(notices.begin(), notices.end(), notice) != notices.end();
    }

    // The records the pages read before they follow the pedal's patch.
    void LoadPatchList()
    {
        for (const uint64_t id : { TWCommand::SupportVfm, TWCommand::SupportPatch, TWCommand::PatchInfo })
            controller->ExecuteCommand(Describe(id));
        controller->loadPatches();
    }
};

TEST_F(VirtualPedalControls, APatchChosenAtThePedalIsPlayedAndTheControllerFollows)
{
    ASSERT_TRUE(Connect());
    LoadPatchList();
    ASSERT_TRUE(Settled());

    const auto notices = Patches().ChoosePatch(5);
    ASSERT_EQ(notices.size(), 3u); // bank select MSB, LSB, program change
    const auto state = Patches().Get();
    EXPECT_EQ(state.selected, 5u);
    EXPECT_EQ(state.editBuffer, state.memory.at(5));

    Send(notices);
    ASSERT_TRUE(WaitFor([&] { return controller->GetPatchInfo().selected == 5; }));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(controller->GetSelectedPatch()->name, "Doom Fuzz");

    // A number beyond the memory changes nothing and sends nothing.
    EXPECT_TRUE(Patches().ChoosePatch(static_cast<uint32_t>(state.memory.size())).empty());
    EXPECT_EQ(Patches().Get().selected, 5u);
}

TEST_F(VirtualPedalControls, ATempoChosenAtThePedalReachesTheControllerAndTheGlobalData)
{
    ASSERT_TRUE(Connect());
    // The pedal's patch form decides the module of global changes.
    LoadPatchList();
    ASSERT_TRUE(Settled());
    delegate.Clear();

    pedal.SendNotice(Patches().ChooseTempo(97));
    ASSERT_TRUE(WaitFor([&] { return controller->GetGlobalData().tempo == 97; }));
    EXPECT_EQ(pedal.Area<FxArea>().Tempo(), 97);
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(HasNotice("HwParamsReceived " + std::to_string(kHwChangeTempo)));

    // The host's tempo is kept as well, where the global-data reply reads it.
    controller->SetGlobalParam(2, 180);
    ASSERT_TRUE(WaitFor([&] { return pedal.Area<FxArea>().Tempo() == 180; }));
    controller->ExecuteCommand(Describe(TWCommand::FxGlobalData));
    EXPECT_EQ(controller->GetGlobalData().tempo, 180);
}

TEST_F(VirtualPedalControls, TheTunerSwitchedAtThePedalSendsReadingsOnlyWhileOn)
{
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Settled());
    delegate.Clear();

    EXPECT_TRUE(Patches().TunerReading(9, 0x40).empty());

    pedal.SendNotice(Patches().SwitchTuner(true));
    EXPECT_TRUE(Patches().Get().tunerOn);
    const auto reading = Patches().TunerReading(9, 0x45);
    ASSERT_EQ(reading.size(), 2u);
    Send(reading);
    ASSERT_TRUE(Settled());
    const auto data = controller->GetGlobalData();
    EXPECT_EQ(data.tuner.tunerDataLsb.load(), 9);
    EXPECT_EQ(data.tuner.tunerDataMsb.load(), 0x45);

    pedal.SendNotice(Patches().SwitchTuner(false));
    ASSERT_TRUE(Settled());
    EXPECT_FALSE(Patches().Get().tunerOn);
    EXPECT_TRUE(Patches().TunerReading(9, 0x40).empty());
    EXPECT_EQ(delegate.Notices(),
              (std::vector<std::string> { "TunerUpdated 2", "TunerUpdated 0", "TunerUpdated 3" }));
}

TEST_F(VirtualPedalControls, EditBufferValuesAreReadFromTheUnitThatHoldsTheSlot)
{
    // "Doom Fuzz": a two-slot unit at slots 0 and 1, then a unit at slot 2.
    Patches().ChoosePatch(5);
    Patches().Change([](PedalPatches& patches) {
        EditBuffer buffer(patches.editBuffer);
        buffer.SetUnitValue(0, 2, 77);
        buffer.SetUnitValue(2, 3, 12);
    });
    struct Case
    {
        uint32_t slot;
        uint32_t index;
        uint32_t value;
    };
    const Case cases[] = {
        { 0, 1, 0x02000019 }, { 0, 2, 77 }, { 1, 2, 77 }, // the second slot reads its unit
        { 2, 3, 12 },         { 2, 0, 1 },                // on
        { 9, 2, 0 },          { 0, 21, 0 },               // beyond the slots and the record
    };
    for (const auto& c : cases)
        EXPECT_EQ(Patches().EditBufferValue(c.slot, c.index), c.value) << "slot " << c.slot << " value " << c.index;
}
