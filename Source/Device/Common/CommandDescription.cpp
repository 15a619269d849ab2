/*
 * Carries the end of a run from the engine to its requester through one outcome shared by the
 * copies of a description: the engine stamps the start and sets the result once, while the
 * requester waits on its own copy or reads without waiting.
 */
#include "Device/Common/CommandDescription.h"

#include "Device/Common/Timings.h"

#include <chrono>
#include <future>

const SysExMessage* RunResult::LastReply() const
{
    // The index is one past the last match: 2 gives replies[1], which this result owns, so the
    // pointer must not outlive it.
    if (replyIndex == 0 || replyIndex > replies.size())
        return nullptr;
    return &replies[replyIndex - 1];
}

void RunOutcome::MarkStarted()
{
    // Never 0, which stands for "not started".
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    started.store(now != 0 ? now : 1);
}

std::optional<std::chrono::steady_clock::time_point> RunOutcome::Started() const
{
    const int64_t ticks = started.load();
    if (ticks == 0)
        return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

CommandDescription::CommandDescription()
    : timeout(Timings::Get().commandTimeoutMs), outcome(std::make_shared<RunOutcome>())
{
}

CommandDescription CommandDescription::For(uint64_t id, uint32_t timeoutMs)
{
    CommandDescription description;
    description.id = id;
    if (timeoutMs != 0)
        description.timeout = timeoutMs;
    return description;
}

bool CommandDescription::Completed(CommandState state)
{
    RunResult result;
    result.state = state;
    return outcome->Set(std::move(result));
}

bool CommandDescription::Completed(RunResult result)
{
    return outcome->Set(std::move(result));
}

RunResult CommandDescription::Result() const
{
    RunResult result;
    outcome->TryGet(result);
    return result;
}

CommandState CommandDescription::WaitForCompletion()
{
    // Time in the queue counts too, as the clock starts here and not at MarkStarted.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    if (!outcome->TakeWaiter())
        throw std::future_error(std::future_errc::future_already_retrieved);
    RunResult result;
    // Running out of time leaves the outcome unset: the run may still end later, and Result() then
    // tells how.
    if (!outcome->WaitUntil(deadline, result))
        return CommandState::Timeout;
    return result.state;
}
