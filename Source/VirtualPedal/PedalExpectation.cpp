/*
 * Hands one host message from the pedal's thread to a waiting one: Offer stores the first match
 * and signals, Wait sleeps until then or the deadline.
 */
#include "VirtualPedal/PedalExpectation.h"

#include "Utils/MessageThreadWait.h"

std::optional<PedalRequest> PedalExpectation::Wait(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex);
    MessageThreadWait::WaitUntil(lock, arrived, [this] { return answer.has_value(); },
                                 std::chrono::steady_clock::now() + timeout);
    // Set under the lock Offer takes, so a message is either returned here or refused.
    closed = true;
    return answer;
}

bool PedalExpectation::Offer(const juce::MidiMessage& message)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (closed || answer)
        return false;
    SysExMessage matched(reply);
    if (!matched.ProcessMsg(message))
        return false;
    answer = PedalRequest { matched, message, 0 };
    arrived.notify_all();
    return true;
}
