#pragma once

#include "Device/TonewrightDeviceDelegate.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class EffectPageComponent;
class TW;
struct EffectPageTestHookState;

// Test builds only, for the end-to-end test of the real application: with
// QUORVA_TEST_EFFECT_PAGE=1 the server connection gets a model record of our own (modules
// the pedal lacks) before the pedal connects; once it has, the pedal's module list is read
// as a model switch reads it, the Effect page is shown with its pool open, and the page
// prints where the pool's new modules and the list are on the screen and, whenever the
// effects change, the list's rows. Everywhere else Create makes nothing.
class EffectPageTestHook : public TonewrightDeviceDelegate
{
public:
    static std::unique_ptr<EffectPageTestHook> Create(TW& device, EffectPageComponent& page,
                                                      std::function<void()> showPage);
    ~EffectPageTestHook() override;

    void StateChanged() override;
    void EffectsUpdated() override;

private:
    EffectPageTestHook(TW& device, EffectPageComponent& page, std::function<void()> showPage);

    TW& device;
    // Only message-thread callbacks read these; they hold no pointer to the hook.
    std::shared_ptr<EffectPageTestHookState> state;
    std::atomic<bool> started { false };
    std::atomic<bool> stopping { false };
    std::thread reader;
};
