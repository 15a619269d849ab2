#pragma once

#include "Device/Common/SyncEvent.h"
#include "Device/Common/VelkDevice.h"
#include "Device/DeviceFacts.h"
#include "Device/TonewrightDeviceDefines.h"
#include "Device/TonewrightDeviceDelegate.h"
#include "Utils/ThreadSafeBroadcaster.h"
#include "Utils/VfmHelper.h"
#include "Utils/WavFileCheck.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <stdexcept>
#include <thread>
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

struct EmulatableModel;
struct TWModel;

// The size of the pedal's file system, as its last space answer reported it.
// A command that the pedal answered with a result code other than 0 ("Correctly
// processed"): the code says why, where the caller can tell the user.
struct PedalRefusal : std::runtime_error
{
    PedalRefusal(const std::string& text, int32_t resultCode) : std::runtime_error(text), code(resultCode) {}
    int32_t code;
};

struct FileSystemSpace
{
    uint32_t total = 0;
    uint32_t free = 0;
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

    // Quitting
    // --------
    // Lets the writes to the pedal's patch memory that run or wait end first, each within
    // its own time-outs (FinishPatchWrites), so that the pedal is never left half old and
    // half new. Then nothing but the shutdown's own requests reaches the pedal: whatever
    // else runs or waits (a read, an IR analysis) fails at once, and so does any later
    // request of another thread; the remote modes are left with a short limit
    // (Timings::quitLeaveModesTimeoutMs) and the ports close. Blocking, so never called on
    // the message thread by the application while its loop runs: it uses BeginShutdown,
    // and calls this once the loop has ended, to join that thread before the framework
    // goes. Waits for a shutdown that BeginShutdown started instead of running a second
    // one.
    void Shutdown() override;
    // Runs Shutdown on a thread of its own and returns at once. `finished` (may be empty)
    // is called on that thread when it has ended; it must not wait for the message thread,
    // which may be waiting for this thread. Only the first call starts anything.
    void BeginShutdown(std::function<void()> finished);
    // Tests: called on BeginShutdown's thread after `finished`, as the last thing it does,
    // so that a test can hold the thread between its post and its end.
    void SetQuitThreadEndHook(std::function<void()> hook);
    // Whether a shutdown has ended.
    bool HasShutDown() const { return shutDown.load(); }
    // Returns once no write to the pedal's patch memory runs or waits: the list writes
    // (the vector forms of WritePatch), PostPatchWrite's queue and the whole-list writes
    // queued in the command engine. Each of them ends within its own time-outs. Blocks: not
    // on the message thread.
    void FinishPatchWrites();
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

    // Files and IR slots on the pedal (TonewrightFiles.cpp)
    // ------------------------------------------------------
    // One file write to the pedal runs at a time (its context lives in the registered
    // write command); the others wait their turn. The same holds for files the pedal sends.
    //
    // Writes `block` to the pedal's file system as `name` (at most 13 characters are sent),
    // unlinking any file of that name first when `unlinkFirst`. With `releaseBlock` the block
    // passes to the write, which deletes it: the caller must not touch it afterwards. A
    // time-out of 0 is Timings::fileWriteTimeoutMs. Returns the registered write command,
    // whose scratch flag is set when the pedal ran out of space with the close. Throws when
    // a command fails or times out, or when the pedal reported any other failure.
    Command* writeFileToDevice(const std::string& name, bool unlinkFirst, bool releaseBlock, juce::MemoryBlock* block,
                               uint32_t timeoutMs = 0);
    // Writes the local file at `localPath` (UTF-8). False when it cannot be read, when the
    // pedal's free space and the file it replaces do not make room for it and for `alsoNeeded`
    // bytes more (the old file is then kept), or when the pedal ran out of space with the
    // close (the partial file is then unlinked); the engine's failures throw. A file that
    // would fit but for `alsoNeeded` is refused with the pedal's no-space notice.
    bool writeFileToDevice(const std::string& name, const std::string& localPath, uint32_t timeoutMs = 0,
                           uint64_t alsoNeeded = 0);
    // Loads the first kMaxIrFileBytes of a WAV file into `slot` under `name` (UTF-8): the
    // pedal receives it as "SOURCE.WAV", analyses and names it. Blocks for the whole
    // exchange; false on any failure. Only a regular file, or a link to one, is read (a FIFO
    // or a device by that name is refused without waiting for it). A file the WAV check
    // refuses (still being written, or no WAV) is not sent, and `refusal`, when given,
    // receives the check's verdict; it stays untouched on any other failure.
    bool ImportIR(uint16_t slot, const juce::File& file, const std::string& name, WavFileCheck::Verdict* refusal = nullptr);
    // Names a slot (the pedal analyses "SOURCE.WAV" for it) and flushes the file system.
    // The name is made exactly 20 characters, any character outside kIrNameCharacters
    // becoming a space; the IR table and the slot's IR effect take it. Blocks; false on any
    // failure (after a failed flush the tables have the new name already). When the pedal
    // refused the name, `refusal` (if given) receives its result code; a name that failed
    // otherwise (no answer, a failed flush) leaves it empty.
    bool SetIRName(uint16_t slot, std::string name, std::optional<int32_t>* refusal = nullptr);
    // Clears a slot on the pedal, in the IR table and in the effect list; a failure is
    // logged and changes nothing.
    void DeleteIR(uint32_t slot);
    // Receives the file the pedal announced (its open notice), off the calling thread, into
    // PedalFilesFolder(): ".VF2" files into "TW", ".svg" files into "EffectIcons". A name
    // that would leave its folder is refused. The file replaces one of the same name only
    // once it has arrived whole.
    void fs_open(uint32_t value, const std::string& name);
    // Where the files the pedal sends are kept: "VELK R271" in the user's documents.
    static juce::File PedalFilesFolder();
    // A consistent copy of what the last space answer reported.
    FileSystemSpace GetFileSystemSpace();

