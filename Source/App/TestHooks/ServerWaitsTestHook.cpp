/*
 * Replaces five server and download time limits with one value from the environment, leaving the
 * other timings as they were.
 */
#include "App/TestHooks/ServerWaitsTestHook.h"

#include "App/TestHooks/TestHookOutput.h"
#include "Device/Common/Timings.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace ServerWaitsTestHook
{
void Install()
{
#if QUORVA_TEST_HOOKS
    const char* value = std::getenv("QUORVA_TEST_SERVER_WAITS_MS");
    // strtoull would accept leading spaces and a minus sign, turning -1 into a huge number, so the
    // first character must be a digit.
    if (value == nullptr || *value < '0' || *value > '9')
        return;
    char* end = nullptr;
    errno = 0;
    const unsigned long long ms = std::strtoull(value, &end, 10);
    // The monitor's pause is taken as a signed 32-bit count of ms.
    if (errno != 0 || *end != '\0' || ms == 0 || ms > INT32_MAX)
    {
        TestHookSay(juce::String("Server waits: ignored \"") + value + "\", not a number of ms");
        return;
    }
    auto timings = Timings::Get();
    const auto wait = static_cast<uint32_t>(ms);
    timings.serverMonitorPeriodMs = wait;
    timings.networkCheckTimeoutMs = wait;
    timings.serverTeardownLimitMs = wait;
    timings.downloadStallLimitMs = wait;
    timings.downloadTotalLimitMs = wait;
    Timings::Set(timings);
    TestHookSay("Server waits: " + juce::String(static_cast<juce::int64>(wait)) + " ms");
#endif
}
} // namespace ServerWaitsTestHook
