#pragma once

#include "Device/Common/Command.h"
#include "Device/Common/CommandDelegate.h"
#include "Device/Common/CommandDescription.h"
#include "Device/Common/ThreadSafeQueue.h"
#include "Utils/Errors.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <thread>
#include <vector>

// Runs the registered commands one at a time on a worker thread and routes every incoming
// MIDI message, first to the running command, then to the first listener command that
// takes it. It sends only through the first of its delegates.
//
// Commands are registered before anything is queued and never afterwards, so pointers to
// them stay valid for the life of the manager.
class CommandManager : public ErrorReporter,
                       public juce::MidiInputCallback,
                       public ThreadSafeBroadcaster<CommandDelegate*>
{
public:
    CommandManager();
    // Ends a running command's wait at once (it ends in Error) and stops the worker.
    ~CommandManager() override;

    void AddCommand(Command& command);
    void AddListenerCommand(Command& command);
    // The registered commands of each list, in registration order.
    const std::vector<Command>& RequestCommands() const { return commands; }
    const std::vector<Command>& ListenerCommands() const { return listenerCommands; }
    // The first request command with the id, else the first listener command; null if none.
    Command* GetCommand(uint64_t id);

    // Queues the description; false when the queue is full or the calling thread is not
    // admitted (AdmitOnly): it then never runs and never gets an outcome. Throws
    // std::runtime_error for an id that no command has.
    bool Enqueue(CommandDescription description);
    // Queues the description and waits for its outcome; returns the command that ran, or
    // reports and throws std::runtime_error when the run did not complete in time. Inside
    // an engine callback (a handler, a MIDI delivery) it could only wait out its time-out
    // while holding up all input, so there it reports and throws at once.
    Command* Execute(CommandDescription description);
    // As Execute, but waits until the run itself has ended rather than for the
    // description's time-out from the call: a description that waited in the queue still
    // runs, and its run is bounded by its own time-out from its start. So context that the
    // caller stored in the registered command stays the caller's until this returns. When
    // `stallDeadline` is given, it is asked with the moment this description's run started
    // (never before: time in the queue is no stall), and the run is failed (Error) once the
    // time it returns has passed; it is asked again after each such moment.
    Command* ExecuteToEnd(CommandDescription description,
                          const std::function<std::chrono::steady_clock::time_point(std::chrono::steady_clock::time_point)>&
                              stallDeadline = nullptr);
    // Fails the running command, if any (its worker wakes at once with Error), and every
    // description still queued: their requesters learn Error at once, and what is queued
    // after the disconnect does not wait behind them.
    void Disconnect();
    // For the end of the connection: from now on only `thread` may queue commands, and what
    // runs or waits is failed as Disconnect fails it. Another thread's Enqueue returns false
    // and its Execute throws at once, so nothing of theirs holds up the last requests that
    // `thread` sends. A later call names another thread.
    void AdmitOnly(std::thread::id thread);

    // The routing of incoming messages, on the MIDI input thread.
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

    // Sends one message through the first delegate. Sends go out in the order in which
    // they were asked for, detached ones included; a detached send returns at once.
    void execute(juce::MidiMessage& message, bool detached);
    // Starts a run: sends its first request, or all requests when it is not in lock-step.
    bool execute(Command& command, CommandDescription& description);

    // Public so that a disconnect can wait for the queue to drain (IsEmpty).
    ThreadSafeQueue<CommandDescription, 256> queue;

private:
    void commandQueueThread();
    // `generation` is the count of disconnects when the description was taken from the
    // queue: a disconnect since then fails it instead of running it.
    void run(Command& command, CommandDescription& description, uint64_t generation);
    // Queues the command's closing command after a run that did not complete, when the
    // run's opening request went out and its last request did not. Under the run lock.
    void queueClosing(Command& command);
    // Prepares a lock-step command's next request after a reply and sends it detached.
    void sendFollowUp(Command& command, bool mayComplete);
    void sendInTurn(uint64_t ticket, juce::MidiMessage& message);
    // Fails the run of `command` when it is the running one.
    bool failIfRunning(Command& command);
    // Reports the text and throws it as std::runtime_error.
    [[noreturn]] void fail(const std::string& text);

    std::thread worker;
    std::atomic<bool> stopRequested { false };
    std::vector<Command> commands;
    std::vector<Command> listenerCommands;
    std::atomic<Command*> currentCommand { nullptr };

    // The worker's taking of a description and a disconnect's emptying of the queue happen
    // under this lock, and each disconnect counts up: so every description queued before a
    // disconnect is either failed by it or, taken already, sees the count move and fails.
    std::mutex takeMutex;
    std::atomic<uint64_t> disconnects { 0 };
    // The only thread that may queue once AdmitOnly was called; checked and pushed under
    // takeMutex, so no description of another thread slips in after AdmitOnly's failing.
    bool admittingOne = false;
    std::thread::id admitted;

    // Send order: each send draws a ticket when it is asked for and goes out when its
    // turn comes, so a detached follow-up is never overtaken by a later request.
    std::mutex sendMutex;
    std::condition_variable sendTurn;
    uint64_t nextTicket = 0;
    uint64_t servingTicket = 0;
    int detachedSends = 0;
    // Detached sends go out on one sender thread, in ticket order, rather than on a thread
    // each: a file transfer sends hundreds of follow-ups. Guarded by sendMutex.
    std::deque<std::pair<uint64_t, juce::MidiMessage>> pendingSends;
    std::condition_variable sendQueued;
    bool senderStopping = false;
    std::thread sender;
    void senderLoop();
};
