#include "Device/Common/CommandManager.h"

#include "Device/Common/EngineCallback.h"
#include "Device/Common/Timings.h"
#include "Utils/Utils.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

namespace
{
// The empty message stands for "nothing to send".
bool isMessageToSend(const juce::MidiMessage& message)
{
    return message.isSysEx() ? message.getRawDataSize() >= 3 : message.getRawDataSize() >= 1;
}
} // namespace

CommandManager::CommandManager()
{
    worker = std::thread([this] { commandQueueThread(); });
    sender = std::thread([this] { senderLoop(); });
}

CommandManager::~CommandManager()
{
    stopRequested.exchange(true);
    queue.event.Signal();
    // A worker that checks the stop request after publishing its command skips the run,
    // so between the two a run that waits for the pedal is always woken.
    Disconnect();
    if (worker.joinable())
        worker.join();

    {
        std::unique_lock<std::mutex> lock(sendMutex);
        sendTurn.wait(lock, [this] { return detachedSends == 0; });
        senderStopping = true;
        sendQueued.notify_all();
    }
    sender.join();
}

void CommandManager::AddCommand(Command& command)
{
    commands.push_back(command);
}

void CommandManager::AddListenerCommand(Command& command)
{
    listenerCommands.push_back(command);
}

Command* CommandManager::GetCommand(uint64_t id)
{
    for (auto& command : commands)
        if (command.id == id)
            return &command;
    for (auto& command : listenerCommands)
        if (command.id == id)
            return &command;
    return nullptr;
}

bool CommandManager::Enqueue(CommandDescription description)
{
    if (GetCommand(description.id) == nullptr)
        fail("ERROR enqueuing: unknown command - " + std::to_string(description.id));
    std::lock_guard<std::mutex> lock(takeMutex);
    if (admittingOne && std::this_thread::get_id() != admitted)
        return false;
    return queue.Push(description);
}

Command* CommandManager::Execute(CommandDescription description)
{
    Command* command = GetCommand(description.id);
    if (command != nullptr && EngineCallback::IsInside())
        fail("ERROR executing command : " + command->GetName() + " - blocking call inside an engine callback");

    // The queued copy shares the outcome. It must not be merged into a later description
    // with the same id: this caller would then read another run's results as its own.
    CommandDescription queued = description;
    queued.noMerge = true;
    // Not queued, it would never get an outcome: the wait would only run out.
    if (!Enqueue(queued))
        fail("ERROR executing command : " + command->GetName() + " - not queued");

    const CommandState outcome = description.WaitForCompletion();
    if (outcome == CommandState::Completed)
        return command;
    // A description failed without running (a disconnect emptied the queue) has nothing to
    // do with the state of the command's last run; the requester's own time-out tells where
    // the run stands now.
    const std::string state = outcome == CommandState::Timeout ? command->GetStateString() : Command::StateString(outcome);
    fail("ERROR executing command : " + command->GetName() + " - " + state);
}

Command* CommandManager::ExecuteToEnd(
    CommandDescription description,
    const std::function<std::chrono::steady_clock::time_point(std::chrono::steady_clock::time_point)>& stallDeadline)
{
    Command* command = GetCommand(description.id);
    if (command != nullptr && EngineCallback::IsInside())
        fail("ERROR executing command : " + command->GetName() + " - blocking call inside an engine callback");

    CommandDescription queued = description;
    queued.noMerge = true;
    if (!Enqueue(queued))
        fail("ERROR enqueuing: queue full - " + command->GetName());
    description.outcome->TakeWaiter();

    // The worker sets the outcome of every description it takes, and a disconnect that of
    // every one it drops: so this wait ends.
    RunResult result;
    while (true)
    {
        const auto now = std::chrono::steady_clock::now();
        auto deadline = now + std::chrono::hours(1);
        if (stallDeadline)
        {
            // A description waiting in the queue behind a long command is not stalled: the
            // clock starts with its own run, which is looked for again shortly.
            const auto started = description.outcome->Started();
            deadline = started ? stallDeadline(*started) : now + std::chrono::milliseconds(100);
            if (started && deadline <= now)
            {
                // A run that was failed ends soon.
                failIfRunning(*command);
                deadline = now + std::chrono::milliseconds(100);
            }
        }
        if (description.outcome->WaitUntil(deadline, result))
            break;
    }
    if (result.state == CommandState::Completed)
        return command;
    fail("ERROR executing command : " + command->GetName() + " - " + Command::StateString(result.state));
}