    static constexpr size_t kMaxIrFileBytes = 81920;
    static constexpr size_t kIrNameLength = 20;
    static constexpr const char* kIrNameCharacters
        = "!%&'+,-.=_ ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The effect id of slot n's IR is this plus n.
    static constexpr uint32_t kIrEffectIdBase = 0x1B000010;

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

    // --- Patch replies and patch transfer (TonewrightPatchReplies.cpp,
    // TonewrightPatchTransfer.cpp) ---

    // Rebuilds patchInfo.patches from the pedal, one Patch Load per number, holding
    // patchListMutex throughout. Blocks; a failed request ends it with the engine's error.
    void loadPatches();
    // Writes one patch into its slot, or with a null patch every entry flagged for writing.
    // False when the patch does not suit the pedal (nothing is sent) or has no entry in the
    // list; engine errors of a synchronous write pass on, and the entry then takes back
    // what the write changed, where nothing else has changed it since.
    bool WritePatch(DevicePatch* patch, bool nameOnly, bool fullWrite, int disableUI, bool async);
    // Writes a patch file into the entry at row `slot` when called, wherever that entry is
    // once the file has been read; throws when the file does not decode or the row does not
    // exist.
    void WritePatch(juce::File file, unsigned int slot, bool fullWrite, int disableUI);
    // Write copies of the patches, or the files into the entries at those rows when called,
    // between Disable Audio and Enable Audio on the patch writer (PostPatchWrite), after
    // every write posted before them, and return at once.
    void WritePatch(std::vector<DevicePatch>& patches);
    void WritePatch(std::vector<juce::File>& files, std::vector<unsigned int> slots);
    // Loads the patch into the pedal's edit buffer; queued, no reply awaited.
    void SelectPatch(DevicePatch* patch);
    // Whether the pedal's patch support covers the patch.
    bool IsPatchCompatible(DevicePatch* patch);
    // The number as the pedal shows it; each text pointer that is not null gets its part.
    std::string GetPatchNumber(unsigned int number, std::string* patchText, std::string* bankText,
                               std::string* groupText);
    // Follows a patch selection made on the pedal.
    void setEditingPatchFromHw(unsigned int number);
    // A consistent copy of the patch list and its numbering.
    DevicePatchInfo GetPatchInfo();

    // The editing basics the patch handler needs (TonewrightEditingBasics.cpp).
    uint8_t GetRealUnitIndex(uint8_t unit, bool pedalCounting);
    void updateUneditedPatch();
    void ResetCurrentPatchToUnedited();
    // `mark` (from markHostChangeLocked) ties an awaited change to the newest host change of
    // its value, so that its echo can tell whether a newer change has come since.
    // Returns the request's outcome (null when it could not be sent); a time-out of 0 keeps
    // the command's own.
    std::shared_ptr<RunOutcome> basicParamChange(uint8_t module, uint8_t parameter, uint32_t value, bool async,
                                                 bool awaitReply, uint64_t mark = 0, uint32_t timeoutMs = 0);

    // --- Device settings and tuner (the shell's dialogs; TonewrightDeviceSettings.cpp) ---
    // The product kind of the pedal's FX product information: 0 a guitar model, else bass.
    uint32_t GetProductKind();


    // --- Patch editing, parameter and effect-chain edits (TonewrightEditing.cpp,
    // TonewrightParamEdits.cpp) ---
    enum TunerMode : int32_t
    {
        kTunerOn = 0,
        kTunerOff = 1,
    };
    enum SaveCommand : int32_t
    {
        kSaveNothing = 0,
        kSaveStore = 1,  // the edit buffer into a patch memory
        kSaveReload = 2, // the edit buffer from the pedal
    };
    enum FootswitchCommand : uint32_t
    {
        kFootswitchReleased = 0,
        kFootswitchPressed = 1,
        kFootswitchPressedTwice = 2, // within 500 ms
    };
    // The values of one unit-addressed change. They travel in the queued description
    // (packed into its `value`), so each queued change sends its own values.
    struct ParamEditValues
    {
        uint8_t unit = 0xFF; // the display window's new top; 0xFF: the window stays
        uint8_t module = 0;
        uint8_t parameter = 0;
        uint32_t value = 0;

        uint64_t Pack() const;
        static ParamEditValues Unpack(uint64_t packed);
    };
    static constexpr uint8_t kNoUnit = 0xFF;

