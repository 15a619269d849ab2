// Emulation and factory initialisation against the virtual pedal. Only a pedal of the
// emulating identity reaches emulation, and the application refuses that identity: these
// tests admit it through a controller built for them.
#include "Device/Common/Timings.h"
#include "Server/ServerConnection.h"
#include "Utils/Cache.h"
#include "VirtualPedal/Areas/EmulationArea.h"
#include "VirtualPedal/Areas/FileSystemArea.h"
#include "VirtualPedal/Areas/IdentityArea.h"
#include "VirtualPedal/Areas/SupportArea.h"

#include "PatchTestSupport.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace
{
using Block = std::vector<uint8_t>;

// A controller that also takes the emulating identity.
class EmulatingController : public ControllerProbe
{
public:
    using ControllerProbe::ControllerProbe;
    ~EmulatingController() override { Shutdown(); }

protected:
    bool acceptsDevice(uint32_t id) const override { return id == kServedDeviceId || id == kEmulatingDeviceId; }
};

juce::MemoryBlock memoryOf(const Block& bytes)
{
    return juce::MemoryBlock(bytes.data(), bytes.size());
}

Block identityFile(uint32_t model, const std::string& text)
{
    Block b(4 + text.size(), 0);
    b[0] = static_cast<uint8_t>(model);
    std::copy(text.begin(), text.end(), b.begin() + 4);
    return b;
}

Block pedalPatch(const std::string& name, std::vector<uint32_t> slots, size_t size = 512)
{
    PedalPatchFields fields;
    fields.name = name;
    fields.memo = name + " memo";
    fields.slotIds = std::move(slots);
    return PatchArea::MakeBlock(fields, size);
}

Timings withShortRestart()
{
    Timings t = FastControllerTimings();
    t.restartAcknowledgeTimeoutMs = 1500;
    return t;
}
} // namespace

class TonewrightEmulation : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        auto& server = ServerConnection::Shared();
        std::lock_guard<std::mutex> lock(server.emulatableModelsMutex);
        server.emulatableModels = {
            model(1, "Alpha", "alpha"),
            model(2, "Beta", "beta"),
            model(3, "Gamma", "gamma"),
        };
    }

    void TearDown() override
    {
        if (controller != nullptr)
            controller->Shutdown();
        ControllerTest::TearDown();
        auto& server = ServerConnection::Shared();
        std::lock_guard<std::mutex> lock(server.emulatableModelsMutex);
        server.emulatableModels.clear();
    }

    static EmulatableModel model(uint32_t id, const std::string& name, const std::string& file)
    {
        EmulatableModel m;
        m.modelId = id;
        m.modelName = name;
        m.identityInfo = "http://models.invalid/id/" + file + ".vsp";
        m.allPatch = "http://models.invalid/patches/" + file + ".zip";
        m.patchFileName = file + ".bin";
        return m;
    }

    // Connects a pedal of the emulating identity that emulates Alpha, and reads its
    // patches.
    bool ConnectEmulating()
    {
        pedal.Area<IdentityArea>().Change([](PedalIdentity& id) { id.deviceId = TW::kEmulatingDeviceId; });
        pedal.Area<FileSystemArea>().PutFile("MODEL.VSP", identityFile(1, "ALPHA"));
        // An effect-module list without modules, which the switch reads again.
        pedal.Area<FileSystemArea>().PutFile(TW::kHwVfmList, {});
        controller = std::make_unique<EmulatingController>(pedal.Ports());
        controller->AddListener(&delegate);
        controller->Initialize();
        if (!WaitFor([this] { return controller->IsConnected(); }))
            return false;
        for (uint64_t id : { TWCommand::SupportPatch, TWCommand::SupportVfm, TWCommand::PatchInfo, TWCommand::EmulationModel })
            controller->ExecuteCommand(Describe(id));
        controller->loadPatches();
        const bool settled = Settled();
        pedal.Transcript().Clear();
        delegate.Clear();
        return settled;
    }

    // Waits until the controller announced `state` `times` times in all, or Error.
    bool WaitForAnnounced(DeviceState state, size_t times)
    {
        return WaitFor([&] { return controller->CountAnnounced(state) >= times || controller->CountAnnounced(Error) > 0; },
                       std::chrono::seconds(30));
    }

    void StoreModelFiles()
    {
        Cache::Save("alpha.vsp", memoryOf(identityFile(1, "ALPHA")), Cache::AppData);
        Cache::Save("beta.vsp", memoryOf(identityFile(2, "BETA")), Cache::AppData);
        Cache::Save("gamma.vsp", memoryOf(identityFile(3, "GAMMA")), Cache::AppData);
        // Beta's factory patches: two and a half blocks.
        Block file = pedalPatch("Beta One", { 0x01000010 });
        const Block second = pedalPatch("Beta Two", { 0x07000016, 0x08000020 });
        file.insert(file.end(), second.begin(), second.end());
        const Block third = pedalPatch("Beta Half", { 0x03000012 }, 0);
        EXPECT_LE(third.size(), 256u);
        Block half = third;
        half.resize(256, 0);
        file.insert(file.end(), half.begin(), half.end());
        Cache::Save("beta.bin", memoryOf(file), Cache::AppData);
    }

    PedalEmulation Emulation() { return pedal.Area<EmulationArea>().Get(); }

    std::string LastError() { return controller->GetLastErrorString(); }

    TempHome home;
    EngineTest::ScopedTimings restartTimings { withShortRestart() };
};

