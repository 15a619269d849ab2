#include "Device/TonewrightDevice.h"

#include "Device/Common/EngineCallback.h"
#include "Device/Common/Respondence.h"
#include "Device/Common/Timings.h"
#include "Device/TonewrightCommandIds.h"
#include "Utils/Utils.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

TW* TW::Device()
{
    static TW device;
    return &device;
}

TW::TW(std::shared_ptr<MidiPorts> ports) : VelkDevice(kMIDIPortNames, std::move(ports))
{
    bypassEffect.displayName = "Bypass";
    bypassEffect.id = 0;
    invalidEffect.displayName = "Invalid";
    invalidEffect.id = 0xFFFFFFFF;
    createCommands();
    DeviceFacts::Install(this);
}

TW::~TW()
{
    DeviceFacts::Uninstall(this);
    stopEngine();
    SetRespondenceEvent(nullptr);
}

void TW::stopEngine()
{
    Shutdown();
    // The engine lives on in the device base until after these members have gone.
    handlerGate.Close();
    {
        std::unique_lock<std::mutex> lock(followUpMutex);
        followUpsClosed = true;
        followUpsDone.wait(lock, [this] { return followUps == 0; });
    }
    WaitForPollThreads();
}

void TW::Initialize()
{
    if (initialized.exchange(true))
        return;
    VelkDevice::Initialize();
}

void TW::Connect(std::function<void(bool)> done)
{
    const DeviceState before = GetState();
    Utils::LogMsg("------------ CONNECTING -------------");
    if (!PauseBeforeConnect())
        return;
    try
    {
        VelkDevice::Connect([](bool) {});

        auto identity = CommandDescription::For(TWCommand::Identity);
        ExecuteCommand(identity);
        const DeviceVersion identified = GetDeviceVersion();
        const uint32_t id = identified.id;
        if (!acceptsDevice(id))
        {
            refuseDevice();
            return;
        }
        if (!setStateForAttempt(Loading))
            return;

        executeWithRespondence(CommandDescription::For(TWCommand::EnterAsyncMode));
        // Never taken by the pedal this application serves: the identity check lets only
        // that one through.
        if (id == kEmulatingDeviceId)
            setUpEmulation();
        executeWithRespondence(CommandDescription::For(TWCommand::EnterSyncMode));
        getSonglistNames(0, 100);
        const bool olderIr = id == kOlderIrDeviceIdA || id == kOlderIrDeviceIdB;
        ExecuteCommand(CommandDescription::For(olderIr ? TWCommand::IrInfoRequest : TWCommand::AdvancedIrInfoRequest));

        // Before the pedal counts as connected, so that the pages never see a pause's
        // auto-save off as the user's setting.
        takeUpOwedAutoSave({ identified.id, identified.firmwareVersion });
        Utils::LogMsg("------------ CONNECTED -------------");
        done(true);
    }
    catch (...)
    {
        // The texts are in the error lists already (the engine's, or ours).
        setStateForAttempt(before);
        done(false);
    }
}

void TW::refuseDevice()
{
    Utils::LogMsg("[CONNECTION] Not Support Device Found - Disconnect");
    // A user's disconnect has closed the ports already and must stay in force.
    if (ConnectAttemptCancelled())
        return;
    // Not Disconnected, so that the disconnect below closes the ports whatever the state
    // before was; not announced.
    state.exchange(Unloading);
    Disconnect(false);
    // The poll goes on finding the ports and tries again each cycle.
    userDisconnected = false;
    restartPoll();
}

void TW::Disconnect()
{
    Disconnect(true);
}

void TW::Disconnect(bool leaveModes)
{
    CancelConnectAttempt();
    // A handler that asks for a disconnect must return first: the disconnect waits for the
    // pedal's answers, which the handler's thread delivers.
    if (DeferFromEngineCallback([this, leaveModes] { Disconnect(leaveModes); }))
        return;
    if (GetState() == Disconnected)
        return;
    if (shuttingDown)
    {
        disconnectForQuit(leaveModes);
        return;
    }

    std::lock_guard<std::mutex> listLock(patchListMutex);
    forgetDevice();

    if (GetState() == Connected && leaveModes)
    {
        if (!editorActive)
            leaveMode(TWCommand::ExitAsyncMode);
        leaveMode(TWCommand::ExitSyncMode);
    }

    if (GetState() != Disconnected)
    {
        drainQueue();
        VelkDevice::Disconnect();
    }
}

void TW::forgetDevice()
{
    std::lock_guard<std::mutex> lock(dataMutex);
    presentPedal.reset();
    fxInfo.effects = VfmEffects();
    patchInfo.patches.clear();
    // The next pedal's entries are new ones.
    carriedEntryIds.clear();
    deviceVersion.id = 0;
    deviceVersion.firmwareVersion.clear();
    deviceVersion.presetVersion.clear();
    deviceVersion.panelVersion.clear();
}