    // The selected entry of the patch list, or null. The pointer is into the list: it is
    // only good while the list is not rebuilt.
    DevicePatch* GetSelectedPatch();
    uint8_t GetMaxUnitCount();
    void EnterEditorPage();
    void LeaveEditorPage();
    // Returns at once; selections asked for one after the other are carried out in that
    // order, so the last one asked for is the one that stays selected.
    void SelectEditingPatch(DevicePatch* patch, bool import, bool skipSelect);
    void selectEditingPatch(DevicePatch* patch, bool import, bool skipSelect);
    bool IsPatchEdited();
    // A copy of the unedited patch (slot count 0: there is none).
    DevicePatch GetUneditedPatch();
    // Command 1 stores the pedal's edit buffer into the patch memory (-1: the selected
    // patch's), command 2 reloads the edit buffer (patch number 0 or more). True only when
    // the pedal answered; failures are logged, never thrown.
    bool Save(SaveCommand command, int patchNumber);
    void Tuner(TunerMode mode);
    bool UpdateEffect(UIEffect& effect, unsigned slot, int patchIndex);

    bool paramEdit(uint8_t unit, uint8_t module, uint8_t parameter, uint32_t value, uint64_t id, bool async,
                   bool mergingOff);
    bool effectParamChange(uint32_t value, uint8_t parameter, uint8_t module, bool refresh);
    void ChangePatchParam(uint8_t unit, uint8_t parameter, uint32_t value);
    // Writes a parameter value into the selected patch's unit record `unit` (an index
    // among its unit records, not a slot) under the controller's lock, so that a page
    // never writes the list itself. False, with nothing written, without a selected patch
    // or when the unit or the parameter lies outside the records.
    bool SetSelectedUnitParam(uint8_t unit, uint8_t parameter, uint32_t value);
    void ChangePatchEffectType(uint8_t unit, uint32_t id, bool translate);
    void SetFootswitch(uint8_t slot, FootswitchCommand command, uint32_t category, bool async);
    void SetBypass(uint8_t slot, bool unused, FootswitchCommand command, uint32_t category);
    int getScrollUnit2DispOnLcd(int slot);
    void SetPatchParam(uint8_t id, uint32_t value);
    void SetGlobalParam(uint8_t id, uint32_t value);
    void AddPatchEffect(uint8_t unit);
    void DeletePatchEffect(uint8_t unit);
    void ReorderPatchEffect(uint8_t from, uint8_t to);

    // Auto-save pause (TonewrightAutoSave.cpp)
    // ----------------------------------------
    // A paste on a pedal of the embedded form turns the pedal's auto-save off until a pause
    // after it is over (the page's AutoSavePause times it). The controller keeps which pedal
    // (by its identity) owes the auto-save and when the pause is due to end, because the
    // pedal must get it back whatever ends the pause: its end, a quit (before the ports
    // close), or the same pedal's return after a disconnect (at once when the pause was due
    // to end meanwhile). Another pedal is never touched. Message thread, but for the
    // connect and the quit, which take their part themselves.
    //
    // Whether the pedal connected now owes a pause: auto-save is on for the user.
    bool AutoSavePauseOwed();
    // Turns the connected pedal's auto-save off for a paste, unless a pause of this pedal
    // holds it off already; the pause then has no end until SetAutoSavePauseEnd.
    void BeginAutoSavePause();
    // The pause ends at `dueMs` (on the clock Timings::NowMs reads).
    void SetAutoSavePauseEnd(double dueMs);
    // The pause is over: the pedal of the pause gets auto-save back now if it is connected,
    // or when it comes back.
    void EndAutoSavePause();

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
    // Returns once no asynchronous list write is pending, or `giveUp` says so.
    void WaitForListWrites(const std::function<bool()>& giveUp);
    // Waits until no follow-up work runs; false when `timeoutMs` ran out first.
    bool WaitForFollowUps(uint32_t timeoutMs);
    std::atomic<uint32_t> emulationModel { 0xFF };
    std::atomic<uint32_t> editingPatchNumber { 0xFFFFFFFF };

    // --- Effects: the pedal's effect information and its effect-module list ---
    // The display texts of one unit (its slot number) or of every unit (0xFF) of the
    // selected patch. Asynchronous: on a thread of its own, returning at once.
    void getFxParamStrings(uint8_t unit, bool async, int delayMs);
    // Consistent copies of what the effect replies write on the input thread.
    std::vector<Unit> GetFxUnits();
    DeviceFxInfo GetFxInfo();

    // The pedal's effect-module list file and the edits of it (TonewrightFxList.cpp).
    enum FxCmd : int32_t
    {
        kFxModify = 0, // rewrite the favourite mark
        kFxDelete = 1,
        kFxAdd = 2,
        kFxReplace = 3, // by a newer version
    };
    static constexpr const char* kHwVfmList = "FLST_SEQ.VT2";
    // Edits the list for one module and writes what the edit needs; true once the pedal
    // holds the edited list, false when there was nothing to write or a file did not fit.
    // Engine failures pass through; the list on the pedal and the image stay as they were.
    bool writeList(VfmEffect* effect, FxCmd cmd);
    // Synchronous: the number of modules whose edit reached the pedal. Asynchronous: 0 at
    // once; the writes run one at a time on threads of their own. A synchronous write
    // waits for one in progress, and the other way round.
    int32_t writeVfmList(std::vector<VfmEffect*> effects, FxCmd cmd, bool synchronous);
    void FX_Add(VfmEffect* effect);
    void FX_Add(std::vector<VfmEffect*> effects);
    void FX_SetFavorite(uint32_t id, bool favorite);
    void FX_ToggleFavorite(uint32_t id);
    void FX_Delete(uint32_t id);
    // Whether a module (or patch) with the first block runs on a pedal offering the second.
    static bool isCompatible(const Support& required, const Support& offered);
    // Reads the pedal's list, fills the effect list, reads the modules unknown here from
    // the pedal and replaces those of which a newer compatible version is known.
    void getFxParamInfo(bool disableHwUI);
    // Reads one module file from the pedal into the record; null on any failure.
    Command* readVfm(VfmEffect* effect);
    void countFxUsage(bool markModelUnsupported);
    bool PatchHasMissingFx(DevicePatch* patch);
    // A copy of the list image.
    juce::MemoryBlock GetHwVfmList();

