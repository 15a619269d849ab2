#pragma once

// Helpers for the device controller's tests: a controller that shows what it announced, a
// delegate that records every notice, and a way to answer one request with hand-made bytes.

#include "Device/TonewrightDevice.h"
#include "VirtualPedal/VirtualPedal.h"

#include "CommandEngineSupport.h"
#include "MessageLoopFixture.h"
#include "Waiting.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A controller on the ports it is given that records each state it announced, with the
// song lists and the IR table as they stood at that moment.
class ControllerProbe : public TW
{
public:
    struct Announcement
    {
        DeviceState state;
        size_t songlists;
        size_t irEntries;
    };

    explicit ControllerProbe(std::shared_ptr<MidiPorts> ports) : TW(std::move(ports)) {}
    // The engine's threads and the follow-ups call the controller through its virtual
    // functions: they stop before this object's part goes, not in the base's destructor
    // after it.
    ~ControllerProbe() override { stopEngine(); }

    CommandManager& Engine() { return commandManager; }

    // Puts the controller into a state without the handshake that leads there, e.g. the
    // factory initialisation's, during which the poll leaves the connection alone.
    void HoldState(DeviceState s) { state.store(s); }

    std::vector<DeviceState> Announced()
    {
        std::vector<DeviceState> states;
        for (const auto& a : Announcements())
            states.push_back(a.state);
        return states;
    }

    std::vector<Announcement> Announcements()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return announcements;
    }

    // Whether a state is being set now: stored already, its notice not yet raised. A test
    // that has seen the state (IsConnected) waits for this before it counts on the notice.
    bool SettingAState() const { return statesBeingSet.load() > 0; }

    size_t CountAnnounced(DeviceState s)
    {
        size_t n = 0;
        for (auto a : Announced())
            n += a == s ? 1 : 0;
        return n;
    }

protected:
    // Recorded before the state is stored, so that a test that sees the state sees it
    // recorded too.
    void setState(DeviceState s) override
    {
        if (!shuttingDown)
        {
            const auto data = GetGlobalData();
            std::lock_guard<std::mutex> lock(mutex);
            announcements.push_back({ s, data.songlists.size(), data.irInfo.size() });
        }
        ++statesBeingSet;
        TW::setState(s);
        --statesBeingSet;
    }

private:
    std::mutex mutex;
    std::vector<Announcement> announcements;
    std::atomic<int> statesBeingSet { 0 };
};

// Records every notice as text ("TunerUpdated 0"), with the thread it came on.
class RecordingDelegate : public TonewrightDeviceDelegate
{
public:
    void StateChanged() override { record("StateChanged"); }
    void FirmwareVersionChanged() override { record("FirmwareVersionChanged"); }
    void IRDataUpdated() override { record("IRDataUpdated"); }
    void HwParamsReceived(HwChangeType change) override { record("HwParamsReceived " + std::to_string(change)); }
    void TunerUpdated(TunerCmd command) override { record("TunerUpdated " + std::to_string(command)); }
    void HwControlReceived(HwControlType control) override { record("HwControlReceived " + std::to_string(control)); }
    void RhythmLooperUpdated() override { record("RhythmLooperUpdated"); }
    void HwError(HwErrorType error) override { record("HwError " + std::to_string(error)); }
    void PatchListUpdated() override { record("PatchListUpdated"); }
    void PatchWritesNotMade(const std::vector<std::string>& patches, bool orderRefusedInEditor) override
    {
        std::string text = "PatchWritesNotMade";
        for (const auto& name : patches)
            text += " [" + name + "]";
        if (orderRefusedInEditor)
            text += " order refused in the editor";
        record(text);
    }
    void EditorDataUpdated() override { record("EditorDataUpdated"); }
    void PatchChangesDiscarded(DevicePatch* /*unedited*/) override { record("PatchChangesDiscarded"); }
    void FirmwareUpdater(FirmwareUpdateStatus status, float progress) override
    {
        record("FirmwareUpdater " + std::to_string(status) + " " + std::to_string(progress));
    }

    std::vector<std::string> Notices()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return notices;
    }

    size_t Count(const std::string& notice)
    {
        size_t n = 0;
        for (const auto& s : Notices())
            n += s == notice ? 1 : 0;
        return n;
    }

    std::vector<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return threads;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        notices.clear();
        threads.clear();
    }

    // Runs before each notice is recorded, on the notifying thread; set it before the
    // delegate is added.
    std::function<void(const std::string&)> onNotice;

private:
    void record(const std::string& notice)
    {
        if (onNotice)
            onNotice(notice);
        std::lock_guard<std::mutex> lock(mutex);
        notices.push_back(notice);
        threads.push_back(std::this_thread::get_id());
    }

    std::mutex mutex;
    std::vector<std::string> notices;
    std::vector<std::thread::id> threads;
};

