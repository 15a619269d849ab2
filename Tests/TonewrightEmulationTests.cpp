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

#include "FxListFile.h"
#include "PatchTestSupport.h"
#include "ScopedEnv.h"
#include "ServerSupport.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using Block = std::vector<uint8_t>;

// A controller that also takes the emulating identity. It keeps the error text that stood
// last when the state became Error: the poll's next connect attempt clears the error list.
class EmulatingController : public ControllerProbe
{
public:
    using ControllerProbe::ControllerProbe;
    ~EmulatingController() override { stopEngine(); }

    std::string ErrorWhenFailed()
    {
        std::lock_guard<std::mutex> lock(failedMutex);
        return failedWith;
    }

protected:
    bool acceptsDevice(uint32_t id) const override { return id == kServedDeviceId || id == kEmulatingDeviceId; }

    void setState(DeviceState s) override
    {
        if (s == Error)
        {
            std::lock_guard<std::mutex> lock(failedMutex);
            failedWith = GetLastErrorString();
        }
        ControllerProbe::setState(s);
    }

private:
    std::mutex failedMutex;
    std::string failedWith;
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

    // Starts a controller that admits the emulating identity on a pedal of that identity.
    void StartEmulating()
    {
        pedal.Area<IdentityArea>().Change([](PedalIdentity& id) { id.deviceId = TW::kEmulatingDeviceId; });
        controller = std::make_unique<EmulatingController>(pedal.Ports());
        controller->AddListener(&delegate);
        controller->Initialize();
    }