    // --- Clip files (TonewrightClips.cpp) ---
    // A clip is a run of slots cut from a patch: their unit records byte for byte, their
    // effect ids and the source patch's support (see ClipFile.h for the file).

    // Writes the clip as a clip file in place of any file there; returns the file.
    juce::File SaveClipboardFile(juce::File file, ClipboardData& clip);
    // Cuts units first .. end - 1 of the selected patch into a clip named `name` and writes
    // it. An empty file when no patch with a data block is selected. A patch without unit
    // records gives a clip without records.
    juce::File SaveClipboardFile(juce::File file, std::string name, uint8_t first, uint8_t end);
    // Reads a clip file, appending to the record's vectors and resolving the ids in the
    // connected model's effect list. False, with the record unchanged, when the file is
    // missing, empty or not a well-formed clip file.
    bool ReadClipboardFile(juce::File file, ClipboardData& out);
    // Whether the clip cannot be used on the connected pedal.
    bool HasIncompatibleEffects(ClipboardData& clip);
    // Whether the clip may be pasted into the selected patch.
    bool IsClipboardValid(ClipboardData& clip);
    // Whether a module of that id may go into that slot of the selected patch.
    bool CanInsertEffect(uint32_t id, uint8_t slot);
    // The clip's processor load in percent of the pedal's capacity; infinite for a clip
    // with modules while the pedal reported no capacity.
    float GetProcessingLoad(ClipboardData& clip);
    // Pastes the clip after unit `unit` of the selected patch (0xFF: before the first),
    // first deleting empty slots when the patch has no room, and sends the patch to the
    // pedal. Blocks for the deletions; the selection that sends the patch runs on a thread
    // of its own. False when nothing is selected, the clip is empty or does not fit the
    // patch's unit records, or there is no room.
    bool InsertClipboard(ClipboardData& clip, uint8_t unit);

    // --- Emulation and factory initialisation (TonewrightEmulation.cpp) ---
    // Only a pedal with the id kEmulatingDeviceId emulates other models.

    // The emulatable model of that id (0xFF: the one emulated now); null for any other
    // pedal or an unknown id. The record lives in the server connection's list.
    EmulatableModel* GetEmulation(uint32_t modelId);
    // The server's record of the connected model; null when there is none.
    TWModel* ConnectedModelInfo();
    // The connected model's name, "---" without a record.
    std::string GetModelName();
    // Switches the emulation to the model on a thread of its own and returns at once. With
    // `backUp` the pedal's patches and favourites are kept in the cache under the current
    // model's name first; they come back when that model is chosen again.
    void SetEmulation(uint32_t modelId, bool backUp);
    // Initialises the pedal to its factory state on a thread of its own and returns at
    // once. A call while one runs is ignored. The state leaves AllInitializing when a step
    // fails.
    void AllInitialize();
    // --- Patch pool and the undoable patch steps (TonewrightPatchPool.cpp) ---
    // These read and replace the patch list under dataMutex only, for a moment: the page's
    // undo steps call them on the message thread, which must never wait for the
    // long-held patchListMutex.
    //
    // A copy of the entry at `row`; false when the list has no such row (a disconnect
    // empties it).
    bool GetPatchCopy(size_t row, DevicePatch& copy);
    // Puts `patch` at `row`; false when there is no such row.
    bool StorePatchEntry(size_t row, const DevicePatch& patch);
    // Gives the entry at `row` a new name, and a new comment when `memo` is given, and
    // changes nothing else: one step under dataMutex, so that what the controller's threads
    // wrote to the entry meanwhile stays. `updated` (when given) gets the entry as it is
    // then. False when there is no such row.
    bool RenamePatchEntry(size_t row, const std::string& name, const std::string* memo, DevicePatch* updated);
    // Replaces the list by `patches` when it holds exactly as many entries; false, and
    // nothing changed, otherwise.
    bool ReplacePatchList(const std::vector<DevicePatch>& patches);
    // Puts the list's entries into the order of `entryIds` (every entry's id once), each
    // entry as it is now, so that what changed an entry meanwhile stays. False, and nothing
    // changed, when the ids are not those of the list; false too while the editor is open,
    // where no list write can follow: the user is told then. `listReads` (when given) gets,
    // in the same step, how many reads of the list have so far dropped an order not yet
    // written: the list write that follows hands it to WritePatchListNow.
    bool ReorderPatchList(const std::vector<uint64_t>& entryIds, uint32_t* listReads = nullptr);
    // The id of the entry at `row` (0 when there is no such row): an entry keeps its id
    // when it moves and when its content is replaced, so a queued write finds the entry
    // the user acted on wherever it is when the write's turn comes.
    uint64_t PatchEntryId(size_t row);
    // A copy of the entry with that id; false when it has gone.
    bool GetPatchEntry(uint64_t entryId, DevicePatch& copy);
    // Changes the entry with that id by `change`, under dataMutex, without writing it;
    // false when it has gone.
    bool ChangePatchEntry(uint64_t entryId, const std::function<void(DevicePatch&)>& change);

