#pragma once

#include "Device/Common/OneShot.h"

#include <array>
#include <cstdint>
#include <memory>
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
    // changes nothing and returns false.
    bool Completed(CommandState state);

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
    std::shared_ptr<OneShot<CommandState>> outcome;
};