    // Connects a pedal of the emulating identity that emulates Alpha, and reads its
    // patches. The handshake gives the pedal Alpha's identity file from the cache.
    bool ConnectEmulating()
    {
        Cache::Save("alpha.vsp", memoryOf(identityFile(1, "ALPHA")), Cache::AppData);
        StartEmulating();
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
    // The error text that stood when the state last became Error.
    std::string FailedWith() { return static_cast<EmulatingController&>(*controller).ErrorWhenFailed(); }

    // An operation that failed leaves the state Error; the poll then finds the pedal
    // still there and connects it again. Waits for that connection and checks the states
    // announced since the first connection.
    void ExpectErrorThenReconnected(const std::vector<DeviceState>& operation)
    {
        std::vector<DeviceState> expected { Loading, Connected };
        expected.insert(expected.end(), operation.begin(), operation.end());
        expected.insert(expected.end(), { Error, Loading, Connected });
        const size_t connections = static_cast<size_t>(std::count(expected.begin(), expected.end(), Connected));
        // A state is recorded before it is stored: wait for both.
        ASSERT_TRUE(WaitFor(
            [&] { return controller->CountAnnounced(Connected) >= connections && controller->GetState() == Connected; },
            std::chrono::seconds(30)))
            << FailedWith();
        EXPECT_EQ(controller->Announced(), expected);
        EXPECT_EQ(controller->GetState(), Connected);
        EXPECT_TRUE(controller->enabled.load());
    }

    TempHome home;
    // The model list is not fetched: the server is out of reach, and the list that the
    // tests set stays.
    ScopedEnv noServer { "QUORVA_SERVER_URL", ServerTest::kClosedRoot.c_str() };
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

TEST_F(TonewrightEmulation, TheHandshakeGivesThePedalTheIdentityOfItsModel)
{
    // The model list and the models' files come from the server during the handshake.
    LocalHttpServer http;
    ScopedEnv address("QUORVA_SERVER_URL", http.Root().c_str());
    const std::string root = http.Root();
    auto modelJson = [&](const std::string& id, const std::string& name, const std::string& file) {
        return "{\"modelId\":\"" + id + "\",\"modelName\":\"" + name + "\",\"jpegImage\":\"" + root + "/m/" + file
               + ".jpg\",\"identityInfo\":\"" + root + "/m/" + file + ".vsp\",\"allPatch\":\"" + root + "/m/" + file
               + ".zip\"}";
    };
    http.ServeBody("/archive/TONEWRIGHT/RTQ/" + EMULATABLELIST,
                   "{\"models\":[" + modelJson("1", "Served Alpha", "alpha") + "," + modelJson("2", "Served Beta", "beta") + "]}");
    const Block alpha = identityFile(1, "SERVED ALPHA");
    for (const std::string file : { "alpha", "beta" })
    {
        http.ServeBody("/m/" + file + ".jpg", "jpeg");
        http.ServeBody("/m/" + file + ".vsp", std::string(alpha.begin(), alpha.end()));
        http.ServeBody("/m/" + file + ".zip", ServerTest::MakeZip({ { "all.bin", "patches" } }));
    }
    {
        auto& server = ServerConnection::Shared();
        std::lock_guard<std::mutex> lock(server.emulatableModelsMutex);
        server.emulatableModels.clear();
    }
    // The pedal's effect-module list, which the handshake has it build again.
    pedal.Area<FileSystemArea>().PutFile(TW::kHwVfmList, { 1, 2, 3 });

    StartEmulating();
    ASSERT_TRUE(WaitFor([this] { return controller->IsConnected(); }, std::chrono::seconds(30))) << LastError();
    EXPECT_EQ(controller->Announced(), (std::vector<DeviceState> { Loading, Connected }));
    ASSERT_NE(controller->GetEmulation(0xFF), nullptr);
    EXPECT_EQ(controller->GetEmulation(0xFF)->modelName, "Served Alpha");
    EXPECT_EQ(pedal.Area<FileSystemArea>().ReadFile("MODEL.VSP"), alpha);
    EXPECT_EQ(pedal.Area<FileSystemArea>().ReadFile(TW::kHwVfmList), std::nullopt);
    EXPECT_EQ(Emulation().resets, 1);

    // In the handshake's order: the pedal is asked for its model between entering its
    // asynchronous mode and its synchronous one, gets the identity file, restarts, and
    // loses its effect-module list.
    auto& transcript = pedal.Transcript();
    const auto quick = std::chrono::milliseconds(100);
    size_t at = 0;
    std::vector<std::string> missing;
    for (const auto& [name, pattern] : std::vector<std::pair<std::string, SysExMessage>> {
             { "Enter Async mode", Messages::EnterAsyncMode },
             { "Emulation Model", Messages::EmulationModelReq },
             { "unlink MODEL.VSP", Messages::FS_Unlink },
             { "open MODEL.VSP", Messages::FS_Open },
             { "Reset Maschine", Messages::ResetMachine },
             { "unlink the list", Messages::FS_Unlink },
             { "FFS Flush", Messages::FS_Flush },
             { "Enter Sync mode", Messages::EnterSyncMode },
         })
    {
        const auto found = transcript.WaitFor(pattern, quick, at);
        if (!found)
        {
            missing.push_back(name);
            continue;
        }
        at = *found + 1;
    }
    EXPECT_TRUE(missing.empty()) << "not in order: " << missing.front();
}

TEST_F(TonewrightEmulation, TheHandshakesFlushHasTheTimeOfEveryOtherFlush)
{
    // A flush slower than a plain command may take, well inside a file write's time: the
    // pedal keeps its answer until twice a plain command's time-out has passed (a window
    // the test holds open; a busy machine only makes it longer), and a file write's
    // time-out is only a hang detector.
    Timings t = Timings::Get();
    t.commandTimeoutMs = 3000;
    t.fileWriteTimeoutMs = 60000;
    EngineTest::ScopedTimings timings { t };
    PedalReaction held;
    held.hold = true;
    held.times = 1;
    pedal.Script(Messages::FS_Flush, held);

    Cache::Save("alpha.vsp", memoryOf(identityFile(1, "ALPHA")), Cache::AppData);
    StartEmulating();
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::FS_Flush, std::chrono::seconds(30)).has_value()) << LastError();
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * t.commandTimeoutMs));
    ASSERT_TRUE(pedal.WaitUntilIdle(std::chrono::seconds(20)));
    EXPECT_EQ(pedal.ReleaseHeld(), 1u);
    ASSERT_TRUE(WaitFor([this] { return controller->IsConnected(); }, std::chrono::seconds(30))) << LastError();
    EXPECT_EQ(controller->Announced(), (std::vector<DeviceState> { Loading, Connected })) << FailedWith();
}

