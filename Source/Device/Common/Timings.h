#pragma once

#include <cstdint>
#include <functional>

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
    // The same requests when the application quits: sent at once, with this short limit
    // each, so that a silent pedal cannot hold the quit.
    uint32_t quitLeaveModesTimeoutMs = 500;
    // How long a disconnect lets queued commands finish before it fails what still runs,
    // and the pause it then leaves the pedal before the ports close.
    uint32_t disconnectDrainLimitMs = 3000;
    uint32_t disconnectSettleMs = 500;
    // File transfers and IR slots: the time-out of a file write or a flush, that of the
    // pedal's analysis or deletion of an IR, and how long a file the pedal sends may go
    // without a message before the transfer is given up.
    uint32_t fileWriteTimeoutMs = 10000;
    uint32_t irProcessTimeoutMs = 30000;
    uint32_t fileTransferIdleMs = 30000;
    // The pause the effect-module list writer leaves the pedal before each file it writes.
    uint32_t moduleListWritePauseMs = 100;
    // How long the pedal may take to acknowledge a model upload or a factory
    // initialisation, both of which restart it.
    uint32_t restartAcknowledgeTimeoutMs = 40000;

    // How long the pedal's auto-save stays off after a clip was pasted into a pedal of the
    // embedded form, so that the pasted patch settles before the pedal stores it.
    uint32_t autoSavePauseMs = 2000;

    // How long after its last write a WAV file whose sizes do not fit its bytes still
    // counts as being written. Writers pause between their writes: a recorder writes what
    // it has gathered about once a second, a copy from a network share or a slow stick
    // stalls for a second or two, a writer to a pipe waits on the program before it. Five
    // seconds covers those pauses with room; longer would only keep a user who drops a file
    // that a pipe has just written waiting longer before it is taken.
    uint32_t wavWriterPauseMs = 5000;

    // The server connection: how often its monitor looks for the network, how long one
    // look may take, and how long Teardown waits for the downloads still running.
    uint32_t serverMonitorPeriodMs = 10000;
    uint32_t networkCheckTimeoutMs = 7000;
    uint32_t serverTeardownLimitMs = 10000;
    // How long a download may wait for its connection, and then come slower than its
    // minimum rate, before it is given up: the usual request time-out of the platform's
    // downloads.
    uint32_t downloadStallLimitMs = 60000;
    // The longest a whole download may take, however steadily the server sends.
    uint32_t downloadTotalLimitMs = 600000;

    // The values in force; a copy, so a reader never sees a half-written set.
    static Timings Get();
    static void Set(const Timings& timings);

    // The millisecond counter that a deadline outliving the call that sets it is read from,
    // wherever that deadline is read: the pause of the pedal's auto-save after a paste is
    // timed by its page and compared by the controller that owes the pedal its setting, and
    // both must see it end at the same moment. The framework's high-resolution counter
    // unless SetClock put another in its place; an empty function puts the counter back.
    // Any thread.
    static double NowMs();
    static void SetClock(std::function<double()> clock);
};
