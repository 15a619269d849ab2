#pragma once

#include "Device/Common/OneShot.h"
#include "Device/Common/SysExMessage.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// How a run of a command ended, or where it stands.
enum class CommandState : int32_t
{
    Idle = 0,
    Processing = 1,
    Completed = 2,
    Timeout = 3,
    Error = 4,
};

// How one run ended, as its requester reads it: the end state and the replies as the run
// left them. The engine copies them out of the command under its run lock when the run ends,
// because the registered command belongs to the next run of the same id as soon as this one
// has been let go, and that run starts by resetting the very fields a requester would read.
struct RunResult
{
    CommandState state = CommandState::Idle;
    uint32_t replyIndex = 0;
    std::vector<SysExMessage> replies;

    // The reply matched last; null when the run matched none.
    const SysExMessage* LastReply() const;
};

// The outcome that every copy of a description shares: set once, when its run ends (or
// without a run, when it was merged or dropped), and stamped when its run starts.
class RunOutcome : public OneShot<RunResult>
{
public:
    void MarkStarted();
    // When the engine started this description's run; empty while it waits in the queue.
    std::optional<std::chrono::steady_clock::time_point> Started() const;

private:
    // Ticks of the steady clock; 0 until the run starts.
    std::atomic<int64_t> started { 0 };
};

// One request to run a command: which command, the values for its first request, how long
// to wait, and the outcome through which the requester learns how the run ended. Copies
// share the outcome, so the copy in the queue and the requester's own are one run.
class CommandDescription
{
public:
    // The defaults; the time-out is Timings' command time-out.
    CommandDescription();
    // A request for command `id`; a time-out of 0 keeps the default.
    static CommandDescription For(uint64_t id, uint32_t timeoutMs = 0);
    CommandDescription(const CommandDescription& other) = default;
    CommandDescription& operator=(const CommandDescription& other) = default;
    ~CommandDescription() = default;

    // Sets the outcome and wakes the requester. An outcome is set once: a later call
    // changes nothing and returns false. The first form is for a description that ends
    // without a run of its own, and so without replies.
    bool Completed(CommandState state);
    bool Completed(RunResult result);
    // The outcome as it was set; the state Idle and no replies while it is not.
    RunResult Result() const;

    // Waits at most `timeout` ms from now for the outcome; Timeout when it does not come.
    // The outcome has one waiting side: a second wait throws std::future_error.
    CommandState WaitForCompletion();

    uint64_t id = 0;
    uint32_t param = 0;
    uint32_t timeout;
    std::string text;
    uint64_t value = 0;
    std::vector<unsigned char> data;
    std::array<unsigned char, 10> params {};
    bool resetScratch = true;
    bool noMerge = false;
    // What a change addresses (0: nothing in particular). A queued description is dropped
    // for the next one only when both have the same id and the same target: a change of
    // one parameter must not swallow a change of another.
    uint64_t target = 0;
    std::shared_ptr<RunOutcome> outcome;
};
