#pragma once

#include "Device/Common/CommandManager.h"
#include "Device/Common/DeferredCalls.h"
#include "Device/Common/MidiManager.h"
#include "Utils/Errors.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The device's connection state.
enum DeviceState : int32_t
{
    Offline = 0,          // no pedal; initial state
    Loading = 1,          // the handshake accepted the pedal and its data is being read
    UpgradingFx = 2,      // the pedal's effect modules are being compared and upgraded
    Connected = 3,        // ready
    Disconnected = 4,     // ports closed by a disconnect
    Unloading = 5,        // the ports vanished (or the identity was refused); disconnecting
    Error = 6,            // the last connect attempt failed
    AllInitializing = 7,  // factory initialisation runs
    FirmwareUpdating = 8, // tested by the interface, never set here
};

// The state's name for the log ("State changed to <Connected>!").
const char* DeviceStateName(DeviceState state);

// Port-name substrings to look for, in priority order. Each source file holds its own copy.
// The list the device controller is built with.
static const std::vector<std::string> kMIDIPortNames = { "VELK PX-70QR+" };
// Installed once the application-version list has been read: the family name first.
static const std::vector<std::string> PX70QR_MIDI_PORTNAMES_MACOS = { "VELK PX Plus Series", "VELK PX-70QR+" };
static const std::vector<std::string> PX70QR_MIDI_PORTNAMES_WIN = { "VELK PX Plus Series" };

// The generic device base: the device's connection state, its command engine and MIDI
// ports, and the poll that notices the pedal's ports appearing and vanishing and starts the
// connect or disconnect on a thread of its own. The device controller derives from it.
// It also carries the protocol's static codecs: bulk data travels packed seven bits a byte,
// with a CRC-32 over the unpacked data.
class VelkDevice : public ErrorReporter, public juce::Timer, public CommandDelegate
{
public:
    // `ports` defaults to DefaultMidiPorts(): the system's MIDI, unless the application
    // installed others at start-up.
    explicit VelkDevice(const std::vector<std::string>& portNames, std::shared_ptr<MidiPorts> ports = nullptr);
    ~VelkDevice() override;

    // Connects the engine to the ports and runs the first poll cycle on the message thread:
    // at once when called there, else soon after (the caller does not wait for it).
    virtual void Initialize();
    // Stops the poll for good, cancels a connect attempt in progress, waits for the
    // disconnects that engine callbacks deferred (and drops later ones), disconnects, and
    // waits until no poll thread runs any more (except the calling one), so nothing reopens
    // the ports afterwards. Inside an engine callback the poll stops at once and the rest is
    // deferred.
    virtual void Shutdown();
    // Lets the next poll cycle connect again after a user's disconnect.
    virtual void Reconnect();
    // Opens the ports, unless the calling thread's connect attempt has been cancelled (see
    // "Connect attempts" below) or the device is shutting down. The base never calls
    // `done`; an override calls it with the outcome before it returns.
    virtual void Connect(std::function<void(bool)> done);
    // Cancels a connect attempt in progress, closes the ports and fails the running command
    // and the queued ones; the poll does not reconnect while the ports stay present.
    // Deferred inside an engine callback.
    virtual void Disconnect();
    // Disconnect on the device's deferral thread, for a caller that must not wait for the
    // pedal (the message thread); returns at once. Dropped once Shutdown has begun, which
    // disconnects anyway and waits for a disconnect already handed over.
    void DisconnectLater();
    virtual DeviceState GetState();
    // Whether the state is Connected (not whether ports are open).
    virtual bool IsConnected();
    void timerCallback() override;
    void SendMessage(juce::MidiMessage& message) override;
    virtual void DumpErrorState();

    // Dropped silently while Offline.
    void EnqueueCommand(CommandDescription description);
    // Blocks until the command completes; throws when it does not, and at once inside an
    // engine callback or when the calling thread's connect attempt has been cancelled.
    Command* ExecuteCommand(CommandDescription description);
    void SetMIDIPorts(const std::vector<std::string>& portNames);

    // Packs 8-bit data into 7-bit bytes: each group of up to 7 bytes becomes a leading byte
    // holding the group's top bits (first byte in bit 6) followed by the low 7 bits of each
    // byte. destination must hold length + ceil(length / 7) bytes; returns that count.
    static uint32_t Convert87(unsigned char* destination, const unsigned char* source, uint64_t length);

    // Unpacks `packedLength` bytes of Convert87 output; destination must hold
    // packedLength - ceil(packedLength / 8) bytes. Returns the number of bytes written.
    static uint64_t Convert78(unsigned char* destination, const unsigned char* source, uint64_t packedLength);

    // Unpacks exactly `size` bytes from `sourceLength` packed bytes, reading only the ones
    // they need. False, with nothing written, when the source holds fewer than
    // size + ceil(size / 7) bytes.
    static bool Convert78for_fwrite(unsigned char* destination, const unsigned char* source, uint64_t sourceLength,
                                    uint64_t size);

