#include "Device/Common/CommandDescription.h"

#include "Device/Common/Timings.h"

#include <chrono>
#include <future>

CommandDescription::CommandDescription()
    : timeout(Timings::Get().commandTimeoutMs), outcome(std::make_shared<OneShot<CommandState>>())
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
    return outcome->Set(state);
}

CommandState CommandDescription::WaitForCompletion()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    if (!outcome->TakeWaiter())
        throw std::future_error(std::future_errc::future_already_retrieved);
    CommandState state = CommandState::Timeout;
    if (!outcome->WaitUntil(deadline, state))
        return CommandState::Timeout;
    return state;
}