// Returns once every asynchronous notice the controller raised before the call has been
// delivered: the list delivers in order, so a marker queued now arrives after them.
inline bool DeliveredSoFar(TW& controller, RecordingDelegate& delegate, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    struct Marker
    {
        std::mutex mutex;
        std::condition_variable arrived;
        bool done = false;
    };
    auto marker = std::make_shared<Marker>();
    TonewrightDeviceDelegate* target = &delegate;
    controller.AsyncForEachListener([marker, target](TonewrightDeviceDelegate*& d) {
        if (d != target)
            return;
        std::lock_guard<std::mutex> lock(marker->mutex);
        marker->done = true;
        marker->arrived.notify_all();
    });
    std::unique_lock<std::mutex> lock(marker->mutex);
    return marker->arrived.wait_for(lock, timeout, [&] { return marker->done; });
}

// Runs `description` on a thread of its own and answers the request the pedal receives
// for it (matching `request`) with `reply`, made by hand. Returns what the command threw
// (EngineTest::ErrorOf); the thread is joined before this returns.
inline std::string RunAnswered(TW& controller, VirtualPedal& pedal, const CommandDescription& description,
                               const SysExMessage& request, const juce::MidiMessage& reply)
{
    const auto expectation = pedal.Expect(request);
    std::string thrown = "not run";
    std::thread runner([&] { thrown = EngineTest::ErrorOf([&] { controller.ExecuteCommand(description); }); });
    if (expectation->Wait(std::chrono::seconds(5)))
        pedal.SendNotice(reply);
    runner.join();
    return thrown;
}

// Pedal reactions the controller's tests use.
inline PedalReaction Silent()
{
    PedalReaction reaction;
    reaction.silence = true;
    return reaction;
}

// The result code for the next `times` matching requests (0: all of them).
inline PedalReaction Refusing(int resultCode, int times = 0)
{
    PedalReaction reaction;
    reaction.resultCode = resultCode;
    reaction.times = times;
    return reaction;
}

inline juce::MidiMessage SysEx(const std::vector<unsigned char>& body)
{
    return juce::MidiMessage::createSysExMessage(body.data(), static_cast<int>(body.size()));
}

// Every wait of the protocol shortened for a controller on the virtual pedal. The command
// time-out keeps room for an answer that is slow because the machine is busy (the
// sanitizer builds run many tests at once).
inline Timings FastControllerTimings()
{
    auto timings = Timings::Get();
    timings.pollPeriodMs = 10;
    timings.connectPauseMs = 1;
    timings.commandTimeoutMs = 3000;
    timings.leaveModesTimeoutMs = 1000;
    timings.disconnectDrainLimitMs = 300;
    timings.disconnectSettleMs = 1;
    return timings;
}

// The timings in force with a shorter command time-out, for a test whose subject is a
// request that the pedal refuses or never answers: the controller gives up only once such
// a request has timed out, often several in a row.
inline Timings WithShortCommandTimeout()
{
    auto timings = Timings::Get();
    timings.commandTimeoutMs = 1000;
    return timings;
}

// A controller on the virtual pedal with every wait of the protocol shortened, and a
// recording delegate added. Tests build the controller (Build) once they have set the pedal
// up, and connect it through the real handshake (Connect).
class ControllerTest : public MessageLoopFixture
{
protected:
    using Bytes = std::vector<unsigned char>;

    static Timings fast() { return FastControllerTimings(); }

    void TearDown() override { controller.reset(); }

    ControllerProbe& Build(std::shared_ptr<MidiPorts> ports = nullptr)
    {
        controller = std::make_unique<ControllerProbe>(ports != nullptr ? std::move(ports) : pedal.Ports());
        controller->AddListener(&delegate);
        return *controller;
    }

    // Builds (on `ports` when given), starts the poll and waits for Connected; the
    // transcript is cleared after.
    bool Connect(std::shared_ptr<MidiPorts> ports = nullptr)
    {
        Build(std::move(ports));
        controller->Initialize();
        const bool connected = WaitFor([this] { return controller->IsConnected(); });
        pedal.Transcript().Clear();
        return connected;
    }

    std::vector<Bytes> Sent() { return pedal.Transcript().Messages(); }

    // Waits until the pedal has handled everything and the notices raised so far have
    // been delivered.
    bool Settled()
    {
        // A reply's follow-up work can ask the pedal again and notify later still; the
        // connect thread stores a state before it raises its notice.
        return pedal.WaitUntilIdle(std::chrono::seconds(5)) && controller->WaitForFollowUps(5000)
            && pedal.WaitUntilIdle(std::chrono::seconds(5)) && WaitFor([this] { return !controller->SettingAState(); })
            && DeliveredSoFar(*controller, delegate);
    }

    static CommandDescription Describe(uint64_t id)
    {
        CommandDescription description;
        description.id = id;
        return description;
    }

    EngineTest::ScopedTimings timings { fast() };
    VirtualPedal pedal;
    RecordingDelegate delegate;
    std::unique_ptr<ControllerProbe> controller;
};
