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
#include <cstdint>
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
// Threads. Reply handlers run on the MIDI input thread under their command's run lock; the
// handshake runs on a poll thread; the pages call in from the message thread. Records that
// the input thread writes and the pages read (versions, the IR table, the song lists, the
// support blocks) are written under dataMutex; readers take a copy with the Get...
// functions instead of reading the members while a reply may be landing.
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

    // Consistent copies of what the input thread writes.
    DeviceVersion GetDeviceVersion();
    std::vector<IRinfo> GetIRInfo();
    uint32_t GetIRSlotCount();
    std::vector<Songlist> GetSonglists();
    Support GetSupportVfm();
    Support GetSupportPatch();
    int32_t GetPreselectedPatch();
    // The event the next plain acknowledgement signals; null for none. The controller
    // owns it.
    void SetRespondenceEvent(std::unique_ptr<SyncEvent> event);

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

    // Members named as the rest of the controller names them.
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
    bool editorPatchReloadPending = false;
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
    uint32_t editingPatchNumber = 0xFFFFFFFF;

protected:
    // Stores the state and, unless shutting down, tells every delegate.
    void setState(DeviceState newState) override;

private:
    void createCommands();

    // The reply handlers the command table binds.
    bool commandReceived(Command& command, bool received);
    bool filesystemCommandReceived(Command& command, bool received);
    bool fxCommandReceived(Command& command, bool received);
    bool patchCommandReceived(Command& command, bool received);
    bool linuxCommandReceived(Command& command, bool received);

    // Parts of linuxCommandReceived.
    void readSonglist(const SysExMessage& reply);
    void readIrTable(const SysExMessage& reply, int groupWords);
    void readRhythmLooper(const SysExMessage& reply);
    void acknowledgeNotice();
    void startReconnectThread();

    // Guards the records the input thread writes and the pages read.
    std::mutex dataMutex;

    // The acknowledgement event. Signalled by the input thread, replaced by operation
    // threads: guarded so that it is never signalled after it was deleted.
    std::mutex respondenceMutex;
    std::unique_ptr<SyncEvent> respondenceEvent;
};
