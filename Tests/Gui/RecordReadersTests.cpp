// The views that read effect records on the message thread while the controller's threads
// write them: the effect picker's tree, the clipboard's picture, load, rows and validity,
// the IR list's in-use marks, and the unit checks behind the Editor page, the unit view and
// the patch properties. ThreadSanitizer reports any read that does not take the records'
// lock.

#include "GuiFixture.h"

#include "CommandEngineSupport.h"
#include "ControllerSupport.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightDevice.h"
#include "EditedPatch.h"

#include "Device/ClipFile.h"
#include "Editor/ClipboardComponent.h"
#include "Editor/EffectPickerComponent.h"
#include "IRLibrary/IRListComponent.h"
#include "PatchLibrary/PatchPropertiesComponent.h"
#include "VirtualPedal/Areas/FxArea.h"
#include "VirtualPedal/Areas/PatchArea.h"
#include "VirtualPedal/VirtualPedal.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace
{
// A slot the virtual pedal names by default.
constexpr size_t kIrSlot = 3;
} // namespace

class RecordReaders : public GuiTest
{
protected:
    RecordReaders()
    {
        auto effects = pedal.Area<FxArea>().Get();
        effects.dspCapacity = 100;
        pedal.Area<FxArea>().Set(effects);
    }

    void SetUp() override
    {
        list = std::make_unique<IRListComponent>(&controller);
        list->setSize(900, 700);
        controller.Initialize();
        ASSERT_TRUE(WaitFor([this] { return controller.IsConnected(); }));
        controller.ExecuteCommand(CommandDescription::For(TWCommand::FxProductInfo));
        clipboard = std::make_unique<ClipboardComponent>(&controller);
        clipboard->setSize(409, 400);

        const auto tag = std::to_string(juce::Random::getSystemRandom().nextInt());
        drive = controller.fxInfo.effects.CreateVfm("READERS_DRIVE_" + tag, 100, nullptr);
        ir = controller.fxInfo.effects.CreateVfm("READERS_IR_" + tag, 100, nullptr);
        ASSERT_NE(drive, nullptr);
        ASSERT_NE(ir, nullptr);
        {
            std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
            drive->id = 0x02000077;
            drive->displayName = "Drive";
            drive->categoryName = "DRIVE";
            drive->dspLoad = 20.0f;
            drive->deviceStatus = VfmEffect::kOnDevice;
            drive->parseState.store(VfmEffect::kParsed);
            ir->id = TW::kIrEffectIdBase + static_cast<uint32_t>(kIrSlot);
            ir->categoryName = "IR";
        }
        clip.name = "Clip";
        clip.effectIds = { drive->id };
        clip.effectRecords = { drive };
    }

    void TearDown() override
    {
        stop = true;
        if (writer.joinable())
            writer.join();
        list.reset();
        clipboard.reset();
        controller.fxInfo.effects.Remove(drive);
        controller.fxInfo.effects.Remove(ir);
    }

    // Changes the records as the controller's threads do: status, use count and the
    // loader's fields, under the records' lock.
    void StartWriting()
    {
        writer = std::thread([this] {
            for (uint32_t round = 0; !stop; ++round)
            {
                std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
                drive->deviceStatus = round % 2 == 0 ? VfmEffect::kOnDevice : VfmEffect::kDeleted;
                drive->dspLoad = static_cast<float>(round % 50);
                drive->categoryName = round % 2 == 0 ? "DRIVE" : "OVERDRIVE AND DISTORTION";
                drive->displayName = round % 2 == 0 ? "Drive" : "A much longer drive name";
                ir->useCount = round % 3;
                ++rounds;
            }
        });
    }

    EngineTest::ScopedTimings timings { FastControllerTimings() };
    VirtualPedal pedal;
    TW controller { pedal.Ports() };
    std::unique_ptr<IRListComponent> list;
    std::unique_ptr<ClipboardComponent> clipboard;
    VfmEffect* drive = nullptr;
    VfmEffect* ir = nullptr;
    ClipboardData clip;
    std::thread writer;
    std::atomic<bool> stop { false };
    std::atomic<int> rounds { 0 };
};

