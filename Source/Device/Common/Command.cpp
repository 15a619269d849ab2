#include "Device/Common/Command.h"

#include "Device/Common/EngineCallback.h"
#include "Utils/Utils.h"

#include <algorithm>
#include <chrono>
#include <future>

Command::Command(std::string commandName, uint64_t commandId, Handler commandHandler)
    : id(commandId), completion(std::make_shared<OneShot<bool>>()), handler(std::move(commandHandler)),
      name(std::move(commandName)), senderCompletes(false), lockStep(true)
{
}

Command::Command(std::string commandName, uint64_t commandId, const SysExMessage& request, Handler commandHandler)
    : Command(std::move(commandName), commandId, std::move(commandHandler))
{
    requests.push_back(request);
    senderCompletes = true;
    lockStep = false;
}

Command::Command(std::string commandName, uint64_t commandId, const SysExMessage& request, const SysExMessage& reply,
                 Handler commandHandler)
    : Command(std::move(commandName), commandId, std::move(commandHandler))
{
    requests.push_back(request);
    replies.push_back(reply);
}

Command::Command(std::string commandName, uint64_t commandId, std::vector<SysExMessage> requestList,
                 std::vector<SysExMessage> replyList, Handler commandHandler)
    : Command(std::move(commandName), commandId, std::move(commandHandler))
{
    requests = std::move(requestList);
    replies = std::move(replyList);
    senderCompletes = replies.empty();
    lockStep = !replies.empty();
}

Command::Command(const Command& other) : ErrorReporter(), completion(std::make_shared<OneShot<bool>>())
{
    copy(other);
}

Command& Command::operator=(const Command& other)
{
    return copy(other);
}

Command::~Command() = default;

Command& Command::copy(const Command& other)
{
    if (this == &other)
        return *this;
    id = other.id;
    requests = other.requests;
    replies = other.replies;
    state.store(other.state.load());
    requestIndex = other.requestIndex;
    replyIndex = other.replyIndex;
    handler = other.handler;
    name = other.name;
    restartReplyIndex = other.restartReplyIndex;
    senderCompletes = other.senderCompletes;
    lockStep = other.lockStep;
    closingCommand = other.closingCommand;
    description = other.description;
    runParam = other.runParam;
    runValue = other.runValue;
    return *this;
}

bool Command::CheckMessage(const juce::MidiMessage&)
{
    return true;
}

bool Command::callHandler(bool received, bool& threw)
{
    threw = false;
    if (!handler)
        return false;
    try
    {
        EngineCallback::Scope inside;
        return handler(*this, received);
    }
    catch (...)
    {
        threw = true;
        // Records a std::exception; an exception of another kind travels on.
        reportError(std::current_exception());
        return false;
    }
}

bool Command::notifyListener(bool received)
{
    bool threw = false;
    return callHandler(received, threw);
}

juce::MidiMessage Command::prepareMessage(CommandDescription& from)
{
    // Only a handler that moved the index, or a run of a command without requests, gets
    // here with nothing to fill: nothing is sent then.
    if (requestIndex >= requests.size())
        return juce::MidiMessage();

    SysExMessage& request = requests[requestIndex++];
    if (!from.data.empty())
        return request.PrepareMsg(from.data);
    if (from.text.empty())
        return request.PrepareMsg(from.params.data());
    return request.PrepareMsg(std::string(from.text));
}

juce::MidiMessage Command::PrepareRequest(CommandDescription& queued)
{
    requestIndex = 0;
    replyIndex = 0;
    if (queued.resetScratch)
    {
        scratch = ScratchData();
        scratch.totalSize = queued.param;
    }
    state.store(CommandState::Processing);
    completion = std::make_shared<OneShot<bool>>();

    // The run's own values, for handlers that prepare each of its requests from them:
    // values left on the registered command would be those of whichever caller came last.
    runParam = queued.param;
    runValue = queued.value;
    bool useOwn = false;
    if (!lockStep)
        useOwn = notifyListener(false);
    return prepareMessage(useOwn ? description : queued);
}