    // The reflected CRC-32 of IEEE 802.3 without the final inversion: the complement of the
    // usual CRC-32 ("abc" gives 0xCADBBE3D, no data 0xFFFFFFFF).
    static uint32_t CalcCrc32(const unsigned char* data, uint64_t length);

protected:
    // Stores the state; the controller's override announces it.
    virtual void setState(DeviceState newState);

    // Restarts the poll timer unless shutting down. The check and the restart happen under
    // one lock with Shutdown's stop, so a poll thread that ends late cannot revive the poll.
    void restartPoll();

    // Waits until no poll thread runs any more, besides the calling thread when it is one.
    // Shutdown and the destructor do it; a derived class whose Connect or Disconnect uses
    // its own members calls it in its destructor too, after Shutdown, so that a late poll
    // thread never reaches a destroyed object. A plain wait: poll threads never wait for
    // the message thread.
    void WaitForPollThreads();

    // Connect attempts
    // ----------------
    // Each connect the poll starts is one attempt, run by Connect on its poll thread in the
    // order PauseBeforeConnect, VelkDevice::Connect (opens the ports), the handshake, then
    // `done`. Disconnect and Shutdown cancel the attempt in progress, whichever step it is
    // in: the pause ends at once, no port is opened, ExecuteCommand on the attempt's thread
    // throws, and setStateForAttempt and `done` change nothing. So the attempt never undoes a
    // user's disconnect, never leaves Connected behind closed ports, and never holds up
    // shutdown. An attempt ends when its Connect returns. Off a poll thread the same calls
    // act as for an attempt that began when they were called.

    // The pause before the ports are opened (Timings::connectPauseMs), so that a pedal just
    // plugged in is ready. Returns false, at once, when the attempt is cancelled.
    bool PauseBeforeConnect();
    // Whether the calling thread runs a connect attempt that has been cancelled.
    bool ConnectAttemptCancelled();
    // setState unless the calling thread's attempt has been cancelled; checked and set
    // under the lock that cancelling takes, so a disconnect's state always comes last.
    // Returns whether it set the state. setState runs under that lock here, so an override
    // of it never waits for another thread (announcing asynchronously does not).
    bool setStateForAttempt(DeviceState newState);
    // Cancels the attempt in progress and sets userDisconnected, together, so that the poll
    // begins no new attempt until Reconnect, Connect or a replug clears the flag. Disconnect
    // and Shutdown call it; an override of Disconnect that returns early (already
    // disconnected) calls it itself.
    void CancelConnectAttempt();

    // Inside an engine callback (EngineCallback::IsInside) hands `call` to the device's
    // deferral thread and returns true: the caller returns at once, and the call runs
    // after the callback has returned, one deferred call at a time. Once Shutdown has
    // begun the call is dropped instead (Shutdown disconnects anyway). Elsewhere it returns
    // false and the caller goes on itself. Shutdown waits for the deferred calls, so none
    // runs against a destroyed device. An override of Disconnect starts with
    //     if (DeferFromEngineCallback([this] { Disconnect(); })) return;
    bool DeferFromEngineCallback(std::function<void()> call);

    std::atomic<DeviceState> state { Offline };
    CommandManager commandManager;
    MidiManager midiManager;
    std::atomic<bool> shuttingDown { false };
    // Written by the poll, its threads and the user's calls on any thread.
    std::atomic<bool> userDisconnected { false };
    std::atomic<bool> portsPresent { false };

private:
    // Starts the thread that connects (present) or disconnects; a connect begins an attempt.
    void startPollThread(bool present);
    void runConnectAttempt(uint64_t attempt);
    void runDisconnect();
    // Runs `call` on the deferral thread, recording what it throws; dropped once closed.
    void postDeferred(std::function<void()> call);

    // The generation of the calling thread's attempt: the one it runs on a poll thread, else
    // the current one. attemptMutex must be held.
    uint64_t attemptOfThisThread() const;
    bool isCurrentAttempt(uint64_t attempt) const { return attempt == attemptGeneration && !shuttingDown; }
    // setState while `attempt` (0: the calling thread's) is current, under attemptMutex.
    bool setStateIfCurrent(uint64_t attempt, DeviceState newState);

    std::mutex pollMutex;

    // Attempts are numbered; beginning one and cancelling one both move the number on, so a
    // poll thread's attempt is current only while the number is still the one it began
    // with. An attempt checks the number and changes the state under this lock, which a
    // cancel takes too.
    std::mutex attemptMutex;
    std::condition_variable attemptChanged;
    uint64_t attemptGeneration = 0;

    // Running poll threads, shared with them so that the last one can still signal after
    // the device has stopped waiting.
    struct PollThreads
    {
        std::mutex mutex;
        std::condition_variable changed;
        int running = 0;
    };
    std::shared_ptr<PollThreads> pollThreads = std::make_shared<PollThreads>();

    DeferredCalls deferred;
};