    // The patch writer: every patch write the pages make goes here and runs on one
    // follow-up thread, oldest first, after every write posted before it. A write runs only
    // while the pedal of `connection` (GetConnectionSerial when it was asked for) is still
    // there when its turn comes; `write` returns false when it could not be made (the
    // controller has put its entries back to what the pedal holds). Writes that are not
    // made, for either reason, are told to the delegates once the queue has run dry, in one
    // PatchWritesNotMade with the names in `patches`. Returns at once: the one-patch and
    // file forms of WritePatch take patchListMutex, which list writes and Disconnect hold
    // across their waits for the pedal, so the message thread hands them over here.
    void PostPatchWrite(uint32_t connection, std::vector<std::string> patches, std::function<bool()> write);
    // The same for a write of several patches that can be made in part: when it returns
    // false, `notMade` (which holds all of `patches` when it runs) keeps only the names of
    // those it did not make, so that the patches it did make are not named to the user.
    void PostPatchWriteInPart(uint32_t connection, std::vector<std::string> patches,
                              std::function<bool(std::vector<std::string>& notMade)> write);
    // Waits, off the message thread, until every posted patch write has run; false when
    // `timeoutMs` ran out first.
    bool WaitForPatchWrites(uint32_t timeoutMs);
    // Tells the delegates (PatchWritesNotMade) on the delivery thread.
    void TellPatchWritesNotMade(std::vector<std::string> patches, bool orderRefusedInEditor);

    // For a posted write, on the writer's thread: each holds patchListMutex and waits for the
    // pedal's answers, and returns false (the entry keeping or getting back what the pedal
    // holds) when the write could not be made.
    //
    // Writes the entry with that id into its slot after `change`, which is applied to the
    // live entry when the write's turn comes (see writeEntryHoldingList); `revert` (when
    // given) runs on the entry when the pedal refuses the write. `replaced` (when given)
    // receives the entry as it was just before a write that was made. False, and the entry
    // untouched, when it has gone.
    bool WritePatchEntry(uint64_t entryId, const std::function<void(DevicePatch&)>& change,
                         const std::function<void(DevicePatch&)>& revert = nullptr, DevicePatch* replaced = nullptr);
    // Writes patch files into the entries with those ids, between Disable Audio and Enable
    // Audio; `replaced` receives, per file, the entry as it was just before its write (no
    // block for a file not written). A file whose entry has gone is not written. False when
    // any was not written.
    bool WritePatchFilesNow(const std::vector<juce::File>& files, const std::vector<uint64_t>& entryIds,
                            std::vector<DevicePatch>* replaced);
    // Puts each patch's content back into the entry with its id, in the same way.
    bool WritePatchContentsNow(const std::vector<DevicePatch>& patches);
    // Writes every entry whose number changed or whose flag is set. Refused while the editor
    // is open: the list is then put back in the order the pedal holds. `refusedInEditor`
    // says which. `listReads` (when given) is what ReorderPatchList gave the step that asks
    // for this write: when a read of the list has since dropped an order not yet written,
    // that step's order is not on the list any more, and nothing is written (false).
    bool WritePatchListNow(bool* refusedInEditor, std::optional<uint32_t> listReads = std::nullopt);
    // Goes up by one at every connection, so that a step done for one pedal can tell that
    // the pedal it would write to now may be another.
    uint32_t GetConnectionSerial() const { return connectionSerial.load(); }

protected:
    // Stops everything that runs beside the caller and may call this object's virtual
    // functions: the shutdown, the command handlers, the follow-up threads and the port
    // poll. The destructor does it; a derived class that overrides one of them does it
    // first in its own destructor, before its part of the object goes. Later calls do
    // nothing more.
    void stopEngine();

    // Which pedal identities the handshake takes. Only the served pedal's; a test build may
    // admit others to reach the operations written for them.
    virtual bool acceptsDevice(uint32_t id) const;

    // Stores the state and, unless shutting down, tells every delegate.
    void setState(DeviceState newState) override;

private:
    // Guards the records the handlers write and the pages read; see the class comment.
    std::mutex dataMutex;
    // The newest change the host itself made of each value (module << 8 | parameter), by
    // mark, until the pedal has echoed it or the connection ends (dataMutex). The pedal
    // echoes every change; an echo of an older change that comes back after a newer one
    // was stored would otherwise put the older value back until the newer one's echo
    // arrives, or for good if that echo is lost.
    std::map<uint64_t, uint64_t> newestHostChange;
    uint64_t hostChangeMarks = 0;
    // Call with dataMutex held, in the same step that stores the new value.
    uint64_t markHostChangeLocked(uint8_t module, uint8_t parameter);
    // Whether `reply`, the change message that ended `command`'s run, is the echo of a
    // change that a newer host change of the same value has overtaken; forgets the mark of
    // the newest one. A message naming another value than the run's own is never an echo.
    // Call with dataMutex held, in the same step that would store the echoed value: a host
    // change stored between the answer and the store would be undone by the older echo.
    bool echoesAnOvertakenChangeLocked(const Command& command, const SysExMessage& reply);
    // Patch pool: counts the connections (see GetConnectionSerial).
    std::atomic<uint32_t> connectionSerial { 0 };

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