juce::MidiMessage Command::PrepareNextRequest(bool& isLast)
{
    if (requestIndex < requests.size())
    {
        isLast = requestIndex + 1 >= requests.size();
        if (!lockStep)
            notifyListener(false);
        return prepareMessage(description);
    }
    // A failed run never turns into a completed one.
    if (senderCompletes && state.load() == CommandState::Processing)
        CommandComplete();
    return juce::MidiMessage();
}

bool Command::ProcessInput(const juce::MidiMessage& message, bool& completed)
{
    completed = false;
    if (replies.empty())
        return false;

    const auto count = static_cast<uint32_t>(replies.size());
    // A command whose replies have all matched tries its last one again: a listener with
    // one reply matches every time. A message that matches nothing leaves the index alone:
    // a command that has just completed is still offered the messages that follow its
    // reply, and its caller reads the index afterwards to find that reply.
    const uint32_t due = std::min(replyIndex, count - 1);

    const bool moreRequestsThanReplies = requests.size() > replies.size();
    if (replies[due].ProcessMsg(message))
    {
        replyIndex = due + 1;
        if (replyIndex < count || senderCompletes || (lockStep && moreRequestsThanReplies))
        {
            // The run goes on: more replies are due, or it ends with its last request.
            notifyListener(true);
            return true;
        }
        completed = true;
        CommandComplete();
        return true;
    }

    if (restartReplyIndex < 0 || static_cast<uint32_t>(restartReplyIndex) >= count)
        return false;
    if (!replies[static_cast<size_t>(restartReplyIndex)].ProcessMsg(message))
        return false;

    replyIndex = static_cast<uint32_t>(restartReplyIndex) + 1;
    notifyListener(true);
    // The handler may have rewound the indices to repeat a request or a reply.
    if (replyIndex < count || requestIndex < requests.size() || senderCompletes || (lockStep && moreRequestsThanReplies))
        return true;
    completed = true;
    CommandComplete();
    return true;
}

void Command::CommandComplete()
{
    const CommandState previous = state.exchange(CommandState::Completed);
    bool threw = false;
    callHandler(true, threw);

    // A listener match is not a run: nobody waits for it.
    const bool endsRun = previous == CommandState::Processing || replies.empty();
    if (!endsRun)
        return;
    if (threw)
    {
        // A handler that could not take the final reply has not got what the run was for.
        state.store(CommandState::Error);
        completion->Set(true);
        return;
    }
    if (state.load() != CommandState::Error)
        completion->Set(true);
}

void Command::CommandError()
{
    state.store(CommandState::Error);
    // A run that has just ended keeps its signal; the error state is what its waiter reads.
    completion->Set(true);
}

bool Command::SenderCompletes() const
{
    if (senderCompletes)
        return true;
    if (lockStep)
        return requests.size() > replies.size();
    return replyIndex < replies.size();
}

CommandState Command::WaitForCompletion(uint32_t ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::shared_ptr<OneShot<bool>> signal;
    {
        std::lock_guard<std::recursive_mutex> lock(runMutex);
        signal = completion;
    }
    if (!signal->TakeWaiter())
    {
        Utils::LogMsg("Future Error: %s", std::future_error(std::future_errc::future_already_retrieved).what());
        state.store(CommandState::Error);
        return CommandState::Error;
    }

    bool signalled = false;
    if (signal->WaitUntil(deadline, signalled))
        return state.load();

    // Decided under the run lock, so a reply being handled right now either completes the
    // run first or finds it timed out, never half of each.
    std::lock_guard<std::recursive_mutex> lock(runMutex);
    if (signal->IsSet())
        return state.load();
    state.store(CommandState::Timeout);
    return CommandState::Timeout;
}

std::string Command::StateString(CommandState value)
{
    switch (value)
    {
        case CommandState::Idle:
            return "Idle";
        case CommandState::Processing:
            return "Processing";
        case CommandState::Completed:
            return "Completed";
        case CommandState::Timeout:
            return "Timeout";
        case CommandState::Error:
            return "Error";
    }
    return std::string();
}

std::string Command::GetStateString() const
{
    return StateString(state.load());
}
