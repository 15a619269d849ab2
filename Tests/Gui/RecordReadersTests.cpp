// The views that read effect records on the message thread while the controller's threads
// write them: the effect picker's tree, the clipboard's picture and load, and the IR list's
// in-use marks. ThreadSanitizer reports any read that does not take the records' lock.

#include "GuiFixture.h"

#include "CommandEngineSupport.h"
#include "ControllerSupport.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightDevice.h"
#include "Editor/ClipboardComponent.h"
#include "Editor/EffectPickerComponent.h"
#include "IRLibrary/IRListComponent.h"
#include "VirtualPedal/Areas/FxArea.h"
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