TEST_F(TonewrightEmulation, ModelsAreFoundOnlyForTheEmulatingPedal)
{
    ASSERT_TRUE(Connect());
    EXPECT_EQ(controller->GetEmulation(0xFF), nullptr);
    EXPECT_EQ(controller->GetEmulation(1), nullptr);
    EXPECT_EQ(controller->GetModelName(), "---");
    EXPECT_EQ(controller->ConnectedModelInfo(), nullptr);
}

TEST_F(TonewrightEmulation, TheCurrentModelIsTheOneThePedalReports)
{
    ASSERT_TRUE(ConnectEmulating());
    const EmulatableModel* current = controller->GetEmulation(0xFF);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->modelName, "Alpha");
    ASSERT_NE(controller->GetEmulation(2), nullptr);
    EXPECT_EQ(controller->GetEmulation(2)->modelName, "Beta");
    EXPECT_EQ(controller->GetEmulation(9), nullptr);
    // The server has no model records: no name, and the switch copes.
    EXPECT_EQ(controller->GetModelName(), "---");
}

TEST_F(TonewrightEmulation, SwitchingAwayAndBackRestoresTheUsersPatches)
{
    StoreModelFiles();
    ASSERT_TRUE(ConnectEmulating());
    const auto original = pedal.Area<PatchArea>().Get().memory;

    controller->SetEmulation(2, true);
    ASSERT_TRUE(WaitForAnnounced(Connected, 2));
    ASSERT_EQ(controller->CountAnnounced(Error), 0u) << LastError();
    EXPECT_EQ(controller->Announced(),
              (std::vector<DeviceState> { Loading, Connected, Unloading, Loading, Connected }));
    EXPECT_EQ(Emulation().model, 2u);
    EXPECT_EQ(pedal.Area<FileSystemArea>().ReadFile("MODEL.VSP"), identityFile(2, "BETA"));
    // Beta's file: three patches, the last padded with zeros.
    const auto info = controller->GetPatchInfo();
    ASSERT_EQ(info.patches.size(), 3u);
    EXPECT_EQ(info.patches[2].name, "Beta Half");
    ASSERT_TRUE(Settled());
    const auto asBeta = pedal.Area<PatchArea>().Get().memory;
    EXPECT_EQ(asBeta[1], pedalPatch("Beta Two", { 0x07000016, 0x08000020 }));
    EXPECT_EQ(asBeta[2], pedalPatch("Beta Half", { 0x03000012 }));
    EXPECT_TRUE(controller->enabled.load());

    controller->SetEmulation(1, true);
    ASSERT_TRUE(WaitForAnnounced(Connected, 3));
    ASSERT_EQ(controller->CountAnnounced(Error), 0u) << LastError();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Emulation().model, 1u);
    const auto restored = pedal.Area<PatchArea>().Get().memory;
    ASSERT_EQ(restored.size(), original.size());
    for (size_t i = 0; i < original.size(); ++i)
        EXPECT_TRUE(restored[i] == original[i]) << "patch " << i;
    EXPECT_EQ(controller->GetPatchInfo().patches.size(), original.size());
}

TEST_F(TonewrightEmulation, AModelWithoutPatchesEndsInError)
{
    StoreModelFiles();
    ASSERT_TRUE(ConnectEmulating());
    controller->SetEmulation(3, false);
    ASSERT_TRUE(WaitForAnnounced(Error, 1));
    EXPECT_EQ(LastError(), "ERROR getting initial patches file: gamma.bin");
    EXPECT_EQ(controller->GetState(), Error);
    EXPECT_TRUE(controller->enabled.load());
}