TEST_F(RecordReaders, ThePickerTheClipboardAndTheIrListReadRecordsTheControllerWrites)
{
    StartWriting();
    ASSERT_TRUE(WaitFor([this] { return rounds > 0; }));
    for (int i = 0; i < 20; ++i)
    {
        EffectPickerComponent picker(0, 0, &controller);
        EXPECT_TRUE(clipboard->getClipImage(clip).isValid());
        const float load = controller.GetProcessingLoad(clip);
        EXPECT_GE(load, 0.0f);
        EXPECT_LT(load, 50.0f);
        list->updateList();
        ASSERT_TRUE(DispatchPending());
    }
    stop = true;
    writer.join();

    // Once the writing is over, every view shows what the records hold.
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        drive->deviceStatus = VfmEffect::kOnDevice;
        drive->dspLoad = 20.0f;
        ir->useCount = 2;
    }
    EXPECT_FLOAT_EQ(controller.GetProcessingLoad(clip), 20.0f);
    EffectPickerComponent picker(0, 0, &controller);
    const auto category = picker.getCategoryModel().getEffects().getChildWithName("2");
    ASSERT_TRUE(category.isValid());
    const auto type = category.getChildWithProperty("effectId", static_cast<int>(drive->id));
    ASSERT_TRUE(type.isValid());
    EXPECT_EQ(type["load"].toString(), "20%");
    list->updateList();
    ASSERT_TRUE(WaitFor([this] { return list->getRows().size() > kIrSlot && list->getRows()[kIrSlot].inUse; }));
}