void TW::disconnectForQuit(bool leaveModes)
{
    // The shutdown admits only its own requests, so a holder of the list lock (a read, a
    // write begun after the patch writes had ended) fails its next request and lets go.
    std::lock_guard<std::mutex> listLock(patchListMutex);
    // Still in the remote modes, with the pedal's identity known.
    if (GetState() == Connected && leaveModes)
        returnOwedAutoSaveForQuit();
    forgetDevice();
    if (GetState() == Connected && leaveModes)
    {
        const uint32_t limit = Timings::Get().quitLeaveModesTimeoutMs;
        if (!editorActive)
            leaveMode(TWCommand::ExitAsyncMode, limit);
        leaveMode(TWCommand::ExitSyncMode, limit);
    }
    if (GetState() != Disconnected)
        VelkDevice::Disconnect();
}

void TW::Shutdown()
{
    std::thread background;
    {
        std::lock_guard<std::mutex> lock(quitMutex);
        if (quitThread.joinable() && quitThread.get_id() != std::this_thread::get_id())
            background = std::move(quitThread);
    }
    if (background.joinable())
    {
        // That thread runs the whole shutdown; nothing is left to do once it has ended.
        background.join();
        return;
    }
    // The base defers the rest of its shutdown out of an engine callback; waiting for the
    // writes there would hold up the very replies they wait for.
    if (EngineCallback::IsInside())
    {
        VelkDevice::Shutdown();
        return;
    }
    FinishPatchWrites();
    commandManager.AdmitOnly(std::this_thread::get_id());
    VelkDevice::Shutdown();
    shutDown = true;
}

void TW::BeginShutdown(std::function<void()> finished)
{
    std::lock_guard<std::mutex> lock(quitMutex);
    if (quitBegun)
        return;
    quitBegun = true;
    quitThread = std::thread([this, finished = std::move(finished)] {
        try
        {
            Shutdown();
        }
        catch (...)
        {
            recordFailure(std::current_exception());
        }
        shutDown = true;
        if (finished)
            finished();
        std::function<void()> endHook;
        {
            std::lock_guard<std::mutex> hookLock(quitMutex);
            endHook = quitThreadEndHook;
        }
        if (endHook)
            endHook();
    });
}

void TW::SetQuitThreadEndHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(quitMutex);
    quitThreadEndHook = std::move(hook);
}

void TW::FinishPatchWrites()
{
    std::unique_lock<std::mutex> lock(patchMemoryMutex);
    for (;;)
    {
        auto& queued = queuedPatchWrites;
        queued.erase(std::remove_if(queued.begin(), queued.end(),
                                    [](const std::shared_ptr<RunOutcome>& outcome) { return outcome->IsSet(); }),
                     queued.end());
        if (patchMemoryWrites == 0 && queued.empty())
            return;
        // The engine sets a queued write's outcome without telling this lock: looked at
        // again shortly.
        patchMemoryIdle.wait_for(lock, std::chrono::milliseconds(20));
    }
}

void TW::startPatchMemoryWrite(std::function<void()> write)
{
    beginPatchMemoryWrite();
    bool started = false;
    try
    {
        started = startFollowUp([this, write = std::move(write)] {
            struct End
            {
                TW& device;
                ~End() { device.endPatchMemoryWrite(); }
            } end { *this };
            write();
        });
    }
    catch (...)
    {
        endPatchMemoryWrite();
        throw;
    }
    if (!started)
        endPatchMemoryWrite();
}

void TW::beginPatchMemoryWrite()
{
    std::lock_guard<std::mutex> lock(patchMemoryMutex);
    ++patchMemoryWrites;
}

void TW::endPatchMemoryWrite()
{
    std::lock_guard<std::mutex> lock(patchMemoryMutex);
    --patchMemoryWrites;
    patchMemoryIdle.notify_all();
}

void TW::enqueuePatchWrite(const CommandDescription& description)
{
    if (GetState() == Offline)
        return;
    // Kept before it is queued, so that a shutdown never misses it; a description that
    // was not queued gets its outcome here, and is let go.
    {
        std::lock_guard<std::mutex> lock(patchMemoryMutex);
        queuedPatchWrites.push_back(description.outcome);
    }
    CommandDescription queued = description;
    if (!commandManager.Enqueue(queued))
        queued.Completed(CommandState::Error);
}

void TW::leaveMode(uint64_t id, uint32_t timeoutMs)
{
    auto description = CommandDescription::For(id);
    description.timeout = timeoutMs != 0 ? timeoutMs : Timings::Get().leaveModesTimeoutMs;
    try
    {
        executeWithRespondence(description);
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("[CONNECTION] leaving a remote mode failed: %s", error.what());
    }
}

