#pragma once

// Helpers for the tests of the controller's effect code: a delegate that records the effect
// notices, and a fixture that connects a controller to the virtual pedal and gives it a
// selected patch.

#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightMessages.h"
#include "VirtualPedal/Areas/FxArea.h"
#include "VirtualPedal/Areas/SupportArea.h"

#include "ControllerSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class FxDelegate : public TonewrightDeviceDelegate
{
public:
    void EffectsUpdated() override { record("EffectsUpdated"); }
    void EffectsUpgraded(std::vector<FxUpgradeInfo> upgraded) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        upgrades.push_back(upgraded);
        notices.push_back("EffectsUpgraded");
    }
    void EditorDataUpdated() override { record("EditorDataUpdated"); }
    void HwError(HwErrorType error) override { record(error == kHwErrorNoSpace ? "NoSpace" : "HwError"); }
    void EditorParamsUpdated(DevicePatch* patch) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        paramPatches.push_back(patch);
        notices.push_back("EditorParamsUpdated");
    }

    size_t Count(const std::string& notice)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<size_t>(std::count(notices.begin(), notices.end(), notice));
    }

    std::vector<DevicePatch*> ParamPatches()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return paramPatches;
    }

    std::vector<std::vector<FxUpgradeInfo>> Upgrades()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return upgrades;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        notices.clear();
        paramPatches.clear();
        upgrades.clear();
    }

private:
    void record(const std::string& notice)
    {
        std::lock_guard<std::mutex> lock(mutex);
        notices.push_back(notice);
    }

    std::mutex mutex;
    std::vector<std::string> notices;
    std::vector<DevicePatch*> paramPatches;
    std::vector<std::vector<FxUpgradeInfo>> upgrades;
};

class FxTest : public ControllerTest
{
protected:
    using Bytes = std::vector<unsigned char>;

    void TearDown() override
    {
        if (controller != nullptr)
        {
            controller->RemoveListener(&fx);
            // Records the module scan created load on threads of their own; none may
            // outlive the test.
            for (VfmEffect* effect : controller->fxInfo.effects.Effects())
                EXPECT_TRUE(eventually(
                    [effect] {
                        const auto state = effect->parseState.load();
                        return state != VfmEffect::kQueued && state != VfmEffect::kLoading
                               && effect->weak_from_this().use_count() <= 1;
                    },
                    std::chrono::seconds(10)))
                    << effect->fileName;
        }
        ControllerTest::TearDown();
    }

    // Connects and runs the support requests that the handshake leaves out, so that the
    // controller knows whether the pedal takes the embedded patch form.
    bool ConnectWithSupport(bool embedded)
    {
        pedal.Area<SupportArea>().Change([embedded](PedalSupport& s) { s.patch.flags = embedded ? 0x2 : 0x0; });
        if (!Connect())
            return false;
        controller->AddListener(&fx);
        controller->ExecuteCommand(Describe(TWCommand::SupportVfm));
        controller->ExecuteCommand(Describe(TWCommand::SupportPatch));
        pedal.Transcript().Clear();
        return controller->IsEmbedded() == embedded;
    }

    // Makes a patch of `slots` slots, one-slot units with ids 0x01000001 + slot, the
    // selected one. Set before the commands that read it run.
    DevicePatch& SelectPatch(uint32_t slots, uint32_t number = 0)
    {
        DevicePatch patch;
        patch.number = number;
        patch.slotCount = slots;
        for (uint32_t s = 0; s < slots; ++s)
        {
            patch.effectIds.push_back(0x01000001 + s);
            UnitParameters unit;
            unit.on = 1;
            unit.effectId = 0x01000001 + s;
            patch.units.push_back(unit);
        }
        controller->patchInfo.patches.assign(number + 1, DevicePatch());
        controller->patchInfo.patches[number] = patch;
        controller->patchInfo.selected = static_cast<int32_t>(number);
        return controller->patchInfo.patches[number];
    }

    // The display-text requests the pedal received, as (first slot, last slot).
    std::vector<std::pair<int, int>> DisplayRequests()
    {
        std::vector<std::pair<int, int>> ranges;
        for (const auto& m : Sent())
            if (m.size() == 10 && m[1] == 0x52 && m[3] == 0x6E && m[4] == 0x64 && m[5] == 0x02)
                ranges.push_back({ m[6], m[7] });
        return ranges;
    }

    // Runs the module scan, with room for the loads it starts on slow (instrumented) builds.
    std::string ScanModules()
    {
        auto description = Describe(TWCommand::FxParamInfo);
        description.timeout = 10000;
        return EngineTest::ErrorOf([&] { controller->ExecuteCommand(description); });
    }

    std::string Answer(uint64_t id, const SysExMessage& request, const Bytes& reply)
    {
        return RunAnswered(*controller, pedal, Describe(id), request, SysEx(reply));
    }

    static Timings fastWrites()
    {
        auto timings = Timings::Get();
        timings.moduleListWritePauseMs = 1;
        return timings;
    }

    FxDelegate fx;
    EngineTest::ScopedTimings writes { fastWrites() };
};