bool CommandManager::failIfRunning(Command& command)
{
    if (currentCommand.load() != &command)
        return false;
    std::lock_guard<std::recursive_mutex> lock(command.runMutex);
    if (currentCommand.load() != &command)
        return false;
    command.CommandError();
    return true;
}

void CommandManager::AdmitOnly(std::thread::id thread)
{
    {
        std::lock_guard<std::mutex> lock(takeMutex);
        admittingOne = true;
        admitted = thread;
    }
    Disconnect();
}

void CommandManager::Disconnect()
{
    std::vector<CommandDescription> dropped;
    {
        std::lock_guard<std::mutex> lock(takeMutex);
        ++disconnects;
        CommandDescription description;
        while (queue.Pop(description))
            dropped.push_back(description);
    }
    for (auto& description : dropped)
        description.Completed(CommandState::Error);

    Command* command = currentCommand.load();
    if (command == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(command->runMutex);
    // The run may have ended, or the next one begun, since the pointer was read.
    if (currentCommand.load() == command)
        command->CommandError();
}

void CommandManager::fail(const std::string& text)
{
    reportError(text);
    throw std::runtime_error(text);
}

void CommandManager::commandQueueThread()
{
    while (!stopRequested.load())
    {
        try
        {
            if (queue.IsEmpty())
            {
                const auto idle = std::min<uint32_t>(Timings::Get().queueIdleWaitMs, INT32_MAX);
                if (queue.event.WaitFor(static_cast<int32_t>(idle)))
                    continue;
            }

            CommandDescription description;
            uint64_t generation = 0;
            bool merged = false;
            {
                std::lock_guard<std::mutex> lock(takeMutex);
                if (!queue.Pop(description))
                    continue;
                generation = disconnects.load();
                CommandDescription next;
                merged = !description.noMerge && queue.Peek(next) && next.id == description.id
                         && next.target == description.target;
            }
            if (merged)
            {
                // Only the last of a burst of one command runs.
                description.Completed(CommandState::Completed);
                continue;
            }

            Command* command = GetCommand(description.id);
            if (command == nullptr)
                continue;
            run(*command, description, generation);
        }
        catch (...)
        {
            // Nothing may end the worker: the next description still has to run.
            recordFailure(std::current_exception());
        }
    }
}

void CommandManager::run(Command& command, CommandDescription& description, uint64_t generation)
{
    RunResult result;
    result.state = CommandState::Error;
    try
    {
        {
            std::lock_guard<std::recursive_mutex> lock(command.runMutex);
            currentCommand.exchange(&command);
            // Published first, so a disconnect that this check misses finds the command
            // running and fails it.
            if (stopRequested.load() || disconnects.load() != generation)
            {
                currentCommand.exchange(nullptr);
                description.Completed(CommandState::Error);
                return;
            }
            description.outcome->MarkStarted();
            execute(command, description);
        }

        command.WaitForCompletion(description.timeout);

        std::lock_guard<std::recursive_mutex> lock(command.runMutex);
        // The requester reads its own copy: once the command is let go, the next run of the
        // same id may start at once and reset the fields while new replies come in.
        result.state = command.state.load();
        result.replyIndex = command.replyIndex;
        result.replies = command.replies;
        // After a disconnect the ports are closed: nothing could put the pedal back.
        if (result.state != CommandState::Completed && disconnects.load() == generation)
            queueClosing(command);
        // From here on a late reply reaches only the listener commands.
        currentCommand.exchange(nullptr);
    }
    catch (...)
    {
        recordFailure(std::current_exception());
        std::lock_guard<std::recursive_mutex> lock(command.runMutex);
        command.CommandError();
        result.state = CommandState::Error;
        currentCommand.exchange(nullptr);
    }
    description.Completed(std::move(result));
}

void CommandManager::queueClosing(Command& command)
{
    // Nothing to undo when the opening request never went out or the closing one did.
    const auto count = static_cast<uint32_t>(command.requests.size());
    if (command.closingCommand == 0 || stopRequested.load() || command.requestIndex == 0 || command.requestIndex >= count)
        return;
    if (GetCommand(command.closingCommand) == nullptr)
        return;
    auto closing = CommandDescription::For(command.closingCommand);
    closing.noMerge = true;
    if (!queue.Push(closing))
        Utils::LogMsg("Closing command of %s not queued: the queue is full", command.GetName().c_str());
}

bool CommandManager::execute(Command& command, CommandDescription& description)
{
    juce::MidiMessage message = command.PrepareRequest(description);
    while (isMessageToSend(message))
    {
        execute(message, false);
        if (command.lockStep)
            break; // the next request waits for a reply
        bool isLast = false;
        // Copied, not moved: JUCE's move assignment drops the heap bytes of a long message
        // it overwrites without freeing them.
        const juce::MidiMessage next = command.PrepareNextRequest(isLast);
        message = next;
    }
    return true;
}

void CommandManager::sendFollowUp(Command& command, bool mayComplete)
{
    bool isLast = false;
    juce::MidiMessage next = command.PrepareNextRequest(isLast);
    if (!isMessageToSend(next))
        return;
    // The ticket is drawn here, so the next command's first request queues behind it.
    execute(next, true);
    if (mayComplete && isLast && command.SenderCompletes() && command.state.load() == CommandState::Processing)
        command.CommandComplete();
}

void CommandManager::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    if (message.isMidiClock())
        return;

    std::string runningName;
    if (Command* command = currentCommand.load())
    {
        runningName = command->GetName();
        std::lock_guard<std::recursive_mutex> lock(command->runMutex);
        // A run that ended since the pointer was read gets none of its late replies; nor
        // does one that has completed or failed while the worker has not yet let it go: a
        // message right behind the last reply would move the reply index under the
        // requester that is about to read it.
        if (currentCommand.load() == command && command->state.load() == CommandState::Processing)
        {
            bool completed = false;
            if (command->ProcessInput(message, completed))
            {
                // A handler that failed the run chooses what may still go out (a closing
                // request, or nothing); the run itself stays failed.
                if (!completed && command->lockStep)
                    sendFollowUp(*command, true);
                return;
            }
        }
    }

    for (auto& listener : listenerCommands)
    {
        std::lock_guard<std::recursive_mutex> lock(listener.runMutex);
        bool completed = false;
        if (listener.ProcessInput(message, completed))
        {
            if (listener.lockStep)
                sendFollowUp(listener, false);
            return;
        }
    }

    if (!message.isSysEx())
    {
        Utils::LogMsg("Received undefined MIDI message: %s\n\tisProgramChange: %d, isMeta: %d, isController: %d",
                      message.getDescription().toRawUTF8(), message.isProgramChange() ? 1 : 0,
                      message.isMetaEvent() ? 1 : 0, message.isController() ? 1 : 0);
    }
    else if (message.getSysExDataSize() >= 17)
    {
        Utils::LogMsg("Undefined sysEx MIDI message processing cmd <%s>: %d bytes", runningName.c_str(),
                      message.getSysExDataSize());
    }
    else
    {
        Utils::LogMsg("Undefined sysEx MIDI message processing cmd <%s>: %s", runningName.c_str(),
                      message.getDescription().toRawUTF8());
    }
}

