#include "Device/Common/Timings.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <utility>

namespace
{
std::mutex& timingsMutex()
{
    static std::mutex mutex;
    return mutex;
}

Timings& current()
{
    static Timings timings;
    return timings;
}

// Held while the clock is read, so that the function SetClock replaces has returned before
// the call that replaced it does.
std::mutex& clockMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<double()>& clockFunction()
{
    static std::function<double()> clock;
    return clock;
}
} // namespace

Timings Timings::Get()
{
    std::lock_guard<std::mutex> lock(timingsMutex());
    return current();
}

void Timings::Set(const Timings& timings)
{
    std::lock_guard<std::mutex> lock(timingsMutex());
    current() = timings;
}

double Timings::NowMs()
{
    std::lock_guard<std::mutex> lock(clockMutex());
    const auto& clock = clockFunction();
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

void Timings::SetClock(std::function<double()> clock)
{
    std::lock_guard<std::mutex> lock(clockMutex());
    clockFunction() = std::move(clock);
}