void TW::drainQueue()
{
    // A silent pedal or a long command must not hold the disconnect (and with it a
    // reconnect, or quitting) for ever: after the limit the base fails what still runs.
    const auto timings = Timings::Get();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timings.disconnectDrainLimitMs);
    while (!commandManager.queue.IsEmpty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(timings.disconnectSettleMs));
}

void TW::setState(DeviceState newState)
{
    if (newState == Connected)
    {
        ++connectionSerial;
        // The host-change marks belong to the connection that sent their changes: a mark
        // whose echo never came must not outlive it and decide which of the pedal's reports
        // count in the next one (a reconnect, or the pedal's restart).
        std::lock_guard<std::mutex> lock(dataMutex);
        newestHostChange.clear();
    }
    VelkDevice::setState(newState);
    Utils::LogMsg("State changed to <%s>!", DeviceStateName(newState));
    if (!shuttingDown)
        notifyAsync([newState](TonewrightDeviceDelegate& delegate) { delegate.StateChangedTo(newState); });
}

Command* TW::executeWithRespondence(CommandDescription description)
{
    Command* command = ExecuteCommand(description);
    // This run's own replies: the registered command may already be running for someone else.
    const RunResult run = description.Result();
    const SysExMessage* reply = run.LastReply();
    if (reply == nullptr)
    {
        const std::string text = "ERROR executing command, no reply received : " + command->GetName() + " - "
                                 + Command::StateString(run.state);
        reportError(text);
        throw std::runtime_error(text);
    }
    BasicRespondence result(*reply);
    if (result.GetResultCode() == 0)
        return command;
    const std::string text = "ERROR in command response : " + command->GetName() + " - " + result.GetErrorString();
    reportError(text);
    throw PedalRefusal(text, result.GetResultCode());
}

void TW::DisableHwUI(bool disable)
{
    if (!IsEmbedded())
        return;
    try
    {
        executeWithRespondence(CommandDescription::For(disable ? TWCommand::DisableUI : TWCommand::EnableUI));
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("DisableHwUI(%d) failed: %s", disable ? 1 : 0, error.what());
    }
}

bool TW::ChangeAppScreen(AppScreen screen, bool wait)
{
    if (!IsConnected())
        return true;
    switch (screen)
    {
        case kAppScreenEffectLibrary:
        case kAppScreenPatchLibrary:
        case kAppScreenIRLibrary:
            if (IsEmbedded())
                executeWithRespondence(CommandDescription::For(TWCommand::EnterAsyncMode));
            return true;
        case kAppScreenNone:
            return true;
    }

    auto description = CommandDescription::For(TWCommand::AppScreenChange);
    description.params[0] = static_cast<unsigned char>(screen);
    if (!wait)
    {
        EnqueueCommand(description);
        return true;
    }
    try
    {
        executeWithRespondence(description);
    }
    catch (const std::exception&)
    {
        return false;
    }
    return true;
}

void TW::sync(const std::string& errorText, int timeoutMs)
{
    std::shared_ptr<SyncEvent> event;
    {
        std::lock_guard<std::mutex> lock(respondenceMutex);
        event = respondenceEvent;
    }
    if (event != nullptr && !event->WaitFor(timeoutMs))
        return;
    reportError(errorText);
    throw std::runtime_error(errorText);
}

void TW::SetRespondenceEvent(std::shared_ptr<SyncEvent> event)
{
    std::shared_ptr<SyncEvent> previous;
    std::lock_guard<std::mutex> lock(respondenceMutex);
    previous.swap(respondenceEvent);
    respondenceEvent = std::move(event);
}

void TW::signalRespondence()
{
    std::shared_ptr<SyncEvent> event;
    {
        std::lock_guard<std::mutex> lock(respondenceMutex);
        event = respondenceEvent;
    }
    if (event != nullptr)
        event->Signal();
}

void TW::getSonglistNames(unsigned short first, unsigned short count)
{
    auto description = CommandDescription::For(TWCommand::SonglistNameRequest);
    Utils::Add14_L7(description.data, first);
    Utils::Add14_L7(description.data, count);
    ExecuteCommand(description);
}

void TW::unmount()
{
    startFollowUp([this] {
        try
        {
            ExecuteCommand(CommandDescription::For(TWCommand::HwPowerdownDone));
        }
        catch (const std::exception& error)
        {
            Utils::LogMsg("HW Powerdown Done failed: %s", error.what());
        }
    });
}

void TW::acknowledgeNotice()
{
    // Each notice is owed its own answer: two notices in a row must not merge into one.
    auto description = CommandDescription::For(TWCommand::RespondenceSend);
    description.noMerge = true;
    EnqueueCommand(description);
}

