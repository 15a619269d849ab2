#pragma once

#include "Device/Common/SyncEvent.h"
#include "Device/Common/VelkDevice.h"
#include "Device/DeviceFacts.h"
#include "Device/TonewrightDeviceDefines.h"
#include "Device/TonewrightDeviceDelegate.h"
#include "Utils/ThreadSafeBroadcaster.h"
#include "Utils/VfmHelper.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Which application page the pedal is told about (ChangeAppScreen). 8, 9 and 11 are the
// effect, patch and IR library pages; 10 asks for nothing; other values go to the pedal.
enum AppScreen : int32_t
{
    kAppScreenEffectLibrary = 8,
    kAppScreenPatchLibrary = 9,
    kAppScreenNone = 10,
    kAppScreenIRLibrary = 11,
};

// The device controller: the one object through which the program talks to the pedal. It
// connects (the handshake the poll starts), keeps what the pedal reported, runs every
// command of the protocol and tells its delegates what changed.
//
// Threads. Reply handlers run on the MIDI input thread (or the command worker) under their
// command's run lock; the handshake runs on a poll thread; the pages call in from the
// message thread. So:
// - The records that the handlers write and the pages read (deviceVersion, globalData,
//   patchInfo, fxInfo.units) are written under dataMutex, which is only ever held for a
//   copy or a store, never across a wait. Readers on other threads take a consistent copy
//   with GetDeviceVersion, GetGlobalData and GetPreselectedPatch. fxInfo.effects is a view
//   of the module list, which has its own lock.
// - patchListMutex is held by Disconnect across its waits for the pedal, so a handler never
//   takes it: the handler would hold up the very replies the disconnect waits for.
// - A handler never waits for the pedal or for a thread that may disconnect. Work that must
//   wait runs on a follow-up thread (startFollowUp), which the destructor waits for.
class TW : public VelkDevice, public ThreadSafeBroadcaster<TonewrightDeviceDelegate*>, public DeviceFacts
{
public:
    // The single controller of the application, built on first use. Its ports are the
    // ones the application installed as the default (see MidiPorts.h).
    static TW* Device();

    // Tests build their own controller on the ports they hand in.
    explicit TW(std::shared_ptr<MidiPorts> ports = nullptr);
    ~TW() override;

    TW(const TW&) = delete;
    TW& operator=(const TW&) = delete;

    // The first call starts the port poll; later calls do nothing.
    void Initialize() override;
    // The connect handshake; runs on the poll thread that calls it.
    void Connect(std::function<void(bool)> done) override;
    // Leaves the pedal's remote modes first when it is connected.
    void Disconnect() override;
    // Does nothing while Disconnected. Never waits without end: queued commands get a few
    // seconds (Timings::disconnectDrainLimitMs), then the running one is failed.
    void Disconnect(bool leaveModes);

    // Runs the command and checks the pedal's plain result code; throws on failure.
    Command* executeWithRespondence(CommandDescription description);
    // Locks (true) or releases the pedal's own controls, when the pedal has that ability.
    void DisableHwUI(bool disable);
    // Tells the pedal which page the application shows.
    bool ChangeAppScreen(AppScreen screen, bool wait);
    // Waits for the next plain acknowledgement; throws `errorText` when none comes.
    void sync(const std::string& errorText, int timeoutMs);
    // Reads the pedal's song-list names (first entry, count) and waits for them.
    void getSonglistNames(unsigned short first, unsigned short count);
    // Answers the pedal's power-down notice, off the calling thread.
    void unmount();

    // Consistent copies of what the handlers write.
    DeviceVersion GetDeviceVersion();
    GlobalData GetGlobalData();
    int32_t GetPreselectedPatch();
    // Whether the pedal takes the embedded patch form (bit 1 of the patch support flags).
    bool IsEmbedded();

    // The event the next plain acknowledgement signals; null for none. Shared, so that an
    // event replaced while a waiter or the acknowledgement still holds it lives on until
    // they are done with it.
    void SetRespondenceEvent(std::shared_ptr<SyncEvent> event);

    // DeviceFacts: what the data model asks about the connected pedal.
    uint32_t VfmSupportFlags() override;
    uint8_t MaxUnitCount() override;
    uint32_t DeviceId() override;
    VfmEffect* FindDeviceEffect(uint32_t id) override;
    VfmEffect* BypassEffect() override;
    uint8_t GetRealEffectIndex(uint8_t slot) override;
    std::vector<VfmEffect*> ConnectedModelEffects() override;
    bool HasFirstPedalResource() override;
    bool HasSecondPedalResource() override;

