#include "Device/Common/VelkDevice.h"

#include "Utils/MessageThreadWait.h"
#include "Device/Common/EngineCallback.h"
#include "Device/Common/Timings.h"
#include "Utils/Utils.h"
#include "VirtualPedal/PortSelection.h"

#include <thread>

VelkDevice::VelkDevice(const std::vector<std::string>& portNames, std::shared_ptr<MidiPorts> ports)
    : midiManager(portNames, ports != nullptr ? std::move(ports) : SelectMidiPorts())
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
    messageManager->callFunctionOnMessageThread(
        [](void* device) -> void* {
            static_cast<VelkDevice*>(device)->timerCallback();
            return nullptr;
        },
        this);
}

void VelkDevice::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(pollMutex);
        shuttingDown.exchange(true);
        stopTimer();
    }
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
}

void VelkDevice::Reconnect()
{
    ClearErrors();
    userDisconnected = false;
}

void VelkDevice::Connect(std::function<void(bool)> /*done*/)
{
    userDisconnected = false;
    if (IsConnected())
    {
        Utils::LogMsg("Error connecting: already connected!");
        return;
    }
    ClearErrors();
    midiManager.Open();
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
    if (DeferFromEngineCallback([this] { VelkDevice::Disconnect(); }))
        return;
    userDisconnected = true;
    midiManager.Close();
    setState(Disconnected);
    commandManager.Disconnect();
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
    {
        std::lock_guard<std::mutex> lock(pollThreads->mutex);
        ++pollThreads->running;
    }
    std::thread([this, present, threads = pollThreads] {
        runPollThread(present);
        std::lock_guard<std::mutex> lock(threads->mutex);
        --threads->running;
        threads->changed.notify_all();
    }).detach();
}

void VelkDevice::runPollThread(bool present)
{
    if (present)
    {
        Utils::LogMsg("[CONNECTION] FOUND DEVICE");
        auto completed = std::make_shared<std::atomic<bool>>(false);
        try
        {
            Connect([this, completed](bool ok) {
                completed->store(true);
                if (shuttingDown)
                    return;
                setState(ok ? Connected : Error);
                restartPoll();
            });
        }
        catch (...)
        {
            recordFailure(std::current_exception());
            if (!shuttingDown)
                setState(Error);
        }
        // A connect that failed by throwing, or ended without calling its completion, must
        // not leave the poll stopped for good.
        if (!completed->load())
            restartPoll();
        return;
    }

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

void VelkDevice::WaitForPollThreads()
{
    std::unique_lock<std::mutex> lock(pollThreads->mutex);
    // A poll thread may be waiting for the message thread (opening the ports).
    MessageThreadWait::WaitUntil(lock, pollThreads->changed, [this] { return pollThreads->running == 0; });
}