DeviceVersion TW::GetDeviceVersion()
{
    std::lock_guard<std::mutex> lock(dataMutex);
    return deviceVersion;
}

GlobalData TW::GetGlobalData()
{
    std::lock_guard<std::mutex> lock(dataMutex);
    return globalData;
}

int32_t TW::GetPreselectedPatch()
{
    std::lock_guard<std::mutex> lock(dataMutex);
    return patchInfo.preselected;
}

bool TW::IsEmbedded()
{
    std::lock_guard<std::mutex> lock(dataMutex);
    return (globalData.supportPatch.flags & 0x2) != 0;
}

void TW::notifyAsync(std::function<void(TonewrightDeviceDelegate&)> notice)
{
    AsyncForEachListener([notice](TonewrightDeviceDelegate*& delegate) { notice(*delegate); });
}

void TW::notifyInTurn(std::function<void(TonewrightDeviceDelegate&)> notice)
{
    ForEachListener([&notice](TonewrightDeviceDelegate*& delegate) { notice(*delegate); });
}

bool TW::WaitForFollowUps(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(followUpMutex);
    return followUpsDone.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return followUps == 0; });
}

bool TW::startFollowUp(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(followUpMutex);
        if (followUpsClosed)
            return false;
        ++followUps;
    }
    auto finished = [this] {
        std::lock_guard<std::mutex> lock(followUpMutex);
        --followUps;
        followUpsDone.notify_all();
    };
    try
    {
        std::thread([work = std::move(work), finished] {
            work();
            finished();
        }).detach();
    }
    catch (const std::system_error& error)
    {
        finished();
        throw std::runtime_error(std::string("no thread for the follow-up: ") + error.what());
    }
    return true;
}

Command::Handler TW::bindHandler(bool (TW::*handler)(Command&, bool))
{
    return [this, handler](Command& command, bool received) {
        if (!handlerGate.Enter())
            return false;
        struct Leave
        {
            HandlerGate& gate;
            ~Leave() { gate.Leave(); }
        } leave { handlerGate };
        return (this->*handler)(command, received);
    };
}

bool TW::HandlerGate::Enter()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (closed)
        return false;
    ++active;
    return true;
}

void TW::HandlerGate::Leave()
{
    std::lock_guard<std::mutex> lock(mutex);
    --active;
    idle.notify_all();
}

void TW::HandlerGate::Close()
{
    std::unique_lock<std::mutex> lock(mutex);
    closed = true;
    idle.wait(lock, [this] { return active == 0; });
}

// DeviceFacts. Answers come from what the controller holds; none waits for the pedal.

uint32_t TW::VfmSupportFlags()
{
    std::lock_guard<std::mutex> lock(dataMutex);
    return globalData.supportVfm.flags;
}

uint8_t TW::MaxUnitCount()
{
    if (!IsConnected())
        return 0;
    return IsEmbedded() ? 11 : 9;
}

uint32_t TW::DeviceId()
{
    std::lock_guard<std::mutex> lock(dataMutex);
    return deviceVersion.id;
}

VfmEffect* TW::FindDeviceEffect(uint32_t id)
{
    // The view takes the module list's own lock.
    return fxInfo.effects.GetVfm(id, 0, true);
}

VfmEffect* TW::BypassEffect()
{
    return &bypassEffect;
}

uint8_t TW::GetRealEffectIndex(uint8_t slot)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    const int32_t selected = patchInfo.selected;
    if (selected < 0 || static_cast<size_t>(selected) >= patchInfo.patches.size())
        return slot;
    return unitOfSlot(patchInfo.patches[static_cast<size_t>(selected)], slot);
}

uint8_t TW::unitOfSlot(const DevicePatch& patch, uint8_t slot)
{
    if (slot == 0)
        return slot;
    // Walks the units, each one or two slots wide, until it reaches the slot.
    const auto& units = patch.units;
    uint8_t count = 0;
    for (size_t i = 0; i < units.size() && i < slot; ++i)
    {
        if (count == slot)
            return static_cast<uint8_t>(i);
        count = static_cast<uint8_t>(count + units[i].type);
        if (count == slot)
            return static_cast<uint8_t>(i);
        count = static_cast<uint8_t>(count + 1);
    }
    return slot;
}

std::vector<VfmEffect*> TW::ConnectedModelEffects()
{
    // Only a pedal that emulates other models has a model record.
    return {};
}

bool TW::HasFirstPedalResource()
{
    std::lock_guard<std::mutex> lock(dataMutex);
    return globalData.hasFirstPedalResource;
}

bool TW::HasSecondPedalResource()
{
    std::lock_guard<std::mutex> lock(dataMutex);
    return globalData.hasSecondPedalResource;
}
