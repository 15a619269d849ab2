#pragma once

#include "Device/Common/CommandDescription.h"
#include "Device/Common/OneShot.h"
#include "Device/Common/SysExMessage.h"
#include "Utils/Errors.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One exchange with the pedal: the requests the host sends in order, the replies it expects
// in order, and a handler that prepares requests and reads replies. A command is registered
// once and run many times; each run starts with PrepareRequest.
//
// The engine calls into a command only while holding its run lock, so a late reply on the
// MIDI input thread, a disconnect and the next run's reset never touch its fields at once.
// Handlers are called under that lock, as engine callbacks (EngineCallback): a handler
// never waits for the engine; a blocking Execute fails there at once, and a disconnect or a
// change of the ports is carried out on another thread after the handler has returned.
class Command : public ErrorReporter
{
public:
    // Called with `received` false before a request is prepared, true when a reply matched
    // or the run completes. A true answer to a prepare call at the start of a run fills the
    // first request from the command's own description.
    using Handler = std::function<bool(Command&, bool)>;

    // Working values that a handler keeps during one run.
    struct ScratchData
    {
        std::string fileName;
        uint32_t totalSize = 0;
        uint32_t receivedSize = 0;
        unsigned char handle[5] = {};
        bool flag = false;
        juce::MemoryBlock data;
        uint64_t file = 0;
    };

    // No requests, no replies: the base of the forms below.
    Command(std::string name, uint64_t id, Handler handler);
    // Send-only: the request goes out and the run completes.
    Command(std::string name, uint64_t id, const SysExMessage& request, Handler handler);
    // Request and reply: the run completes when the reply matches.
    Command(std::string name, uint64_t id, const SysExMessage& request, const SysExMessage& reply, Handler handler);
    // A sequence, in lock-step when there are replies. Replies without requests make a
    // listener that only matches what the pedal sends.
    Command(std::string name, uint64_t id, std::vector<SysExMessage> requests, std::vector<SysExMessage> replies,
            Handler handler);

    // A fresh scratch, completion, write cursor and write-all flag; the rest as copy().
    Command(const Command& other);
    Command& operator=(const Command& other);
    ~Command() override;

    // Takes the definition and the run's indices and state from another command, and its
    // description (sharing the outcome). Scratch, completion and the caller context stay.
    Command& copy(const Command& other);

    virtual bool CheckMessage(const juce::MidiMessage& message);

    // Starts a run and returns its first request.
    juce::MidiMessage PrepareRequest(CommandDescription& queued);
    // The next request, or the empty message when none is left (which completes a run
    // that ends on sending). isLast tells whether the returned request is the last one.
    juce::MidiMessage PrepareNextRequest(bool& isLast);
    // True when the message was taken; `completed` tells whether it ended the run.
    virtual bool ProcessInput(const juce::MidiMessage& message, bool& completed);
    virtual void CommandComplete();
    virtual void CommandError();
    // Whether sending the last request ends the run.
    bool SenderCompletes() const;
    // Waits for the run's end; sets and returns Timeout when it does not come in time.
    CommandState WaitForCompletion(uint32_t ms);
    // Calls the handler; an exception it throws is recorded and counts as false.
    bool notifyListener(bool received);

    std::string GetName() const { return name; }
    std::string GetStateString() const;
    // "Idle", "Processing", "Completed", "Timeout", "Error"; empty for any other value.
    static std::string StateString(CommandState value);

    int32_t restartReplyIndex = -1;
    uint32_t requestIndex = 0;
    uint32_t replyIndex = 0;
    CommandDescription description;
    ScratchData scratch;
    uint32_t writeCursor = 0;
    bool writeAll = false;
    // The `param` and `value` of the description that started the current run.
    uint32_t runParam = 0;
    uint64_t runValue = 0;
    uint64_t id = 0;
    std::vector<SysExMessage> requests;
    std::vector<SysExMessage> replies;
    // The current run's end signal; a fresh one per run. Shared so a waiter keeps its own.
    std::shared_ptr<OneShot<bool>> completion;
    std::atomic<CommandState> state { CommandState::Idle };
    Handler handler;
    std::string name;
    bool senderCompletes = false;
    bool lockStep = true;
    // For a command whose first request changes the pedal until its last request puts it
    // back (audio off, controls locked): the command that puts it back on its own. When a
    // run ends without completing (time-out, failure) after its first request went out and
    // before its last did, the engine queues it, so nothing leaves the pedal that way.
    // 0: none.
    uint64_t closingCommand = 0;

private:
    friend class CommandManager;

    // Held by the engine around every step of a run and around each listener match (see
    // the class comment). Whoever holds it may be waited for by a delivery on the MIDI
    // input thread, and closing the input waits for that delivery: so nothing that closes
    // the ports or waits for a reply may run under it. Recursive only so that a handler may
    // fail its own run (CommandManager::Disconnect) on the thread that holds it.
    std::recursive_mutex runMutex;

    // Fills the request at requestIndex from the description and advances the index.
    juce::MidiMessage prepareMessage(CommandDescription& from);
    // As notifyListener; `threw` tells whether the handler ended in an exception.
    bool callHandler(bool received, bool& threw);
};