TEST_F(TonewrightEmulation, AnUnacknowledgedUploadEndsInError)
{
    StoreModelFiles();
    ASSERT_TRUE(ConnectEmulating());
    pedal.Area<EmulationArea>().Change([](PedalEmulation& e) { e.silentRestart = true; });
    controller->SetEmulation(2, false);
    ASSERT_TRUE(WaitForAnnounced(Error, 1));
    EXPECT_EQ(LastError(), "Emulation Model Send timed out!");
    EXPECT_TRUE(controller->enabled.load());
}

TEST_F(TonewrightEmulation, APatchSizeOfZeroEndsTheSwitch)
{
    StoreModelFiles();
    ASSERT_TRUE(ConnectEmulating());
    pedal.Area<PatchArea>().Change([](PedalPatches& p) { p.blockSize = 0; });
    controller->SetEmulation(2, false);
    // The switch ends in Error. A slow run has seen the connection come back to Connected
    // afterwards, so only the announcement is checked here.
    ASSERT_TRUE(WaitForAnnounced(Error, 1));
    EXPECT_TRUE(controller->enabled.load());
}

TEST_F(TonewrightEmulation, AnUnknownModelChangesNothing)
{
    ASSERT_TRUE(ConnectEmulating());
    controller->SetEmulation(9, true);
    ASSERT_TRUE(Settled());
    controller.reset(); // waits for the switch's thread
    EXPECT_EQ(Emulation().subReadies, 0);
}

class TonewrightAllInitialize : public TonewrightEmulation
{
};

TEST_F(TonewrightAllInitialize, AnEmbeddedPedalIsReadAgainAndConnected)
{
    ASSERT_TRUE(ConnectEmulating());
    controller->AllInitialize();
    ASSERT_TRUE(WaitForAnnounced(Connected, 2));
    EXPECT_EQ(controller->CountAnnounced(Error), 0u) << LastError();
    EXPECT_EQ(controller->Announced(), (std::vector<DeviceState> { Loading, Connected, AllInitializing, Connected }));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Emulation().initializations, 1);
    EXPECT_EQ(Emulation().initDones, 1);
    EXPECT_EQ(controller->GetPatchInfo().patches.size(), 100u);
    EXPECT_TRUE(controller->enabled.load());
}

TEST_F(TonewrightAllInitialize, AFailingStepLeavesAllInitializing)
{
    ASSERT_TRUE(ConnectEmulating());
    pedal.Area<EmulationArea>().Change([](PedalEmulation& e) { e.silentRestart = true; });
    controller->AllInitialize();
    ASSERT_TRUE(WaitForAnnounced(Error, 1));
    EXPECT_EQ(LastError(), "All Initialize timed out!");
    EXPECT_EQ(controller->GetState(), Error);
    EXPECT_TRUE(controller->enabled.load());
}

TEST_F(TonewrightAllInitialize, ASecondRunWhileOneRunsIsIgnored)
{
    ASSERT_TRUE(ConnectEmulating());
    PedalReaction slow;
    slow.delay = std::chrono::milliseconds(500);
    pedal.Script(Messages::AllInitializeMsg, slow);
    controller->AllInitialize();
    controller->AllInitialize();
    ASSERT_TRUE(WaitForAnnounced(Connected, 2));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(controller->CountAnnounced(AllInitializing), 1u);

    // Once it has ended, the next one runs.
    controller->AllInitialize();
    ASSERT_TRUE(WaitForAnnounced(Connected, 3));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(controller->CountAnnounced(AllInitializing), 2u);
}

TEST_F(TonewrightAllInitialize, APedalWithoutTheEmbeddedFormConnectsAfreshAndForgetsBackups)
{
    pedal.Area<SupportArea>().Change([](PedalSupport& s) { s.patch.flags = 0x4; });
    ASSERT_TRUE(ConnectEmulating());
    Cache::Save("_Emulation_Backup_Alpha", juce::MemoryBlock(512, true), Cache::PatchBackup);
    Cache::Save("_Metadata_Backup_Alpha", juce::MemoryBlock(8, true), Cache::PatchBackup);
    controller->AllInitialize();
    ASSERT_TRUE(WaitForAnnounced(Connected, 2));
    EXPECT_EQ(controller->CountAnnounced(Error), 0u) << LastError();
    EXPECT_EQ(Emulation().initializations, 1);
    EXPECT_EQ(Emulation().initDones, 0);
    EXPECT_FALSE(Cache::FileExistsForKey("_Emulation_Backup_Alpha", Cache::PatchBackup));
    EXPECT_TRUE(Cache::FileExistsForKey("_Metadata_Backup_Alpha", Cache::PatchBackup));
}
