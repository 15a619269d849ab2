#pragma once

#include <cstdint>
#include <mutex>

// What the data model asks the device controller about the connected pedal. The
// controller installs itself as the provider; until then, and after it has gone, every
// question gets the answer given for "no pedal".
class DeviceFacts
{
public:
    virtual ~DeviceFacts() = default;

    // The flags of the pedal's effect-module support record; 0 while unknown.
    virtual uint32_t VfmSupportFlags() = 0;

    // Makes `provider` the one that answers (replacing any other); null removes it.
    static void Install(DeviceFacts* provider);
    // Removes `provider` if it is the one installed. Returns after every question that
    // was being answered by it has returned, so a provider may uninstall itself in its
    // destructor.
    static void Uninstall(DeviceFacts* provider);

    // Calls `question` with the installed provider, or returns `whenNone`. The answer is
    // given under the registry lock: a provider must answer from what it holds and never
    // wait for another thread.
    template <typename Result, typename Question>
    static Result Ask(Question question, Result whenNone)
    {
        std::lock_guard<std::recursive_mutex> lock(registryMutex());
        DeviceFacts* provider = installed();
        return provider != nullptr ? static_cast<Result>(question(*provider)) : whenNone;
    }

private:
    static std::recursive_mutex& registryMutex();
    static DeviceFacts*& installed();
};
