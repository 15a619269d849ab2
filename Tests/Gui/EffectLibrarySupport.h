#pragma once

// The Effect page's tests on a controller connected to the virtual pedal: the pedal holds
// a module list and its module files, and the server connection a model record of our own
// whose modules the pool offers.

#include "DialogHelpers.h"
#include "GuiFixture.h"

#include "CommandEngineSupport.h"
#include "ControllerSupport.h"
#include "FxListFile.h"

#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightDevice.h"
#include "EffectLibrary/EffectPageComponent.h"
#include "Server/ServerConnection.h"
#include "Server/ServerRecords.h"
#include "VirtualPedal/Areas/FileSystemArea.h"
#include "VirtualPedal/VirtualPedal.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace EffectIds
{
// On the pedal: a compressor (category 5, a favourite), a drive (category 8, removed) and
// a second drive, and entries the list never shows (IR, send/return).
constexpr uint32_t kComp = 0x05000010;
constexpr uint32_t kDrive = 0x08000020;
constexpr uint32_t kFuzz = 0x08000030;
constexpr uint32_t kIr = 0x1B000010;
constexpr uint32_t kSendReturn = 0x1A000001;
} // namespace EffectIds

// A model record of the server's list for the length of a test.
class ScopedModel
{
public:
    explicit ScopedModel(TWModel model) { AddServerModelForTests(ServerConnection::Shared(), std::move(model)); }
    ~ScopedModel() { ClearServerModelsForTests(ServerConnection::Shared()); }
    ScopedModel(const ScopedModel&) = delete;
    ScopedModel& operator=(const ScopedModel&) = delete;
};

class EffectLibraryTest : public GuiTest
{
protected:
    using File = FxListFile::File;

    static File StartList()
    {
        using namespace FxListFile;
        using namespace EffectIds;
        return concat({ block(0x05, { record("COMP.VF2", "1.00", 1, 1, kComp) }),
                        block(0x08, { record("DRIVE.VF2", "1.00", 0, 0, kDrive), record("FUZZ.VF2", "1.10", 0, 1, kFuzz) }),
                        block(0x1A, { record("SNDRTN.VF2", "1.00", 0, 1, kSendReturn) }) });
    }

    // Puts the list and its module files on the pedal, connects, and reads the list into
    // the controller's records as a model switch does.
    void ConnectWithModules()
    {
        using namespace EffectIds;
        Files().PutFile(FxListFile::kName, StartList());
        for (const auto& [name, id] : { std::pair<std::string, uint32_t> { "COMP.VF2", kComp }, { "DRIVE.VF2", kDrive },
                                        { "FUZZ.VF2", kFuzz }, { "SNDRTN.VF2", kSendReturn } })
            Files().PutFile(name, FxListFile::module(id));
        controller.Initialize();
        ASSERT_TRUE(WaitFor([this] { return controller.IsConnected(); }));
        controller.ExecuteCommand(Describe(TWCommand::SupportVfm));
        controller.ExecuteCommand(Describe(TWCommand::FxProductInfo));
        ASSERT_EQ(EngineTest::ErrorOf([&] { controller.getFxParamInfo(false); }), "(no error)");
        controller.countFxUsage(false);
    }

    static CommandDescription Describe(uint64_t id)
    {
        CommandDescription description;
        description.id = id;
        return description;
    }

    FileSystemArea& Files() { return pedal.Area<FileSystemArea>(); }
    File PedalList() { return Files().ReadFile(FxListFile::kName).value_or(File {}); }

    bool WritesDone()
    {
        return WaitFor([this] { return controller.pendingVfmListWrites.load() == 0; }, std::chrono::seconds(10))
               && pedal.WaitUntilIdle(std::chrono::seconds(5));
    }

    // Runs `rebuild` (round number) on the message thread while `write` (write number)
    // changes records on a thread of its own, until ten rounds have each come after a write
    // the round before had not seen: the records change between and during the rebuilds
    // however slowly either side is scheduled. Only a hang ends it early.
    static void RebuildWhileRecordsChange(const std::function<void(int)>& write, const std::function<void(int)>& rebuild)
    {
        constexpr int kFreshRounds = 10;
        std::atomic<bool> stop { false };
        std::atomic<int> writes { 0 };
        std::thread writer([&] {
            for (int i = 0; !stop.load(); ++i)
            {
                // One write a millisecond: the usage counts raise notices, and a writer that
                // never pauses floods the message thread with them faster than the sanitizer
                // builds drain it.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                write(i);
                ++writes;
            }
        });
        int rounds = 0;
        int fresh = 0;
        int seen = 0;
        const auto hang = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (fresh < kFreshRounds && std::chrono::steady_clock::now() < hang)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // lets the writer take the lock
            rebuild(rounds++);
            const int now = writes.load();
            if (now != seen)
                ++fresh;
            seen = now;
        }
        stop = true;
        writer.join();
        EXPECT_EQ(fresh, kFreshRounds) << "the rebuilds or the writer hung: " << rounds << " rounds, " << seen
                                       << " writes";
    }

    static int32_t Status(VfmEffect* effect)
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        return effect->deviceStatus;
    }

    EngineTest::ScopedTimings timings { FastControllerTimings() };
    VirtualPedal pedal;
    TW controller { pedal.Ports() };
};
