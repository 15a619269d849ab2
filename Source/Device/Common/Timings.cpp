#include "Device/Common/Timings.h"

#include <mutex>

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
