#pragma once

// A controller connected to the virtual pedal with its patch list read, for the tests of
// the patch pool and of the steps that write into the pedal's slots; patch files made from
// the fixture's own patch blocks.

#include "DialogHelpers.h"
#include "GuiFixture.h"

#include "CommandEngineSupport.h"
#include "ControllerSupport.h"
#include "HookedPorts.h"
#include "PatchTestSupport.h"

#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightDevice.h"
#include "PatchLibrary/PatchPageComponent.h"
#include "PatchLibrary/PatchPoolComponent.h"
#include "VirtualPedal/Areas/PatchArea.h"
#include "VirtualPedal/VirtualPedal.h"

#include <chrono>

class PatchPoolTestBase : public GuiTest
{
protected:
    PatchPoolTestBase()
    {
        PatchPageComponent::ForgetSharedUndoHistory();
        controller.AddListener(&delegate);
    }

    ~PatchPoolTestBase() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft));
        pool.reset();
        PatchPoolComponent::SetClock(nullptr);
        // Follow-up writes may still be sending when a test ends.
        controller.Shutdown();
        PatchPageComponent::ForgetSharedUndoHistory();
        controller.RemoveListener(&delegate);
    }

    // The pool is built on first use, so that a test can set up HOME first.
    PatchPoolComponent& Pool()
    {
        if (pool == nullptr)
        {
            pool = std::make_unique<PatchPoolComponent>(&controller);
            pool->setSize(300, 500);
        }
        return *pool;
    }

    juce::ValueTree Root() { return Pool().getRootItem()->getNode(); }
    PatchPoolItem* Item(int index) { return dynamic_cast<PatchPoolItem*>(Pool().getRootItem()->getSubItem(index)); }

    // Connects through the real handshake and reads the patch list.
    bool ConnectAndLoad()
    {
        controller.Initialize();
        if (!WaitFor([this] { return controller.IsConnected(); }))
            return false;
        return Load();
    }

    bool Load()
    {
        controller.ExecuteCommand(Describe(TWCommand::SupportPatch));
        controller.ExecuteCommand(Describe(TWCommand::PatchInfo));
        controller.loadPatches();
        const bool settled = Settled();
        pedal.Transcript().Clear();
        delegate.Clear();
        return settled && controller.GetPatchInfo().patches.size() == 100;
    }

    // The controller's follow-ups (the patch writer among them) are done, the pedal has
    // answered everything, and every notice so far has been delivered.
    bool Settled()
    {
        return controller.WaitForFollowUps(5000) && pedal.WaitUntilIdle(std::chrono::seconds(5))
               && DeliveredSoFar(controller, delegate);
    }

    static CommandDescription Describe(uint64_t id)
    {
        CommandDescription description;
        description.id = id;
        return description;
    }

    std::vector<std::vector<uint8_t>> Memory() { return pedal.Area<PatchArea>().Get().memory; }

    // A patch file in `folder` holding the fixture's block for the name.
    juce::File PatchFile(const juce::File& folder, const juce::String& fileName, const std::string& patchName,
                         uint32_t effect = 0x02000044, uint64_t mask = 1)
    {
        const auto bytes = PatchTestBlocks::Make(patchName, "memo", effect, 0, mask);
        const auto file = folder.getChildFile(fileName);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
        return file;
    }

    // The block a patch file writes into a slot: its bytes padded to the slot size.
    static std::vector<uint8_t> Slot(const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData(data);
        std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data.getData()),
                                   static_cast<const uint8_t*>(data.getData()) + data.getSize());
        bytes.resize(512, 0);
        return bytes;
    }

    // The patch dumps the pedal received.
    size_t Dumps()
    {
        size_t n = 0;
        for (const auto& message : pedal.Transcript().Messages())
            if (message.size() > 4 && message[0] == 0xF0 && message[4] == 0x45)
                ++n;
        return n;
    }

    EngineTest::ScopedTimings timings { FastControllerTimings() };
    juce::File sources = home.folder().getChildFile("Desktop");
    VirtualPedal pedal;
    // The pedal's ports, through which a test can look at each reply before the controller.
    std::shared_ptr<HookedPorts> ports = std::make_shared<HookedPorts>(pedal.Ports());
    TW controller { ports };
    RecordingDelegate delegate;
    std::unique_ptr<PatchPoolComponent> pool;
};