    // Parts of the effect handler (TonewrightFx.cpp).
    void readDisplayParams(const SysExMessage& reply);
    bool readParamInfo(Command& command, const SysExMessage& reply);
    void readGlobalData(const SysExMessage& reply);
    void readProductInfo(const SysExMessage& reply);
    void readEditPatchDump(const SysExMessage& reply);
    // The selected patch, or null; call with dataMutex held.
    DevicePatch* selectedPatchLocked();
    // The index of the unit record that holds the slot (a two-slot unit holds two).
    static uint8_t unitOfSlot(const DevicePatch& patch, uint8_t slot);
    // Whether a module name from the pedal is a plain file name, fit to name files here.
    static bool isPlainModuleName(const std::string& name);
    // Whether the display texts being requested are those of one unit: the replies of a
    // one-unit request are announced. Kept here rather than in the registered command,
    // whose plain flag a late reply would read while the next request sets it.
    std::atomic<bool> displayParamsForOneUnit { false };

    // The list writer (TonewrightFxList.cpp).
    // Counts the modules whose edit reached the pedal; `written` (when given) receives
    // their positions in `effects`.
    int32_t runListWrite(const std::vector<VfmEffect*>& effects, FxCmd cmd, std::vector<size_t>* written = nullptr);
    // Reads the pedal's list into the image and the effect list; gives the modules to
    // replace and the versions the pedal had.
    void readModuleList(std::vector<VfmEffect*>& upgrades, std::vector<std::string>& upgradedFrom);
    // Writes the image as the pedal's list file, once the free space shows that the new
    // file fits where the old one is; throws when it does not or the pedal ran out.
    void putListOnDevice(juce::MemoryBlock image, size_t oldSize);
    void runWithTimeout(uint64_t id, uint32_t timeoutMs);
    // Finds a file on the pedal and reads it: the finished read, whose scratch holds the
    // contents. A time-out of 0 is the command default.
    Command* readPedalFile(const std::string& name, uint32_t timeoutMs);
    // Finds a file on the pedal: the finished find, whose scratch holds its name and size.
    // Throws when the pedal has no such file.
    Command* findOnPedal(const std::string& name);
    // The pedal's free space, asked for afresh.
    uint64_t freeSpaceOnPedal();
    // Held by a list write for its whole run, synchronous or not, so two never overlap.
    std::mutex vfmListMutex;
    // Counts down pendingVfmListWrites and wakes WaitForListWrites.
    void listWriteEnded();
    std::mutex listWritesMutex;
    std::condition_variable listWritesDone;
    // True while an asynchronous list write runs.
    std::atomic<bool> bProcessing { false };
    // Queues one acknowledgement of a notice; never merged with another one.
    void acknowledgeNotice();

    // Handshake steps.
    void refuseDevice();
    // A pedal that emulates others gets the identity of the model it emulates again, from
    // the cache that the server's model download fills. Throws when that model or its
    // identity file is missing, or when a command fails.
    void setUpEmulation();
    // Leaves one remote mode on disconnect, within `timeoutMs` (0: the usual limit); a
    // failure is ignored.
    void leaveMode(uint64_t id, uint32_t timeoutMs = 0);
    // Lets queued commands finish for a bounded time before the ports close.
    void drainQueue();

    // Delegate notices: on the list's delivery thread, or in turn on the calling thread.
    void notifyAsync(std::function<void(TonewrightDeviceDelegate&)> notice);
    void notifyInTurn(std::function<void(TonewrightDeviceDelegate&)> notice);

    // Runs `work` on a thread of its own; the destructor waits for it. Nothing runs once
    // the destructor has begun: false then, and `work` is dropped.
    bool startFollowUp(std::function<void()> work);

    // The disconnect of a shutdown (see Shutdown): the lists are cleared, the remote modes
    // left with the short limit, the ports closed; no wait for the queue, which the
    // shutdown has failed already.
    void disconnectForQuit(bool leaveModes);
    // Empties what the controller holds of the pedal it was connected to.
    void forgetDevice();
    // The auto-save that a pause owes the pedal (TonewrightAutoSave.cpp), under dataMutex.
    // `present` is the identity of the pedal the handshake took, until its disconnect.
    struct PedalIdentityKey
    {
        uint32_t deviceId = 0;
        std::string firmware;
        bool operator==(const PedalIdentityKey& other) const
        {
            return deviceId == other.deviceId && firmware == other.firmware;
        }
    };
    struct OwedAutoSave
    {
        PedalIdentityKey pedal;
        double dueMs = 0.0;
        uint64_t pause = 0;
        // A write that turns it on again is under way; `restore` is its outcome once queued.
        bool restoring = false;
        std::shared_ptr<RunOutcome> restore;
    };
    std::optional<PedalIdentityKey> presentPedal;
    std::optional<OwedAutoSave> owedAutoSave;
    uint64_t autoSavePauses = 0;
    // Forgets a queued restore that has ended: the debt is paid when it went through.
    void settleOwedAutoSaveLocked();
    // Whether the pause is owed to the pedal present now.
    bool owesPresentPedalLocked() const;
    // Stores the flag and sends it (waiting when `wait`, with `timeoutMs` or the command's
    // own limit); the write's outcome, null when it could not be sent.
    std::shared_ptr<RunOutcome> sendAutoSave(bool on, bool wait, uint32_t timeoutMs = 0);
    // The handshake's part: records the pedal it took (`pedal`, from its identity reply)
    // and, if that pedal owes a pause that was due to end, turns its auto-save on again.
    void takeUpOwedAutoSave(const PedalIdentityKey& pedal);
    // The quit's part: the connected pedal of a pause gets auto-save back at once, within
    // the quit's short limit.
    void returnOwedAutoSaveForQuit();
    // Runs `write` on a follow-up thread, counted for FinishPatchWrites from this call until
    // it has ended (or was dropped), so that a shutdown right after the call still lets it
    // end.
    void startPatchMemoryWrite(std::function<void()> write);
    void beginPatchMemoryWrite();
    void endPatchMemoryWrite();
    // Queues a whole-list write in the engine and keeps its outcome for FinishPatchWrites.
    void enqueuePatchWrite(const CommandDescription& description);