TEST_F(TonewrightEmulation, TheHandshakeFailsWithoutTheModelOrItsIdentity)
{
    struct Case
    {
        const char* what;
        uint32_t pedalModel;
        bool identityCached;
        std::string error;
    };
    const std::vector<Case> cases = {
        { "a model the list does not have", 9, true, "ERROR loading pCurrModel" },
        { "no identity file in the cache", 2, false, "ERROR loading identity data! From: beta.vsp" },
    };
    Cache::Save("alpha.vsp", memoryOf(identityFile(1, "ALPHA")), Cache::AppData);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        pedal.Area<EmulationArea>().Change([&](PedalEmulation& e) { e.model = c.pedalModel; });
        if (c.identityCached)
            Cache::Save("beta.vsp", memoryOf(identityFile(2, "BETA")), Cache::AppData);
        else
            Cache::GetFile("beta.vsp", Cache::AppData).deleteFile();
        pedal.Transcript().Clear();

        StartEmulating();
        ASSERT_TRUE(WaitFor([this] { return controller->CountAnnounced(Error) > 0; }, std::chrono::seconds(30)));
        EXPECT_EQ(FailedWith(), c.error);
        EXPECT_EQ(controller->CountAnnounced(Connected), 0u);
        controller.reset();
        EXPECT_FALSE(pedal.Area<FileSystemArea>().ReadFile("MODEL.VSP").has_value());
        EXPECT_FALSE(pedal.Transcript().WaitFor(Messages::EnterSyncMode, std::chrono::milliseconds(0)).has_value());
    }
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
    ExpectErrorThenReconnected({ Unloading, Loading });
    EXPECT_EQ(FailedWith(), "ERROR getting initial patches file: gamma.bin");
    // The pedal took Gamma's identity before the patches were looked for; the new
    // connection gives it Gamma's identity file again.
    EXPECT_EQ(Emulation().model, 3u);
    EXPECT_EQ(pedal.Area<FileSystemArea>().ReadFile("MODEL.VSP"), identityFile(3, "GAMMA"));
}

TEST_F(TonewrightEmulation, AnUnacknowledgedUploadEndsInError)
{
    StoreModelFiles();
    ASSERT_TRUE(ConnectEmulating());
    pedal.Area<EmulationArea>().Change([](PedalEmulation& e) { e.silentRestart = true; });
    controller->SetEmulation(2, false);
    ExpectErrorThenReconnected({ Unloading, Loading });
    EXPECT_EQ(FailedWith(), "Emulation Model Send timed out!");
}

TEST_F(TonewrightEmulation, APatchSizeOfZeroEndsTheSwitch)
{
    StoreModelFiles();
    ASSERT_TRUE(ConnectEmulating());
    pedal.Area<PatchArea>().Change([](PedalPatches& p) { p.blockSize = 0; });
    const auto before = pedal.Area<PatchArea>().Get().memory;
    controller->SetEmulation(2, false);
    // The file cannot be cut into patches of no size: the switch ends there, with no
    // patch written, and the poll connects the pedal again.
    ExpectErrorThenReconnected({ Unloading, Loading });
    EXPECT_EQ(FailedWith(), "ERROR the pedal reported a patch size of 0!");
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(pedal.Area<PatchArea>().Get().memory == before);
}

