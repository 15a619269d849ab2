/*
 * Records MIDI messages in order of arrival and lets other threads wait for them or check them.
 * Add appends and wakes the waiters; both WaitFor forms search through waitForIndex, and
 * WaitForCount looks only at the size. One mutex guards the list, and the positions returned are
 * indexes into it, so they hold until Clear.
 */
#include "VirtualPedal/PedalTranscript.h"

#include "Utils/MessageThreadWait.h"

#include <algorithm>

void PedalTranscript::Add(const juce::MidiMessage& message)
{
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back(message);
    changed.notify_all();
}

// Waiters are not woken, and a search under way keeps its position in the old list, so clear
// before starting a wait.
void PedalTranscript::Clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    messages.clear();
}

size_t PedalTranscript::Size()
{
    std::lock_guard<std::mutex> lock(mutex);
    return messages.size();
}

std::vector<std::vector<uint8_t>> PedalTranscript::Messages()
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : messages)
        out.emplace_back(m.getRawData(), m.getRawData() + m.getRawDataSize());
    return out;
}

bool PedalTranscript::Matches(const SysExMessage& pattern, const juce::MidiMessage& message)
{
    // ProcessMsg runs on a copy, so the caller's template is not changed by the values of the
    // message.
    SysExMessage copy(pattern);
    return copy.ProcessMsg(message);
}

std::string PedalTranscript::Hex(const juce::MidiMessage& message)
{
    return juce::String::toHexString(message.getRawData(), message.getRawDataSize()).toUpperCase().toStdString();
}

std::optional<size_t> PedalTranscript::waitForIndex(const std::function<bool(const juce::MidiMessage&)>& matches,
                                                    std::chrono::milliseconds timeout, size_t from)
{
    std::unique_lock<std::mutex> lock(mutex);
    // Kept outside the predicate so that each wake-up checks only messages added since the last
    // one. Messages already recorded from `from` on count too, so a match that came before the
    // call is found at once.
    size_t next = from;
    std::optional<size_t> found;
    MessageThreadWait::WaitUntil(
        lock, changed,
        [&] {
            // `matches` runs with the mutex held and must not call a member that locks it; the
            // static Matches does not.
            for (; next < messages.size() && !found; ++next)
                if (matches(messages[next]))
                    found = next;
            return found.has_value();
        },
        std::chrono::steady_clock::now() + timeout);
    return found;
}

std::optional<size_t> PedalTranscript::WaitFor(const SysExMessage& pattern, std::chrono::milliseconds timeout, size_t from)
{
    return waitForIndex([&pattern](const juce::MidiMessage& m) { return Matches(pattern, m); }, timeout, from);
}

std::optional<size_t> PedalTranscript::WaitFor(const juce::MidiMessage& exact, std::chrono::milliseconds timeout, size_t from)
{
    return waitForIndex(
        [&exact](const juce::MidiMessage& m) {
            // Sizes are compared first because std::equal reads as many bytes from `exact` as `m`
            // has.
            return m.getRawDataSize() == exact.getRawDataSize()
                   && std::equal(m.getRawData(), m.getRawData() + m.getRawDataSize(), exact.getRawData());
        },
        timeout, from);
}

// `count` is the total since the last Clear, not the number of new messages.
bool PedalTranscript::WaitForCount(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex);
    return MessageThreadWait::WaitUntil(lock, changed, [&] { return messages.size() >= count; },
                                        std::chrono::steady_clock::now() + timeout);
}

// Checks what is recorded now, without waiting, one template per message in order. Contents are
// compared before counts: with three templates and two messages, a mismatch in either message is
// reported ahead of "only 2 of 3 messages received". `why` may be null and is written only on
// failure.
bool PedalTranscript::Matches(const std::vector<SysExMessage>& patterns, std::string* why)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto fail = [why](std::string text) {
        if (why != nullptr)
            *why = std::move(text);
        return false;
    };
    const auto common = std::min(patterns.size(), messages.size());
    for (size_t i = 0; i < common; ++i)
        if (!Matches(patterns[i], messages[i]))
            return fail("message " + std::to_string(i) + " (" + Hex(messages[i]) + ") does not match its template");
    if (messages.size() > patterns.size())
        return fail("unexpected message " + std::to_string(common) + ": " + Hex(messages[common]));
    if (messages.size() < patterns.size())
        return fail("only " + std::to_string(messages.size()) + " of " + std::to_string(patterns.size())
                    + " messages received");
    return true;
}
