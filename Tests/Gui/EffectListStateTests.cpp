// How the device effect list follows the controller's states: which states fill the rows,
// which clear them and which leave them as they are.

#include "AppFixture.h"

#include "EffectLibrary/EffectListComponent.h"

#include <atomic>
#include <memory>
#include <vector>

namespace
{
struct StateCase
{
    DeviceState state;
    enum { kKept, kCleared, kFilled } rows;
};
} // namespace

class EffectListStates : public GuiTest
{
protected:
    void SetUp() override
    {
        // Two listed modules and an IR entry, in the controller's list as a read leaves them.
        const std::pair<const char*, uint32_t> modules[] = { { "ST_COMP.VF2", 0x05000041 },
                                                             { "ST_DRIVE.VF2", 0x08000042 },
                                                             { "ST_IR.VF2", 0x1B000043 } };
        for (const auto& [name, id] : modules)
        {
            VfmEffect* effect = device.fxInfo.effects.CreateVfm(name, 100, nullptr);
            ASSERT_NE(effect, nullptr);
            std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
            effect->id = id;
            effect->displayName = name;
            effect->deviceStatus = VfmEffect::kOnDevice;
            created.push_back(effect);
        }
    }

    void TearDown() override
    {
        for (VfmEffect* effect : created)
            device.fxInfo.effects.Remove(effect);
    }

    // Returns once the list has heard every notice raised so far and its reactions, posted
    // to the message thread, have run.
    bool Settle(EffectListComponent& list)
    {
        auto delivered = std::make_shared<std::atomic<bool>>(false);
        device.AsyncForEachListener([delivered, target = static_cast<TonewrightDeviceDelegate*>(&list)](
                                        TonewrightDeviceDelegate*& d) {
            if (d == target)
                delivered->store(true);
        });
        return WaitFor([delivered] { return delivered->load(); }) && DispatchPending();
    }

    VirtualPedal pedal;
    StateDriver device { pedal.Ports() };
    std::vector<VfmEffect*> created;
};

TEST_F(EffectListStates, EachStateFillsClearsOrKeepsTheRows)
{
    EffectListComponent list(nullptr, &device);
    list.setSize(800, 400);
    const StateCase cases[] = {
        { Offline, StateCase::kKept },         { Loading, StateCase::kKept },
        { UpgradingFx, StateCase::kKept },     { Connected, StateCase::kFilled },
        { Disconnected, StateCase::kCleared }, { Unloading, StateCase::kCleared },
        { Error, StateCase::kKept },           { AllInitializing, StateCase::kCleared },
        { FirmwareUpdating, StateCase::kKept },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(DeviceStateName(c.state));
        // Filling needs rows to be missing; the others need rows to lose.
        if (c.rows == StateCase::kFilled)
        {
            device.Announce(Disconnected);
            ASSERT_TRUE(Settle(list));
            ASSERT_TRUE(list.getRows().empty());
        }
        else
        {
            list.updateData();
            ASSERT_EQ(list.getRows().size(), 2u);
        }
        device.Announce(c.state);
        EXPECT_TRUE(Settle(list));
        EXPECT_EQ(list.getRows().size(), c.rows == StateCase::kCleared ? 0u : 2u);
        (void)Render(list); // the placeholder of each state paints
    }
}
