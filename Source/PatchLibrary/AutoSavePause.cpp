#include "PatchLibrary/AutoSavePause.h"

#include "Device/TonewrightDevice.h"

#include <cmath>

namespace
{
constexpr uint8_t kAutoSaveParam = 15;
}

AutoSavePause::AutoSavePause(TW& d) : device(d) {}

AutoSavePause::~AutoSavePause()
{
    if (isTimerRunning())
        restoreNow();
}

bool AutoSavePause::sameConnection() const
{
    return device.GetState() == Connected && device.GetConnectionSerial() == connection;
}

bool AutoSavePause::autoSaveOn() const
{
    return device.GetGlobalData().autoSave || (isTimerRunning() && sameConnection());
}

void AutoSavePause::begin()
{
    // A pause of an earlier connection is over for good: this one is the pedal's now.
    if (isTimerRunning() && !sameConnection())
        stopTimer();
    connection = device.GetConnectionSerial();
    if (device.GetGlobalData().autoSave)
        device.SetGlobalParam(kAutoSaveParam, 0);
}

void AutoSavePause::pause(int milliseconds)
{
    deadline = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    startTimer(milliseconds);
}

void AutoSavePause::timerCallback()
{
    // The framework's timer thread counts a new timer down from its own last wake-up, so a
    // pause that starts while the message thread is busy can end up to a few hundred
    // milliseconds early; the rest is waited out.
    const auto remaining = deadline - juce::Time::getMillisecondCounterHiRes();
    if (remaining >= 1.0)
    {
        startTimer(static_cast<int>(std::ceil(remaining)));
        return;
    }
    restoreNow();
}

void AutoSavePause::restoreNow()
{
    stopTimer();
    if (sameConnection())
        device.SetGlobalParam(kAutoSaveParam, 1);
}