TEST_F(TonewrightEmulation, APedalThatLostItsModelGetsItAgain)
{
    StoreModelFiles();
    Cache::Save("alpha.bin", memoryOf(pedalPatch("Alpha One", { 0x01000010 })), Cache::AppData);
    ASSERT_TRUE(ConnectEmulating());

    // The model matches: nothing happens.
    controller->ExecuteCommand(Describe(TWCommand::EmulationModelSubCheck));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Emulation().subReadies, 0);

    pedal.Area<EmulationArea>().Change([](PedalEmulation& e) { e.mismatch = true; });
    controller->ExecuteCommand(Describe(TWCommand::EmulationModelSubCheck));
    ASSERT_TRUE(WaitForAnnounced(Connected, 2));
    // The switch goes on after the announcement (it reads the edit buffer): wait for its end.
    ASSERT_TRUE(controller->WaitForFollowUps(10000));
    ASSERT_EQ(controller->CountAnnounced(Error), 0u) << FailedWith();
    EXPECT_EQ(Emulation().modelSends, 1);
    EXPECT_EQ(Emulation().model, 1u);
    // Without a backup: Alpha's own patch file, and no backup of what the pedal had.
    const auto info = controller->GetPatchInfo();
    ASSERT_EQ(info.patches.size(), 1u);
    EXPECT_EQ(info.patches[0].name, "Alpha One");
    EXPECT_FALSE(Cache::FileExistsForKey("_Emulation_Backup_Alpha", Cache::PatchBackup));
}

TEST_F(TonewrightEmulation, AnUnknownModelChangesNothing)
{
    ASSERT_TRUE(ConnectEmulating());
    controller->SetEmulation(9, true);
    ASSERT_TRUE(Settled());
    controller.reset(); // waits for the switch's thread
    EXPECT_EQ(Emulation().subReadies, 0);
}

TEST_F(TonewrightEmulation, FavouritesAreKeptPerModel)
{
    using namespace FxListFile;
    constexpr uint32_t kA = 0x05000001;
    constexpr uint32_t kC = 0x05000002;
    constexpr uint32_t kGone = 0x05000099;
    const File list = block(0x05, { record("FXA.VF2", "1.00", 0, 1, kA), record("FXC.VF2", "1.00", 1, 1, kC) });
    StoreModelFiles();
    pedal.Area<FileSystemArea>().PutFile("FXA.VF2", module(kA));
    pedal.Area<FileSystemArea>().PutFile("FXC.VF2", module(kC));
    pedal.Area<EmulationArea>().Change([&](PedalEmulation& e) { e.moduleList = list; });
    ASSERT_TRUE(ConnectEmulating());
    // The list the pedal built again after the restart that the handshake asked for.
    pedal.Area<FileSystemArea>().PutFile(kName, list);
    ASSERT_EQ(EngineTest::ErrorOf([&] { controller->getFxParamInfo(false); }), "(no error)");

    // Beta's favourites from an earlier visit: a was one, c still is, and one module has
    // gone from the pedal since.
    juce::MemoryOutputStream betaFavourites;
    for (const uint32_t id : { kA, 1u, kC, 1u, kGone, 1u })
        betaFavourites.writeInt(static_cast<int>(id));
    Cache::Save("_Metadata_Backup_Beta", betaFavourites.getMemoryBlock(), Cache::PatchBackup);

    controller->SetEmulation(2, true);
    ASSERT_TRUE(WaitForAnnounced(Connected, 2));
    ASSERT_TRUE(controller->WaitForFollowUps(10000));
    ASSERT_EQ(controller->CountAnnounced(Error), 0u) << LastError();

    // Alpha's favourites, in list order, for the way back.
    juce::MemoryBlock alphaFavourites;
    ASSERT_TRUE(Cache::LoadData("_Metadata_Backup_Alpha", alphaFavourites, Cache::PatchBackup));
    juce::MemoryOutputStream expected;
    for (const uint32_t id : { kA, 0u, kC, 1u })
        expected.writeInt(static_cast<int>(id));
    EXPECT_TRUE(alphaFavourites == expected.getMemoryBlock());

    // Only a changed: in the controller's list and in the pedal's.
    {
        VfmEffect* a = controller->fxInfo.effects.GetVfm(kA);
        VfmEffect* c = controller->fxInfo.effects.GetVfm(kC);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(c, nullptr);
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        EXPECT_EQ(a->favorite, 1);
        EXPECT_EQ(c->favorite, 1);
    }
    ASSERT_TRUE(Settled());
    File favouredList = list;
    favouredList[8 + 4 + kFavoriteByte] = 1;
    EXPECT_EQ(pedal.Area<FileSystemArea>().ReadFile(kName), favouredList);
}

