#include "VirtualPedal/VirtualPedal.h"

#include "Utils/MessageThreadWait.h"
#include "Device/TonewrightMessages.h"

#include <algorithm>

VirtualPedal::VirtualPedal() : ports(VirtualPedalPorts::Create())
{
    addIdentityHandlers();
    addModeHandlers();
    hostThread = std::thread([this] { hostThreadLoop(); });
    deliveryThread = std::thread([this] { deliveryThreadLoop(); });
    ports->SetReceiver([this](const juce::MidiMessage& message) { receive(message); });
}

VirtualPedal::~VirtualPedal()
{
    // After this no host message reaches the pedal, though the host may keep its ports.
    ports->SetReceiver(nullptr);
    {
        std::lock_guard<std::mutex> lock(inboxMutex);
        stopping = true;
        inboxChanged.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(outboxMutex);
        outboxChanged.notify_all();
    }
    hostThread.join();
    deliveryThread.join();
}

PedalState VirtualPedal::GetState()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return state;
}

void VirtualPedal::SetIdentity(uint32_t deviceId, const std::string& firmwareVersion)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    state.deviceId = deviceId;
    state.firmwareVersion = firmwareVersion;
}

void VirtualPedal::Script(const SysExMessage& request, const PedalReaction& reaction)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    scripts.push_back({ request, reaction, reaction.times > 0 ? reaction.times : -1 });
}

void VirtualPedal::ClearScripts()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    scripts.clear();
}

void VirtualPedal::AddHandler(const SysExMessage& request, Handler handler)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    handlers.insert(handlers.begin(), { request, std::move(handler) });
}

void VirtualPedal::SendNotice(const juce::MidiMessage& message, std::chrono::milliseconds delay)
{
    schedule(message, delay);
}

juce::MidiMessage VirtualPedal::Respondence(int resultCode)
{
    SysExMessage reply(Messages::Respondence);
    std::vector<unsigned char> data { static_cast<unsigned char>(resultCode & 0x7F) };
    return reply.PrepareMsg(data);
}

bool VirtualPedal::WaitUntilIdle(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    {
        std::unique_lock<std::mutex> lock(inboxMutex);
        if (!MessageThreadWait::WaitUntil(lock, inboxChanged, [this] { return inbox.empty() && !handling; }, deadline))
            return false;
    }
    std::unique_lock<std::mutex> lock(outboxMutex);
    return MessageThreadWait::WaitUntil(lock, outboxChanged, [this] { return outbox.empty() && !delivering; }, deadline);
}

void VirtualPedal::receive(const juce::MidiMessage& message)
{
    transcript.Add(message);
    std::lock_guard<std::mutex> lock(inboxMutex);
    inbox.push_back(message);
    inboxChanged.notify_all();
}

void VirtualPedal::hostThreadLoop()
{
    std::unique_lock<std::mutex> lock(inboxMutex);
    while (true)
    {
        inboxChanged.wait(lock, [this] { return stopping || !inbox.empty(); });
        if (stopping)
            return;
        const auto message = inbox.front();
        inbox.pop_front();
        handling = true;
        lock.unlock();
        handle(message);
        lock.lock();
        handling = false;
        inboxChanged.notify_all();
    }
}

PedalReaction VirtualPedal::reactionFor(const juce::MidiMessage& message)
{
    for (auto it = scripts.begin(); it != scripts.end(); ++it)
    {
        if (!PedalTranscript::Matches(it->request, message))
            continue;
        const auto reaction = it->reaction;
        if (it->remaining > 0 && --it->remaining == 0)
            scripts.erase(it);
        return reaction;
    }
    return {};
}

void VirtualPedal::handle(const juce::MidiMessage& message)
{
    std::vector<juce::MidiMessage> replies;
    PedalReaction reaction;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        reaction = reactionFor(message);
        if (reaction.drop)
            return;
        for (auto& [request, handler] : handlers)
        {
            SysExMessage matched(request);
            if (!matched.ProcessMsg(message))
                continue;
            replies = handler(PedalRequest { matched, message, reaction.resultCode });
            break;
        }
    }
    if (reaction.silence)
        return;

    for (auto reply : replies)
    {
        if (reply.isSysEx() && (reaction.truncate > 0 || reaction.deviceByte))
        {
            std::vector<uint8_t> body(reply.getSysExData(), reply.getSysExData() + reply.getSysExDataSize());
            if (reaction.deviceByte && body.size() > 1)
                body[1] = *reaction.deviceByte;
            body.resize(body.size() - std::min(reaction.truncate, body.size()));
            reply = juce::MidiMessage::createSysExMessage(body.data(), static_cast<int>(body.size()));
        }
        schedule(reply, reaction.delay);
        if (reaction.duplicate)
            schedule(reply, reaction.delay);
    }
}

void VirtualPedal::schedule(const juce::MidiMessage& message, std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(outboxMutex);
    outbox.emplace(std::make_pair(std::chrono::steady_clock::now() + delay, nextSequence++), message);
    outboxChanged.notify_all();
}

void VirtualPedal::deliveryThreadLoop()
{
    std::unique_lock<std::mutex> lock(outboxMutex);
    while (!stopping)
    {
        if (outbox.empty())
        {
            outboxChanged.wait(lock);
            continue;
        }
        const auto due = outbox.begin()->first.first;
        if (std::chrono::steady_clock::now() < due)
        {
            outboxChanged.wait_until(lock, due);
            continue;
        }
        const auto message = outbox.begin()->second;
        outbox.erase(outbox.begin());
        delivering = true;
        lock.unlock();
        ports->Deliver(message);
        lock.lock();
        delivering = false;
        outboxChanged.notify_all();
    }
}
