#pragma once

#include <cstdint>
#include <vector>

class VfmEffect;

// What the data model asks the device controller about the connected pedal. The
// controller installs itself as the provider; until then, and after it has gone, every
// question gets the answer given for "no pedal".
class DeviceFacts
{
public:
    virtual ~DeviceFacts() = default;

    // The flags of the pedal's effect-module support record; 0 while unknown.
    virtual uint32_t VfmSupportFlags() = 0;

    // Units a patch may hold: 11 or 9 while connected, 0 otherwise. No pedal: 0.
    virtual uint8_t MaxUnitCount() = 0;
    // The connected pedal's 32-bit device id. No pedal: 0.
    virtual uint32_t DeviceId() = 0;
    // The pedal's record of this effect id (version any), taken into the pedal's effect
    // list when only the master list had it; null when there is none. No pedal: null.
    virtual VfmEffect* FindDeviceEffect(uint32_t id) = 0;
    // The placeholder module that stands for an empty slot. No pedal: null.
    virtual VfmEffect* BypassEffect() = 0;
    // The unit index of a slot number in the selected patch; the slot number itself when
    // no patch is selected. No pedal: the slot number.
    virtual uint8_t GetRealEffectIndex(uint8_t slot) = 0;
    // The effect list of the connected model's record, in its order; empty when there is
    // no such record. No pedal: empty.
    virtual std::vector<VfmEffect*> ConnectedModelEffects() = 0;
    // Whether the pedal has its first and its second pedal resource. No pedal: false.
    virtual bool HasFirstPedalResource() = 0;
    virtual bool HasSecondPedalResource() = 0;

    // Makes `provider` the one that answers (replacing any other); null removes it.
    static void Install(DeviceFacts* provider);
    // Removes `provider` if it is the one installed. Returns after every question that it
    // was answering on other threads has returned, so a provider may uninstall itself in
    // its destructor. An answer that uninstalls its own provider does not wait for itself.
    static void Uninstall(DeviceFacts* provider);

    // Calls `question` with the installed provider, or returns `whenNone`. No lock is held
    // while the provider answers, so the asker may hold any lock of its own (the module
    // list's, the controller's) and the provider may take those locks to answer, without
    // an order between the registry and them. The provider is kept in use until the answer
    // has returned; it answers from what it holds and never waits for the thread that
    // uninstalls it.
    template <typename Result, typename Question>
    static Result Ask(Question question, Result whenNone)
    {
        InUse use;
        if (use.provider == nullptr)
            return whenNone;
        return static_cast<Result>(question(*use.provider));
    }

private:
    // Takes the installed provider, if any, into use for one answer; gives it back when
    // destroyed.
    class InUse
    {
    public:
        InUse();
        ~InUse();
        InUse(const InUse&) = delete;
        InUse& operator=(const InUse&) = delete;

        DeviceFacts* const provider;
    };
};