void CommandManager::execute(juce::MidiMessage& message, bool detached)
{
    uint64_t ticket = 0;
    {
        std::lock_guard<std::mutex> lock(sendMutex);
        ticket = nextTicket++;
        if (detached)
        {
            // Output never blocks the routing: the follow-up goes out on the sender thread.
            ++detachedSends;
            pendingSends.emplace_back(ticket, message);
            sendQueued.notify_all();
            return;
        }
    }
    sendInTurn(ticket, message);
}

void CommandManager::senderLoop()
{
    std::unique_lock<std::mutex> lock(sendMutex);
    while (true)
    {
        sendQueued.wait(lock, [this] { return senderStopping || !pendingSends.empty(); });
        if (pendingSends.empty())
            return;
        auto next = std::move(pendingSends.front());
        pendingSends.pop_front();
        lock.unlock();
        // Tickets are drawn in the order of the queue, so every earlier turn belongs to a
        // send already made or to a caller sending in turn itself.
        try
        {
            sendInTurn(next.first, next.second);
        }
        catch (...)
        {
            recordFailure(std::current_exception());
        }
        lock.lock();
        --detachedSends;
        sendTurn.notify_all();
    }
}

void CommandManager::sendInTurn(uint64_t ticket, juce::MidiMessage& message)
{
    {
        std::unique_lock<std::mutex> lock(sendMutex);
        sendTurn.wait(lock, [this, ticket] { return servingTicket == ticket; });
    }
    // The turn passes on even when the send throws.
    struct NextTurn
    {
        CommandManager& manager;
        ~NextTurn()
        {
            std::lock_guard<std::mutex> lock(manager.sendMutex);
            ++manager.servingTicket;
            manager.sendTurn.notify_all();
        }
    } nextTurn { *this };

    bool sent = false;
    ForEachListener([&message, &sent](CommandDelegate*& delegate) {
        if (sent)
            return;
        sent = true;
        delegate->SendMessage(message);
    });
}
