#include "PatchLibrary/AutoSavePause.h"

#include "Device/Common/Timings.h"
#include "Device/TonewrightDevice.h"

#include <cmath>

AutoSavePause::AutoSavePause(TW& d) : device(d) {}

AutoSavePause::~AutoSavePause()
{
    if (isTimerRunning())
        restoreNow();
}

bool AutoSavePause::autoSaveOn() const
{
    return device.GetGlobalData().autoSave || device.AutoSavePauseOwed();
}

void AutoSavePause::begin()
{
    device.BeginAutoSavePause();
}

void AutoSavePause::pause(int milliseconds)
{
    deadline = Timings::NowMs() + milliseconds;
    device.SetAutoSavePauseEnd(deadline);
    startTimer(milliseconds);
}

void AutoSavePause::timerCallback()
{
    // The framework's timer thread counts a new timer down from its own last wake-up, so a
    // pause that starts while the message thread is busy can end up to a few hundred
    // milliseconds early; the rest is waited out.
    const auto remaining = deadline - Timings::NowMs();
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
    device.EndAutoSavePause();
}
