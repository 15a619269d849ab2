#include "Device/Common/VelkDevice.h"

#include "Device/Common/EngineCallback.h"
#include "Device/Common/Timings.h"
#include "Utils/Utils.h"

#include <stdexcept>
#include <thread>

namespace
{
// The poll thread the calling thread is, if any: the device it runs for, and the connect
// attempt it runs (0 for a disconnect).
struct PollThreadOf
{
    const VelkDevice* device = nullptr;
    uint64_t attempt = 0;
};
thread_local PollThreadOf pollThread;
} // namespace

VelkDevice::VelkDevice(const std::vector<std::string>& portNames, std::shared_ptr<MidiPorts> ports)
    : midiManager(portNames, ports != nullptr ? std::move(ports) : DefaultMidiPorts())
{
    commandManager.AddListener(this);
}

VelkDevice::~VelkDevice()
{
    VelkDevice::Shutdown();
    WaitForPollThreads();
}

void VelkDevice::Initialize()
{
    midiManager.AddListener(&commandManager);

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        timerCallback();
        return;
    }
    // Waiting here for the message thread could close a circle with a message thread that
    // waits for the calling thread; the timer runs the first cycle there instead.
    std::lock_guard<std::mutex> lock(pollMutex);
    if (!shuttingDown)
        startTimer(1);
}

void VelkDevice::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(pollMutex);
        shuttingDown.exchange(true);
        stopTimer();
    }
    // Before Disconnect, in case an override returns early without cancelling; at once,
    // even inside an engine callback, so that a pause or a handshake ends now.
    CancelConnectAttempt();
    if (EngineCallback::IsInside())
    {
        postDeferred([this] { VelkDevice::Shutdown(); });
        return;
    }
    // No deferred disconnect runs after this one.
    deferred.Close();
    Disconnect();
    midiManager.RemoveListener(&commandManager);
    commandManager.RemoveListener(this);
    WaitForPollThreads();
}

void VelkDevice::Reconnect()
{
    ClearErrors();
    userDisconnected = false;
}

void VelkDevice::Connect(std::function<void(bool)> /*done*/)
{
    uint64_t attempt = 0;
    {
        // A cancel comes before this (nothing opens) or after it, and then its own flag wins.
        std::lock_guard<std::mutex> lock(attemptMutex);
        attempt = attemptOfThisThread();
        if (!isCurrentAttempt(attempt))
            return;
        userDisconnected = false;
        if (IsConnected())
        {
            Utils::LogMsg("Error connecting: already connected!");
            return;
        }
    }
    ClearErrors();
    midiManager.Open();

    bool cancelled = false;
    {
        std::lock_guard<std::mutex> lock(attemptMutex);
        cancelled = !isCurrentAttempt(attempt);
    }
    // A disconnect while the ports opened may have closed them before they were open.
    if (cancelled)
        midiManager.Close();
}

bool VelkDevice::DeferFromEngineCallback(std::function<void()> call)
{
    if (!EngineCallback::IsInside())
        return false;
    if (!shuttingDown)
        postDeferred(std::move(call));
    return true;
}

void VelkDevice::postDeferred(std::function<void()> call)
{
    deferred.Post([this, call = std::move(call)] {
        try
        {
            call();
        }
        catch (...)
        {
            recordFailure(std::current_exception());
        }
    });
}

void VelkDevice::Disconnect()
{
    CancelConnectAttempt();
    if (DeferFromEngineCallback([this] { VelkDevice::Disconnect(); }))
        return;
    userDisconnected = true;
    midiManager.Close();
    setState(Disconnected);
    commandManager.Disconnect();
}

void VelkDevice::DisconnectLater()
{
    // Cancelled now, so that no connect attempt begins before the deferred disconnect runs.
    CancelConnectAttempt();
    if (!shuttingDown)
        postDeferred([this] { Disconnect(); });
}

DeviceState VelkDevice::GetState()
{
    return state.load();
}

bool VelkDevice::IsConnected()
{
    return GetState() == Connected;
}

void VelkDevice::setState(DeviceState newState)
{
    state.exchange(newState);
}

void VelkDevice::SendMessage(juce::MidiMessage& message)
{
    midiManager.SendMessage(message);
}

void VelkDevice::EnqueueCommand(CommandDescription description)
{
    if (GetState() == Offline)
        return;
    commandManager.Enqueue(description);
}

Command* VelkDevice::ExecuteCommand(CommandDescription description)
{
    // Closed ports would only let the command wait out its time-out.
    if (ConnectAttemptCancelled())
        throw std::runtime_error("ERROR executing command: the connect attempt was cancelled");
    return commandManager.Execute(description);
}

void VelkDevice::SetMIDIPorts(const std::vector<std::string>& portNames)
{
    midiManager.SetPortNames(portNames);
}

void VelkDevice::DumpErrorState()
{
    LogErrorList("Velk Device");
    midiManager.LogErrorList("Midi Manager");
    commandManager.LogErrorList("Command Manager");
}