// The readers of a unit's module and of a clip's records, with a patch selected so that the
// picker and the clip checks reach the records, while a writer changes exactly what they
// read: a record's id, its support and its load, and a loader that publishes a record's id
// over and over (the record holds id 0 while it loads).
TEST_F(RecordReaders, TheUnitAndClipReadersReadIdSupportAndLoadUnderTheLock)
{
    constexpr uint32_t kPedalFx = 0x0B000005;
    constexpr uint32_t kSndRtn = 0x1A000013;
    constexpr uint32_t kLoaded = 0x02000079; // the id the loading record's file gives
    constexpr uint32_t kNumber = 2;
    const auto tag = std::to_string(juce::Random::getSystemRandom().nextInt());
    VfmEffect* pedalFx = AddModuleOnPedal(controller, ("READERS_PEDAL_" + tag).c_str(), kPedalFx, "PEDAL", 5.0f);
    VfmEffect* sndRtn = AddModuleOnPedal(controller, ("READERS_SEND_" + tag).c_str(), kSndRtn, "SEND", 10.0f);
    VfmEffect* loading = controller.fxInfo.effects.CreateVfm("READERS_LOADING_" + tag, 100, nullptr);
    ASSERT_NE(pedalFx, nullptr);
    ASSERT_NE(sndRtn, nullptr);
    ASSERT_NE(loading, nullptr);
    struct Remove
    {
        TW& controller;
        std::vector<VfmEffect*> effects;
        ~Remove()
        {
            for (auto* effect : effects)
                controller.fxInfo.effects.Remove(effect);
        }
    } removeAfter { controller, { pedalFx, sndRtn, loading } };

    // The selected patch: drive, the pedal effect, an empty slot, the send/return effect.
    const std::vector<uint32_t> slots { drive->id, kPedalFx, 0, kSndRtn };
    pedal.Area<PatchArea>().Change([&](PedalPatches& p) {
        PedalPatchFields fields;
        fields.name = "Readers";
        fields.slotIds = slots;
        fields.values = { { DevicePatch::kSndRtnGroup0, 1 } };
        p.memory.at(kNumber) = PatchArea::MakeBlock(fields, p.memory.at(kNumber).size());
    });
    SelectOnPedal(controller, pedal, kNumber);
    ASSERT_TRUE(WaitFor([this] { return controller.GetPatchInfo().selected == static_cast<int>(kNumber); }));
    DevicePatch patch;
    ASSERT_TRUE(controller.GetPatchCopy(kNumber, patch));
    ASSERT_EQ(patch.effectIds.size(), slots.size());
    // Read with the selection: the pedal's module support record.
    const Support offered = controller.GetGlobalData().supportVfm;
    ASSERT_NE(offered.flags, 0u);
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        for (auto* effect : { drive, pedalFx, sndRtn })
            effect->support = offered;
        loading->deviceStatus = VfmEffect::kOnDevice;
        loading->parseState.store(VfmEffect::kLoading);
    }

    // A clip of those modules and the loading one, selected in the clipboard.
    ClipboardComponent::getClipsDirectory().createDirectory();
    ClipboardData stored;
    stored.name = "Readers";
    stored.supportFlags = 0xFFFFFFFF;
    stored.supportMask = ~0ull;
    stored.effectIds = { drive->id, kPedalFx, kSndRtn, 0 };
    stored.unitRecords.assign(stored.effectIds.size(), juce::MemoryBlock(ClipFile::kUnitRecordSize, true));
    const auto file = ClipboardComponent::getClipsDirectory().getChildFile("readers.vpcd");
    controller.SaveClipboardFile(file, stored);
    clipboard->add(file);
    const int row = clipboard->getNumRows() - 1;
    ASSERT_GE(row, 0);
    ClipboardData withRecords = clipboard->getRecords()[static_cast<size_t>(row)];
    withRecords.effectRecords = { drive, pedalFx, sndRtn, loading };
    clipboard->setRecordForTesting(row, withRecords);
    juce::MouseEvent click(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                           clipboard.get(), clipboard.get(), juce::Time::getCurrentTime(), {},
                           juce::Time::getCurrentTime(), 1, false);
    clipboard->cellClicked(row, 1, click);
    ASSERT_EQ(clipboard->getCurrentClipIndex(), row);

    // Before any writing: an empty slot is the bypass record, never the record still
    // loading whose id is 0 until its loader publishes it.
    EXPECT_EQ(DevicePatch::DeviceEffectOf(0), controller.BypassEffect());
    UIEffect empty;
    ASSERT_TRUE(controller.UpdateEffect(empty, 2, -1));
    EXPECT_EQ(empty.effectId, 0u);
    EXPECT_EQ(PatchPropertiesComponent::effectLines(patch, 4).upToFirstOccurrenceOf("(3)", true, false),
              juce::String(drive->displayName) + "\n" + pedalFx->displayName + "\n(3)");

    std::thread changer([&] {
        for (uint32_t round = 0; !stop; ++round)
        {
            {
                std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
                pedalFx->id = round % 2 == 0 ? kPedalFx : kPedalFx + 0x100;
                sndRtn->id = round % 3 == 0 ? kSndRtn + 0x100 : kSndRtn;
                drive->support = offered;
                if (round % 2 != 0)
                    drive->support.mask = 0;
                sndRtn->support.flags = round % 4 == 0 ? 0 : offered.flags;
                pedalFx->dspLoad = static_cast<float>(round % 40);
                // A loader starting again: the record is loading and has no id yet.
                loading->id = 0;
                loading->parseState.store(VfmEffect::kLoading);
            }
            std::this_thread::yield();
            {
                // ... and publishing what its file gives.
                std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
                loading->id = kLoaded;
                loading->support = offered;
                loading->dspLoad = 7.0f;
            }
            loading->parseState.store(VfmEffect::kParsed);
            ++rounds;
        }
    });
    struct Join
    {
        std::thread& thread;
        std::atomic<bool>& stop;
        ~Join()
        {
            stop = true;
            if (thread.joinable())
                thread.join();
        }
    } joinAfter { changer, stop };
    ASSERT_TRUE(WaitFor([this] { return rounds > 0; }));

    juce::Image canvas(juce::Image::ARGB, 409, 60, true);
    for (int i = 0; i < 20; ++i)
    {
        // The clipboard: every cell of the row, its validity for the selected patch, its load.
        {
            juce::Graphics g(canvas);
            for (int column = 1; column <= clipboard->getHeader().getNumColumns(true); ++column)
                clipboard->paintCell(g, row, clipboard->getHeader().getColumnIdOfIndex(column - 1, true), 200, 56, false);
        }
        clipboard->isSelectedItemValid();
        EXPECT_GE(clipboard->getTotalPowerUseForSelectedItem(), 0.0f);
        // The picker for the pedal effect's and the send/return unit's slots.
        for (int unit : { 1, 3 })
        {
            EffectPickerComponent picker(static_cast<int>(kPedalFx), unit, &controller);
            EXPECT_TRUE(picker.getCategoryModel().getEffects().isValid());
        }
        // The unit view, the Editor page's and the clip checks' resource questions, the
        // patch properties.
        for (unsigned slot = 0; slot < slots.size(); ++slot)
        {
            UIEffect effect;
            controller.UpdateEffect(effect, slot, -1);
            patch.IsPedalResourceFull(static_cast<uint8_t>(slot));
            patch.IsSndRtnResourceFull(static_cast<uint8_t>(slot), kSndRtn);
        }
        patch.GetUnitModules();
        EXPECT_TRUE(PatchPropertiesComponent::effectLines(patch, 4).contains("(3)")) << "the empty slot";
        // An empty slot never takes the loading record, whatever id it holds meanwhile.
        EXPECT_EQ(DevicePatch::DeviceEffectOf(0), controller.BypassEffect());
        ASSERT_TRUE(DispatchPending());
    }
    stop = true;
    changer.join();

    // Once the writing is over, the readers give what the records hold.
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        pedalFx->id = kPedalFx;
        sndRtn->id = kSndRtn;
        sndRtn->support = offered;
        drive->support = offered;
        drive->deviceStatus = VfmEffect::kOnDevice;
    }
    EXPECT_FALSE(controller.HasIncompatibleEffects(withRecords));
    // The pedal effect holds no pedal resource and none is free: no clip with it fits.
    EXPECT_TRUE(patch.IsPedalResourceFull(1));
    EXPECT_FALSE(controller.IsClipboardValid(withRecords));
    EXPECT_FALSE(patch.IsSndRtnResourceFull(3, kSndRtn)) << "the unit holds the group itself";
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        drive->support.mask = 0;
    }
    EXPECT_TRUE(controller.HasIncompatibleEffects(withRecords));
}
