#pragma once

// The application shell on the virtual pedal: a controller of its own on the pedal's ports,
// a server connection of its own that is offline (a closed local port), every wait of the
// protocol shortened, and the content or bar under test built by the test.

#include "App/MainContentComponent.h"
#include "App/MainWindow.h"
#include "Device/Common/Timings.h"
#include "Server/ServerConnection.h"
#include "VirtualPedal/VirtualPedal.h"

#include "CommandEngineSupport.h"
#include "ControllerSupport.h"
#include "GuiFixture.h"
#include "Waiting.h"

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

// A controller whose state a test may set, as the controller's own steps set it: every
// change is announced to the delegates.
class StateDriver : public TW
{
public:
    explicit StateDriver(std::shared_ptr<MidiPorts> ports) : TW(std::move(ports)) {}
    // As ControllerProbe: the engine stops before this object's part goes.
    ~StateDriver() override { stopEngine(); }
    void Announce(DeviceState s) { setState(s); }
};

class AppTest : public GuiTest
{
protected:
    // The controller's waits and the server connection's, shortened.
    static Timings fast()
    {
        auto timings = FastControllerTimings();
        timings.serverMonitorPeriodMs = 50;
        timings.networkCheckTimeoutMs = 2000;
        timings.serverTeardownLimitMs = 5000;
        return timings;
    }

    AppTest()
    {
        OpenSettings();
        // JUCE's timer thread starts with the first timer and lives as long as the message
        // loop; start it now so that thread counts taken later do not see it appear.
        warmUp.startTimer(1000);
        DispatchPending();
    }

    ~AppTest() override
    {
        // Windows first, as quitting closes them: their contents may still be delegates of
        // the controller.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        DispatchPending();
        content.reset();
        server.reset();
        device.reset();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        DispatchPending();
        MainWindow::releaseApplicationCommandManager();
    }

    // The controller, then the server connection; the server connection hands the port
    // names over and initialises the controller as the application's does.
    // Without `poll` the controller is never initialised: only the states a test announces
    // reach the window.
    // `serverRoot` is the address of the server; by default a closed local port (offline).
    StateDriver& BuildDevice(bool poll = true, const std::string& serverRoot = "http://127.0.0.1:1")
    {
        device = std::make_unique<StateDriver>(pedal.Ports());
        ServerConnection::DeviceLink link;
        link.setMidiPorts = [d = device.get()](const std::vector<std::string>& names) { d->SetMIDIPorts(names); };
        link.initialize = [d = device.get(), poll] {
            if (poll)
                d->Initialize();
        };
        server = std::make_unique<ServerConnection>(serverRoot, link);
        return *device;
    }

    MainContentComponent& BuildContent()
    {
        if (device == nullptr)
            BuildDevice();
        content = std::make_unique<MainContentComponent>(*device, *server);
        return *content;
    }

    // Returns once the reactions to every notice raised so far have run on the message
    // thread: the controller's list delivers in order, and the reactions are posted in order.
    bool Settle()
    {
        const auto delivered = MarkDelivery();
        return WaitFor([delivered] { return delivered->load(); }) && DispatchPending();
    }

    // Returns once the content has been told of every notice raised so far, without
    // running the message thread: the reactions it posts wait there, in order.
    bool DeliveredWhileTheMessageThreadWaits()
    {
        const auto delivered = MarkDelivery();
        return eventually([delivered] { return delivered->load(); }, std::chrono::seconds(10));
    }

    // A flag the controller's list sets once it has delivered, to the content, every
    // notice raised before this call.
    std::shared_ptr<std::atomic<bool>> MarkDelivery()
    {
        auto delivered = std::make_shared<std::atomic<bool>>(false);
        device->AsyncForEachListener([delivered, target = static_cast<TonewrightDeviceDelegate*>(content.get())](
                                         TonewrightDeviceDelegate*& d) {
            if (d == target)
                delivered->store(true);
        });
        return delivered;
    }

    bool WaitForState(DeviceState s, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
    {
        return WaitFor([&] { return device->GetState() == s; }, timeout);
    }

    // The number of threads of this process.
    static int ThreadCount()
    {
        int count = 0;
        if (DIR* tasks = opendir("/proc/self/task"))
        {
            while (const dirent* entry = readdir(tasks))
                count += entry->d_name[0] != '.' ? 1 : 0;
            closedir(tasks);
        }
        return count;
    }

    struct Idle : juce::Timer
    {
        void timerCallback() override {}
    } warmUp;

    EngineTest::ScopedTimings timings { fast() };
    VirtualPedal pedal;
    std::unique_ptr<StateDriver> device;
    std::unique_ptr<ServerConnection> server;
    std::unique_ptr<MainContentComponent> content;
};
