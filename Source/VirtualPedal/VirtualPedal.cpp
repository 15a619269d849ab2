/*
 * Simulates a MIDI device with two threads, each fed by its own queue. A host message enters the
 * inbox through receive; the host thread takes it out, picks a scripted reaction, offers the
 * message to open expectations, and otherwise lets the matching area answer. Replies go to the
 * outbox, from which the delivery thread hands them to the ports when they are due. Each mutex
 * guards its own group of members, and none is held while an area's handler or the host's callback
 * runs.
 */
#include "VirtualPedal/VirtualPedal.h"

#include "Device/TonewrightMessages.h"
#include "Utils/MessageThreadWait.h"
#include "VirtualPedal/Areas/EmulationArea.h"
#include "VirtualPedal/Areas/FileSystemArea.h"
#include "VirtualPedal/Areas/FxArea.h"
#include "VirtualPedal/Areas/IdentityArea.h"
#include "VirtualPedal/Areas/IrArea.h"
#include "VirtualPedal/Areas/ModesArea.h"
#include "VirtualPedal/Areas/PatchArea.h"
#include "VirtualPedal/Areas/SonglistArea.h"
#include "VirtualPedal/Areas/SupportArea.h"

#include <algorithm>

namespace
{
// The area of one handler that a test adds.
class HandlerArea : public PedalArea
{
public:
    // Wraps a single handler as an area, so that it goes through the same overlap check and
    // routing. AddArea reports the name built here when the template collides.
    HandlerArea(const SysExMessage& request, VirtualPedal::Handler handler)
        : PedalArea("the handler for " + TemplateText(request))
    {
        Answer(request, std::move(handler));
    }
};
} // namespace

// Areas come first, since some take references to earlier ones, then the threads, and the receiver
// last, so that no message arrives before there is something to handle it. The references stay
// valid because areas are never removed.
VirtualPedal::VirtualPedal() : ports(VirtualPedalPorts::Create())
{
    AddArea(std::make_unique<IdentityArea>());
    auto& modes = static_cast<ModesArea&>(AddArea(std::make_unique<ModesArea>()));
    auto& support = static_cast<SupportArea&>(AddArea(std::make_unique<SupportArea>()));
    AddArea(std::make_unique<SonglistArea>());
    // The IR slots read the file system: it comes first.
    auto& files = static_cast<FileSystemArea&>(AddArea(std::make_unique<FileSystemArea>()));
    AddArea(std::make_unique<IrArea>(files));
    auto& effects = static_cast<FxArea&>(AddArea(std::make_unique<FxArea>()));
    auto& patches = static_cast<PatchArea&>(AddArea(std::make_unique<PatchArea>(modes, support)));
    patches.StoreGlobalsIn(effects);
    auto& emulation = static_cast<EmulationArea&>(AddArea(std::make_unique<EmulationArea>(modes, files)));
    emulation.onRestart = [&patches] { patches.Restarted(); };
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
        // Set under the inbox lock, so the host thread cannot test the flag, miss the notification
        // and then sleep.
        stopping = true;
        inboxChanged.notify_all();
    }
    {
        // Taking this lock before notifying closes the same gap for the delivery thread, which
        // tests the flag under it.
        std::lock_guard<std::mutex> lock(outboxMutex);
        outboxChanged.notify_all();
    }
    // A message being handled or delivered is finished first; whatever still waits in the queues
    // is discarded.
    hostThread.join();
    deliveryThread.join();
}