    // Files and IR slots (TonewrightFiles.cpp)
    struct WriteOutcome
    {
        Command* command = nullptr;
        bool outOfSpace = false;
    };
    // The block form of writeFileToDevice, with the outcome read before the next write may
    // begin.
    WriteOutcome writeBlock(const std::string& name, bool unlinkFirst, bool releaseBlock, juce::MemoryBlock* block,
                            uint32_t timeoutMs);
    void readFileSystemQuery(Command& command, const SysExMessage& reply);
    void readFileRead(Command& command, const SysExMessage& reply);
    void readFileWrite(Command& command, const SysExMessage& reply);
    void readPedalWrite(Command& command, const SysExMessage& reply);
    // Frees the block of the write context when the write owns it, and forgets it.
    void releaseWriteBlock(CommandDescription& context);
    void receiveFile(const std::string& name);
    void unlinkOnPedal(const std::string& name);

    // Held for a whole write to the pedal, a whole import, and a whole file from the pedal:
    // each of those keeps its context in a registered command (or uses the pedal's one
    // "SOURCE.WAV"), so two of a kind must not overlap. Never taken by a handler.
    std::mutex fileWriteMutex;
    std::mutex importMutex;
    std::mutex pedalWriteMutex;
    // The block of the running write when the write owns it.
    std::unique_ptr<juce::MemoryBlock> ownedWriteBlock;
    // A result other than 0 and -4 that the running write met: it fails once the file is
    // closed.
    int32_t writeFailure = 0;
    // Patch handler and transfer parts (TonewrightPatchReplies.cpp,
    // TonewrightPatchTransfer.cpp).
    // The param word of a Patch Write run that writes every flagged entry. Each run carries
    // its own choice: a single write and a list write may be queued one behind the other.
    static constexpr uint32_t kWriteAllPatches = 0xFFFFFFFF;
    bool preparePatchRequest(Command& command);
    void handlePatchReply(Command& command, const SysExMessage& reply);
    // Stores the value a change message names. `run` is the run the message ended, if any:
    // the message is then not stored when it echoes a change the host has since overtaken.
    void applyParamChange(const SysExMessage& reply, const Command* run = nullptr);
    // `overtakenLocked` is asked under dataMutex, before anything is stored.
    int applyGlobalParam(uint8_t kind, uint8_t parameter, uint32_t value, const std::function<bool()>& overtakenLocked);
    void readPatchInfo(const SysExMessage& reply);
    // A patch decoded afresh from the block, with the fields the block does not hold taken
    // from the entry it replaces (when there is one). Throws when the block holds no valid
    // patch, so that a caller replaces its entry whole or not at all.
    static DevicePatch decodePatchBlock(juce::MemoryBlock& block, const DevicePatch* replaced);
    // Decodes the dump into the entry of its number; false when there is none.
    bool storePatchDump(const SysExMessage& reply, bool append, uint32_t* number);
    // Decodes an edit-buffer dump into the selected patch; false without one. `flag`
    // receives the dump's flag byte.
    bool storeEditBufferDump(const SysExMessage& reply, uint8_t* flag);
    void readSelection(Command& command, const SysExMessage& reply, uint32_t handleIndex);
    // False when the reply was a Respondence that reported a failure; the run is ended then.
    bool checkWriteRespondence(Command& command, const SysExMessage& reply);
    // The next entry to write in a run of Patch Write.
    void nextPatchToWrite(Command& command);
    // Fills the dump request of a write run from the entry at `index` (dataMutex held).
    void fillPatchWrite(Command& command, size_t index);
    // After a reply that accepted a write run's dump: that patch is written, its flag goes.
    void dumpTaken(Command& command);
    // Ends a write run that failed: only the closing request, and only when its opening
    // request was answered.
    static void endWriteRun(Command& command, bool openingAnswered);
    // Writes `patch` (its content into its entry, found by its id, else by its number), or
    // with null every flagged entry. patchListMutex held.
    bool writePatchHoldingList(DevicePatch* patch, bool fullWrite, bool async);
    // One entry's write, patchListMutex held. In one hold of dataMutex the entry with that
    // id (else, for an id of 0, the one holding `slot`) takes `change`, and the copy that is
    // sent is taken from it: a notice from the pedal lands before the change or after it,
    // never in between to be overwritten. When the pedal does not take the write, only the
    // change is taken back, and only where the entry still holds what was written (see
    // DevicePatch::UndoWrite). False, and nothing sent or changed, when the entry has gone
    // or the changed patch does not suit the pedal. `replaced` gets the entry as it was
    // before the change, `stored` the entry as it was written.
    bool writeEntryHoldingList(uint64_t entryId, std::optional<uint32_t> slot,
                               const std::function<void(DevicePatch&)>& change, bool fullWrite, bool async,
                               DevicePatch* replaced = nullptr, DevicePatch* stored = nullptr);
    // Reads the file and writes it into the entry with that id, wherever the entry is by
    // then. Throws (and reports) when the file cannot be read; false when the patch does
    // not suit the pedal or the entry has gone (nothing is sent).
    bool writePatchFileHoldingList(const juce::File& file, uint64_t entryId, bool fullWrite, bool async,
                                   DevicePatch* replaced = nullptr);
    void writeName(const DevicePatch& patch);
    // The list writes: `writeEach` between Disable Audio and Enable Audio with the list
    // locked, then the usage count and PatchListUpdated in turn on this thread. After a
    // failure the lock is released, the audio switched on once more, and nothing announced.
    // False after a failure.
    bool writeWithAudioOff(std::unique_lock<std::mutex>& listLock, const std::function<void()>& writeEach);
    // The dump layout for the entry's number: group, bank, patch, size, block, CRC.
    static std::vector<unsigned char> patchDumpData(const DevicePatchInfo& info, uint32_t number,
                                             const juce::MemoryBlock* block);

