#pragma once

#include <cstdint>

// Every wait of the device link in one place, with the product values. Tests shorten them
// through Set() instead of editing constants; the product never calls Set().
struct Timings
{
    // How long an idle command worker sleeps before it looks at its stop request again.
    uint32_t queueIdleWaitMs = 1500;
    // The time-out of a command description unless its caller sets another.
    uint32_t commandTimeoutMs = 5000;
    // The period of the connection poll that looks for the pedal's ports.
    uint32_t pollPeriodMs = 2000;
    // The pause before each connect attempt, so that a pedal just plugged in is ready.
    uint32_t connectPauseMs = 5000;
    // The time-out of the requests that take the pedal out of its remote modes when the
    // controller disconnects.
    uint32_t leaveModesTimeoutMs = 10000;
    // How long a disconnect lets queued commands finish before it fails what still runs,
    // and the pause it then leaves the pedal before the ports close.
    uint32_t disconnectDrainLimitMs = 3000;
    uint32_t disconnectSettleMs = 500;

    // The values in force; a copy, so a reader never sees a half-written set.
    static Timings Get();
    static void Set(const Timings& timings);
};