PedalArea& VirtualPedal::AddArea(std::unique_ptr<PedalArea> area)
{
    const auto requests = area->Requests();
    std::lock_guard<std::mutex> lock(routesMutex);
    auto refuse = [&area](const SysExMessage& request, const std::string& owner, const SysExMessage& other) {
        throw std::invalid_argument("virtual pedal: " + area->Name() + " cannot answer " + TemplateText(request)
                                    + ": " + owner + " answers " + TemplateText(other)
                                    + ", and a message could match both");
    };
    // All templates are checked before anything changes, so a refused area leaves no routes
    // behind. The third template, for example, is compared with every existing route and then with
    // the first two.
    for (size_t i = 0; i < requests.size(); ++i)
    {
        for (const auto& route : routes)
            if (TemplatesOverlap(requests[i], route.request))
                refuse(requests[i], route.area->Name(), route.request);
        for (size_t k = 0; k < i; ++k)
            if (TemplatesOverlap(requests[i], requests[k]))
                refuse(requests[i], "it also", requests[k]);
    }
    auto& added = *area;
    for (size_t i = 0; i < requests.size(); ++i)
        routes.push_back({ requests[i], &added, i });
    areas.push_back(std::move(area));
    return added;
}

void VirtualPedal::AddHandler(const SysExMessage& request, Handler handler)
{
    AddArea(std::make_unique<HandlerArea>(request, std::move(handler)));
}

void VirtualPedal::Script(const SysExMessage& request, const PedalReaction& reaction)
{
    std::lock_guard<std::mutex> lock(controlMutex);
    // reactionFor searches from the front, so among eligible scripts the oldest wins.
    scripts.push_back({ request, reaction });
}

void VirtualPedal::ClearScripts()
{
    std::lock_guard<std::mutex> lock(controlMutex);
    scripts.clear();
}

void VirtualPedal::SendNotice(const juce::MidiMessage& message, std::chrono::milliseconds delay)
{
    schedule(message, delay);
}

std::shared_ptr<PedalExpectation> VirtualPedal::Expect(const SysExMessage& reply)
{
    auto expectation = std::make_shared<PedalExpectation>(reply);
    std::lock_guard<std::mutex> lock(controlMutex);
    // Only a weak pointer is kept: the expectation stays open as long as the caller holds the
    // returned one.
    expectations.push_back(expectation);
    return expectation;
}

std::optional<PedalRequest> VirtualPedal::SendNoticeAndExpect(const juce::MidiMessage& notice, const SysExMessage& reply,
                                                              std::chrono::milliseconds timeout)
{
    const auto expectation = Expect(reply);
    SendNotice(notice);
    return expectation->Wait(timeout);
}

juce::MidiMessage VirtualPedal::Respondence(int resultCode)
{
    SysExMessage reply(Messages::Respondence);
    // The mask keeps the code within a 7-bit MIDI data byte: 200 is sent as 72.
    std::vector<unsigned char> data { static_cast<unsigned char>(resultCode & 0x7F) };
    return reply.PrepareMsg(data);
}

// The inbox is checked first, because handling fills the outbox before it clears its flag. Both
// waits share one deadline, and a delayed reply counts as pending until it is delivered.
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