void VelkDevice::restartPoll()
{
    std::lock_guard<std::mutex> lock(pollMutex);
    if (!shuttingDown)
        startTimer(static_cast<int>(Timings::Get().pollPeriodMs));
}

void VelkDevice::timerCallback()
{
    stopTimer();

    const bool present = midiManager.IsConnected();
    const bool wasPresent = portsPresent.exchange(present);

    if (userDisconnected)
    {
        // After a user's disconnect the pedal stays disconnected until its ports vanish.
        if (!present && wasPresent)
        {
            Utils::LogMsg("[CONNECTION] LOST DEVICE");
            setState(Offline);
            userDisconnected = false;
        }
        restartPoll();
        return;
    }

    const auto current = GetState();
    const bool busy = current == Loading || current == AllInitializing || current == Unloading || current == UpgradingFx;
    if (present != IsConnected() && !busy)
    {
        // The poll thread restarts the timer when it has finished.
        startPollThread(present);
        return;
    }
    restartPoll();
}

void VelkDevice::startPollThread(bool present)
{
    uint64_t attempt = 0;
    if (present)
    {
        // Begun under the lock that a user's disconnect takes to set its flag: either the
        // disconnect comes first and no attempt begins, or it comes later and cancels it.
        std::lock_guard<std::mutex> lock(attemptMutex);
        if (!userDisconnected && !shuttingDown)
            attempt = ++attemptGeneration;
    }
    if (present && attempt == 0)
    {
        restartPoll();
        return;
    }

    {
        std::lock_guard<std::mutex> lock(pollThreads->mutex);
        ++pollThreads->running;
    }
    std::thread([this, present, attempt, threads = pollThreads] {
        pollThread = { this, attempt };
        if (present)
            runConnectAttempt(attempt);
        else
            runDisconnect();
        pollThread = {};
        std::lock_guard<std::mutex> lock(threads->mutex);
        --threads->running;
        threads->changed.notify_all();
    }).detach();
}

void VelkDevice::runDisconnect()
{
    state.exchange(Unloading);
    try
    {
        Disconnect();
    }
    catch (...)
    {
        recordFailure(std::current_exception());
        if (!shuttingDown)
            setState(Error);
    }
    // This disconnect was not the user's.
    userDisconnected = false;
    restartPoll();
}

void VelkDevice::runConnectAttempt(uint64_t attempt)
{
    Utils::LogMsg("[CONNECTION] FOUND DEVICE");
    auto restarted = std::make_shared<std::atomic<bool>>(false);
    try
    {
        Connect([this, attempt, restarted](bool ok) {
            if (!setStateIfCurrent(attempt, ok ? Connected : Error))
                return;
            restarted->store(true);
            restartPoll();
        });
    }
    catch (...)
    {
        recordFailure(std::current_exception());
        setStateIfCurrent(attempt, Error);
    }

    {
        // The attempt is over: a completion called after this changes nothing.
        std::lock_guard<std::mutex> lock(attemptMutex);
        if (attempt == attemptGeneration)
            ++attemptGeneration;
    }
    // A connect that failed by throwing, ended without calling its completion or was
    // cancelled must not leave the poll stopped for good.
    if (!restarted->load())
        restartPoll();
}

void VelkDevice::WaitForPollThreads()
{
    const int self = pollThread.device == this ? 1 : 0;
    std::unique_lock<std::mutex> lock(pollThreads->mutex);
    pollThreads->changed.wait(lock, [this, self] { return pollThreads->running <= self; });
}

uint64_t VelkDevice::attemptOfThisThread() const
{
    return pollThread.device == this && pollThread.attempt != 0 ? pollThread.attempt : attemptGeneration;
}

bool VelkDevice::setStateIfCurrent(uint64_t attempt, DeviceState newState)
{
    std::lock_guard<std::mutex> lock(attemptMutex);
    if (!isCurrentAttempt(attempt != 0 ? attempt : attemptOfThisThread()))
        return false;
    setState(newState);
    return true;
}

bool VelkDevice::PauseBeforeConnect()
{
    const auto pause = std::chrono::milliseconds(Timings::Get().connectPauseMs);
    std::unique_lock<std::mutex> lock(attemptMutex);
    const auto attempt = attemptOfThisThread();
    attemptChanged.wait_for(lock, pause, [this, attempt] { return !isCurrentAttempt(attempt); });
    return isCurrentAttempt(attempt);
}

bool VelkDevice::ConnectAttemptCancelled()
{
    if (pollThread.device != this || pollThread.attempt == 0)
        return false;
    std::lock_guard<std::mutex> lock(attemptMutex);
    return !isCurrentAttempt(pollThread.attempt);
}

bool VelkDevice::setStateForAttempt(DeviceState newState)
{
    return setStateIfCurrent(0, newState);
}

void VelkDevice::CancelConnectAttempt()
{
    std::lock_guard<std::mutex> lock(attemptMutex);
    userDisconnected = true;
    ++attemptGeneration;
    attemptChanged.notify_all();
}