TEST_F(TonewrightEmulation, TheAcknowledgementEventLivesWhileItMayBeSignalled)
{
    ASSERT_TRUE(Connect());
    // The operations replace the event while the pedal's acknowledgements may signal the
    // one being replaced.
    std::atomic<bool> stop { false };
    std::thread replacing([&] {
        while (!stop.load())
        {
            controller->SetRespondenceEvent(std::make_shared<SyncEvent>());
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 300; ++i)
        pedal.SendNotice(VirtualPedal::Respondence(0));
    const bool settled = Settled();
    stop = true;
    replacing.join();
    ASSERT_TRUE(settled);

    controller->SetRespondenceEvent(std::make_shared<SyncEvent>());
    pedal.SendNotice(VirtualPedal::Respondence(0));
    EXPECT_NO_THROW(controller->sync("no acknowledgement", 5000));
    // Without an event the wait fails at once with the caller's text.
    controller->SetRespondenceEvent(nullptr);
    EXPECT_EQ(EngineTest::ErrorOf([&] { controller->sync("no acknowledgement", 5000); }), "no acknowledgement");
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

TEST_F(TonewrightAllInitialize, EachSlotKeepsItsEntryIdSoAStepMadeBeforeFindsItsEntry)
{
    ASSERT_TRUE(ConnectEmulating());
    ASSERT_TRUE(Settled());
    std::vector<uint64_t> ids;
    for (size_t row = 0; row < 100; ++row)
        ids.push_back(controller->PatchEntryId(row));
    controller->AllInitialize();
    ASSERT_TRUE(WaitForAnnounced(Connected, 2));
    ASSERT_TRUE(Settled());
    std::vector<uint64_t> after;
    for (size_t row = 0; row < 100; ++row)
        after.push_back(controller->PatchEntryId(row));
    EXPECT_EQ(after, ids);
}

TEST_F(TonewrightAllInitialize, AFailingStepLeavesAllInitializing)
{
    ASSERT_TRUE(ConnectEmulating());
    pedal.Area<EmulationArea>().Change([](PedalEmulation& e) { e.silentRestart = true; });
    controller->AllInitialize();
    ExpectErrorThenReconnected({ AllInitializing });
    EXPECT_EQ(FailedWith(), "All Initialize timed out!");
}

TEST_F(TonewrightAllInitialize, ASecondRunWhileOneRunsIsIgnored)
{
    ASSERT_TRUE(ConnectEmulating());
    // The pedal keeps its answer to the first run until the test lets it go; the host's
    // wait for it is only a hang detector.
    Timings t = EngineTest::WhileAnswersAreHeld(Timings::Get());
    t.restartAcknowledgeTimeoutMs = 60000;
    EngineTest::ScopedTimings patient { t };
    PedalReaction held;
    held.hold = true;
    held.times = 1;
    pedal.Script(Messages::AllInitializeMsg, held);
    controller->AllInitialize();
    controller->AllInitialize();
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::AllInitializeMsg, std::chrono::seconds(20)).has_value());
    // Again while the first waits for the pedal.
    controller->AllInitialize();
    ASSERT_TRUE(pedal.WaitUntilIdle(std::chrono::seconds(20)));
    EXPECT_EQ(pedal.ReleaseHeld(), 1u);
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