    // The device ids the handshake knows.
    static constexpr uint32_t kServedDeviceId = 0x6E002800;
    static constexpr uint32_t kEmulatingDeviceId = 0x6E001000;
    static constexpr uint32_t kOlderIrDeviceIdA = 0x6E001900;
    static constexpr uint32_t kOlderIrDeviceIdB = 0x6E001A00;

    // Members named as the rest of the controller names them (see the class comment for
    // the locks).
    DeviceVersion deviceVersion;
    uint16_t ffsInfo[4] = {};
    uint32_t ffsTotalSpace = 0;
    uint32_t ffsFreeSpace = 0;
    uint32_t ffsDescriptor[3] = {};
    DeviceFxInfo fxInfo;
    DevicePatchInfo patchInfo;
    GlobalData globalData;
    VfmEffect bypassEffect;
    VfmEffect invalidEffect;
    std::atomic<bool> editorPatchReloadPending { false };
    juce::MemoryBlock hwVfmListData;
    std::atomic<bool> initialized { false };
    std::atomic<bool> editorActive { false };
    std::atomic<bool> fxParamInfoLoaded { false };
    DevicePatch uneditedPatch;
    std::mutex editMutex;
    std::mutex patchListMutex;
    std::mutex paramStringMutex;
    std::atomic<bool> editCheckEnabled { true };
    std::atomic<uint32_t> pendingVfmListWrites { 0 };
    std::atomic<uint32_t> emulationModel { 0xFF };
    std::atomic<uint32_t> editingPatchNumber { 0xFFFFFFFF };

protected:
    // Stores the state and, unless shutting down, tells every delegate.
    void setState(DeviceState newState) override;

private:
    // Guards the records the handlers write and the pages read; see the class comment.
    std::mutex dataMutex;

    void createCommands();

    // The reply handlers the command table binds.
    bool commandReceived(Command& command, bool received);
    bool filesystemCommandReceived(Command& command, bool received);
    bool fxCommandReceived(Command& command, bool received);
    bool patchCommandReceived(Command& command, bool received);
    bool linuxCommandReceived(Command& command, bool received);
    // The reply the command matched last; null when none has matched.
    static const SysExMessage* lastReply(const Command& command);
    // Binds a handler to this controller through the handler gate.
    Command::Handler bindHandler(bool (TW::*handler)(Command&, bool));

    // Parts of the handlers.
    void readIdentity(const SysExMessage& reply);
    void readVersions(const SysExMessage& reply);
    void readSupportVfm(const SysExMessage& reply);
    void readSupportPatch(const SysExMessage& reply);
    void readSonglist(const SysExMessage& reply);
    void readIrTable(const SysExMessage& reply, int groupWords);
    void readRhythmLooper(const SysExMessage& reply);
    void readPreselect(const SysExMessage& reply);
    void signalRespondence();
    // Queues one acknowledgement of a notice; never merged with another one.
    void acknowledgeNotice();

    // Handshake steps.
    void refuseDevice();
    // Leaves one remote mode on disconnect; a failure is ignored.
    void leaveMode(uint64_t id);
    // Lets queued commands finish for a bounded time before the ports close.
    void drainQueue();

    // Delegate notices: on the list's delivery thread, or in turn on the calling thread.
    void notifyAsync(std::function<void(TonewrightDeviceDelegate&)> notice);
    void notifyInTurn(std::function<void(TonewrightDeviceDelegate&)> notice);

    // Runs `work` on a thread of its own; the destructor waits for it. Nothing runs once
    // the destructor has begun.
    void startFollowUp(std::function<void()> work);

    // Keeps the handlers out of a controller whose destructor has begun: the engine, and
    // so its calls into the handlers, outlives the controller's own members.
    class HandlerGate
    {
    public:
        bool Enter();
        void Leave();
        // Waits for the handlers in progress; no handler runs afterwards.
        void Close();

    private:
        std::mutex mutex;
        std::condition_variable idle;
        int active = 0;
        bool closed = false;
    };
    HandlerGate handlerGate;

    std::mutex followUpMutex;
    std::condition_variable followUpsDone;
    int followUps = 0;
    bool followUpsClosed = false;

    // The acknowledgement event, replaced by operation threads and signalled by the
    // input thread.
    std::mutex respondenceMutex;
    std::shared_ptr<SyncEvent> respondenceEvent;
};