// Called with the lock of the ports held, so it must be brief and must not call the ports, which
// would deadlock.
void VirtualPedal::receive(const juce::MidiMessage& message)
{
    // One step: whoever sees the message in the transcript and then waits until the pedal
    // is idle must find it in the inbox, not a pedal that has not yet taken it.
    std::lock_guard<std::mutex> lock(inboxMutex);
    transcript.Add(message);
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

// The caller holds controlMutex. Each matching script counts the message, even when an older one
// is chosen. Alone, a script with after 1 and times 2 lets the first match pass, reacts to the
// second and third, and is then removed; times 0 keeps it in place.
PedalReaction VirtualPedal::reactionFor(const juce::MidiMessage& message)
{
    std::optional<PedalReaction> chosen;
    for (auto it = scripts.begin(); it != scripts.end();)
    {
        if (!PedalTranscript::Matches(it->request, message))
        {
            ++it;
            continue;
        }
        ++it->seen;
        if (!chosen && it->seen > it->reaction.after)
        {
            chosen = it->reaction;
            if (it->reaction.times > 0 && ++it->used >= it->reaction.times)
            {
                it = scripts.erase(it);
                continue;
            }
        }
        ++it;
    }
    return chosen.value_or(PedalReaction {});
}

// The caller holds controlMutex. Once one expectation has taken the message, the loop goes on only
// to remove expired entries.
bool VirtualPedal::takenByExpectation(const juce::MidiMessage& message)
{
    bool taken = false;
    for (auto it = expectations.begin(); it != expectations.end();)
    {
        const auto expectation = it->lock();
        if (expectation == nullptr)
        {
            it = expectations.erase(it);
            continue;
        }
        if (!taken && expectation->Offer(message))
        {
            taken = true;
            it = expectations.erase(it);
            continue;
        }
        ++it;
    }
    return taken;
}

void VirtualPedal::handle(const juce::MidiMessage& message)
{
    PedalReaction reaction;
    {
        std::lock_guard<std::mutex> lock(controlMutex);
        reaction = reactionFor(message);
        // A dropped message is not offered, so the expectation stays open. The script's counts
        // have advanced in either case.
        if (reaction.drop || takenByExpectation(message))
            return;
    }

    PedalArea* area = nullptr;
    size_t index = 0;
    std::optional<SysExMessage> matched;
    {
        std::lock_guard<std::mutex> lock(routesMutex);
        for (const auto& route : routes)
        {
            SysExMessage candidate(route.request);
            if (!candidate.ProcessMsg(message))
                continue;
            area = route.area;
            index = route.index;
            matched.emplace(std::move(candidate));
            break;
        }
    }
    if (area == nullptr)
        return;
    // With no lock held, a handler may add areas or scripts and send notices. It runs even for a
    // silent reaction: its effects remain and only the replies are lost.
    auto replies = area->Handle(index, PedalRequest { *matched, message, reaction.resultCode });
    if (reaction.silence)
        return;

    // A shaped reply is made as a new message: JUCE's move assignment would leak the data
    // of a long message it replaces.
    auto shape = [&reaction](const juce::MidiMessage& reply) {
        if (!reply.isSysEx() || (reaction.truncate == 0 && !reaction.deviceByte))
            return reply;
        // The body excludes 0xF0 and 0xF7, which createSysExMessage puts back. Cutting 2 from 5
        // bytes leaves 3; cutting more than there are leaves an empty body, as the minimum
        // prevents an unsigned wraparound.
        std::vector<uint8_t> body(reply.getSysExData(), reply.getSysExData() + reply.getSysExDataSize());
        if (reaction.deviceByte && body.size() > 1)
            body[1] = *reaction.deviceByte;
        body.resize(body.size() - std::min(reaction.truncate, body.size()));
        return juce::MidiMessage::createSysExMessage(body.data(), static_cast<int>(body.size()));
    };
    for (const auto& original : replies)
    {
        const juce::MidiMessage reply = shape(original);
        for (int copy = reaction.duplicate ? 2 : 1; copy > 0; --copy)
        {
            if (reaction.hold)
            {
                std::lock_guard<std::mutex> lock(outboxMutex);
                // The delay is stored, not started: it counts from ReleaseHeld.
                held.emplace_back(reply, reaction.delay);
            }
            else
            {
                schedule(reply, reaction.delay);
            }
        }
    }
}

size_t VirtualPedal::ReleaseHeld()
{
    std::lock_guard<std::mutex> lock(outboxMutex);
    const auto now = std::chrono::steady_clock::now();
    // With one shared start time, equal delays give equal due times. The sequence number keeps the
    // map keys distinct, or emplace would discard the second message, and it preserves the order.
    for (const auto& [message, delay] : held)
        outbox.emplace(std::make_pair(now + delay, nextSequence++), message);
    const size_t released = held.size();
    held.clear();
    outboxChanged.notify_all();
    return released;
}

void VirtualPedal::schedule(const juce::MidiMessage& message, std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(outboxMutex);
    outbox.emplace(std::make_pair(std::chrono::steady_clock::now() + delay, nextSequence++), message);
    // Wakes the delivery thread even from a timed wait, as this message may be due sooner.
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
        // The message has left the outbox but not yet reached the host; the flag keeps
        // WaitUntilIdle waiting.
        delivering = true;
        lock.unlock();
        ports->Deliver(message);
        lock.lock();
        delivering = false;
        outboxChanged.notify_all();
    }
}