    // Patch editing (TonewrightEditing.cpp, TonewrightParamEdits.cpp).
    // Whether the pedal takes the second generation's commands.
    bool secondGeneration();
    // The slot at which unit `unit` of the selected patch starts; `unit` itself without a
    // selected patch (`selected` false then).
    uint8_t slotOfUnit(uint8_t unit, bool* selected);
    // Brings the slot into the selected patch's display window (values 8 to 12); false,
    // with both tops 0, without a selected patch.
    bool bringIntoView(uint8_t slot, uint8_t& oldTop, uint8_t& newTop);
    // How many slots the pedal's display window shows, at least one: a pedal that has not
    // told its width yet (or tells none) still shows the slot at its top, so no window
    // computation scrolls past every slot. Needs dataMutex.
    int displayWidthLocked() const;
    // A copy of the selected patch; false without one.
    bool copySelectedPatch(DevicePatch& copy);
    // Selections run in the order they were asked for: each takes a ticket and waits for
    // its turn.
    std::mutex selectionOrderMutex;
    std::condition_variable selectionTurn;
    uint64_t nextSelectionTicket = 0;
    uint64_t servingSelectionTicket = 0;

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

    // BeginShutdown's thread, joined by Shutdown or the destructor.
    std::mutex quitMutex;
    std::thread quitThread;
    bool quitBegun = false;
    std::function<void()> quitThreadEndHook;
    std::atomic<bool> shutDown { false };

    // The writes to the pedal's patch memory in progress, and the outcomes of the whole-list
    // writes queued in the engine that have not ended yet (FinishPatchWrites).
    std::mutex patchMemoryMutex;
    std::condition_variable patchMemoryIdle;
    int patchMemoryWrites = 0;
    std::vector<std::shared_ptr<RunOutcome>> queuedPatchWrites;

    // PostPatchWrite's queue, run oldest first by one follow-up at a time.
    struct PatchWriteItem
    {
        uint32_t connection = 0;
        std::vector<std::string> patches;
        std::function<bool(std::vector<std::string>& notMade)> write;
    };
    std::mutex patchWritesMutex;
    std::condition_variable patchWritesDone;
    std::deque<PatchWriteItem> patchWrites;
    bool patchWriterRunning = false;
    // The entry ids handed out so far (see PatchEntryId).
    uint64_t lastEntryId = 0;
    // The ids of the entries that a re-read of the list (or the factory initialisation)
    // took away, by the slot that held them: the entry read back from that slot takes its
    // id again, whatever asked for the list (and so gave ids to the entries read so far)
    // meanwhile. Kept for one connection; dataMutex held.
    std::map<uint32_t, uint64_t> carriedEntryIds;
    // How many times the list was dropped while it held an order or a flag not yet written
    // to the pedal (see WritePatchListNow); dataMutex held.
    uint32_t listReadsDroppingChanges = 0;
    // Empties the list before it is read again, keeping each entry's id for its slot;
    // dataMutex held.
    void dropListKeepingIdsLocked();
    // Gives every entry without an id one; dataMutex held.
    void assignEntryIdsLocked();
    // The row of the entry with that id; dataMutex held.
    std::optional<size_t> rowOfEntryLocked(uint64_t entryId);
    // Puts the entries back in the order the pedal holds them (by their numbers); dataMutex held.
    void restorePedalOrderLocked();
    // The names of the entries flagged for writing; dataMutex held.
    std::vector<std::string> flaggedNamesLocked();

    // The acknowledgement event, replaced by operation threads and signalled by the
    // input thread.
    std::mutex respondenceMutex;
    std::shared_ptr<SyncEvent> respondenceEvent;

    // Clip files, emulation and factory initialisation (TonewrightClips.cpp,
    // TonewrightEmulation.cpp).
    // While above 0, the edit buffers that answer chain edits update the selected patch
    // without announcing it: a paste deletes slots one by one and only its end result is
    // news. Other notices are not held back.
    std::atomic<int> quietChainEdits { 0 };
    // Set while a factory initialisation runs: two must not overlap.
    std::atomic<bool> allInitializeRunning { false };
    // Deletes one empty slot of the selected patch on the pedal and waits for its answer.
    void deleteSlotQuietly(uint8_t slot);
    void runEmulationSwitch(uint32_t modelId, bool backUp);
    void runAllInitialize();
};
