#include "Device/TonewrightDevice.h"

#include "Device/Common/Timings.h"
#include "Utils/Utils.h"

#include <algorithm>
#include <limits>

namespace
{
constexpr uint8_t kAutoSaveParam = 15;

// The clock the page's pause is timed by (AutoSavePause), so that a pause counts as over
// here exactly when it has ended there.
double Now()
{
    return Timings::NowMs();
}

bool WentThrough(const std::shared_ptr<RunOutcome>& outcome)
{
    RunResult result;
    return outcome != nullptr && outcome->TryGet(result) && result.state == CommandState::Completed;
}

// After a restore that was waited for: the debt is paid when it went through, and owed still
// when not. A pause that has since given way to another is left alone.
template <typename Owed>
void settleWaitedRestore(Owed& owed, uint64_t pause, bool done)
{
    if (!owed || owed->pause != pause)
        return;
    if (done)
        owed.reset();
    else
        owed->restoring = false;
}
} // namespace

void TW::settleOwedAutoSaveLocked()
{
    if (!owedAutoSave || owedAutoSave->restore == nullptr || !owedAutoSave->restore->IsSet())
        return;
    if (WentThrough(owedAutoSave->restore))
    {
        owedAutoSave.reset();
        return;
    }
    // Failed, or dropped with its connection: still owed.
    owedAutoSave->restoring = false;
    owedAutoSave->restore = nullptr;
}

bool TW::owesPresentPedalLocked() const
{
    return owedAutoSave && presentPedal && owedAutoSave->pedal == *presentPedal;
}

bool TW::AutoSavePauseOwed()
{
    std::lock_guard<std::mutex> lock(dataMutex);
    settleOwedAutoSaveLocked();
    return GetState() == Connected && owesPresentPedalLocked();
}

std::shared_ptr<RunOutcome> TW::sendAutoSave(bool on, bool wait, uint32_t timeoutMs)
{
    const uint8_t module = IsEmbedded() ? 100 : 10;
    uint64_t mark = 0;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        globalData.autoSave = on;
        mark = markHostChangeLocked(module, kAutoSaveParam);
    }
    return basicParamChange(module, kAutoSaveParam, on ? 1 : 0, !wait, true, mark, timeoutMs);
}

void TW::BeginAutoSavePause()
{
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        settleOwedAutoSaveLocked();
        if (!presentPedal)
            return;
        if (!globalData.autoSave)
        {
            // A paste inside a pause of this pedal: the pause starts afresh. With the
            // pedal's own setting off there is nothing to pause.
            if (owesPresentPedalLocked() && !owedAutoSave->restoring)
                owedAutoSave->dueMs = std::numeric_limits<double>::infinity();
            return;
        }
        // A pause still owed to another pedal gives way: only one pause runs at a time.
        OwedAutoSave owed;
        owed.pedal = *presentPedal;
        owed.dueMs = std::numeric_limits<double>::infinity();
        owed.pause = ++autoSavePauses;
        owedAutoSave = owed;
    }
    sendAutoSave(false, false);
}

void TW::SetAutoSavePauseEnd(double dueMs)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    if (owedAutoSave && !owedAutoSave->restoring)
        owedAutoSave->dueMs = dueMs;
}

void TW::EndAutoSavePause()
{
    uint64_t pause = 0;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        settleOwedAutoSaveLocked();
        if (!owedAutoSave || owedAutoSave->restoring)
            return;
        owedAutoSave->dueMs = std::min(owedAutoSave->dueMs, Now());
        // A pedal that has gone gets it back when it returns (takeUpOwedAutoSave).
        if (!owesPresentPedalLocked())
            return;
        owedAutoSave->restoring = true;
        pause = owedAutoSave->pause;
    }
    auto restore = sendAutoSave(true, false);
    std::lock_guard<std::mutex> lock(dataMutex);
    if (!owedAutoSave || owedAutoSave->pause != pause || !owedAutoSave->restoring)
        return;
    owedAutoSave->restore = restore;
    if (restore == nullptr)
        owedAutoSave->restoring = false;
}

void TW::takeUpOwedAutoSave(const PedalIdentityKey& pedal)
{
    uint64_t pause = 0;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        presentPedal = pedal;
        settleOwedAutoSaveLocked();
        // Every request of the earlier connection has ended by now; one that never got a
        // run (its pedal had gone) is owed still.
        if (owedAutoSave && owedAutoSave->restoring)
        {
            owedAutoSave->restoring = false;
            owedAutoSave->restore = nullptr;
        }
        if (!owesPresentPedalLocked() || owedAutoSave->restoring || Now() < owedAutoSave->dueMs)
            return;
        owedAutoSave->restoring = true;
        pause = owedAutoSave->pause;
    }
    Utils::LogMsg("[AUTO SAVE] the pedal of an earlier pause is back: auto-save on");
    const bool done = WentThrough(sendAutoSave(true, true));
    std::lock_guard<std::mutex> lock(dataMutex);
    settleWaitedRestore(owedAutoSave, pause, done);
}

void TW::returnOwedAutoSaveForQuit()
{
    uint64_t pause = 0;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        settleOwedAutoSaveLocked();
        // A queued restore has been failed by the shutdown already, or has gone through.
        if (!owesPresentPedalLocked())
            return;
        owedAutoSave->restoring = true;
        owedAutoSave->restore = nullptr;
        pause = owedAutoSave->pause;
    }
    Utils::LogMsg("[AUTO SAVE] quitting inside a pause: auto-save on");
    const bool done = WentThrough(sendAutoSave(true, true, Timings::Get().quitLeaveModesTimeoutMs));
    std::lock_guard<std::mutex> lock(dataMutex);
    settleWaitedRestore(owedAutoSave, pause, done);
}
