#include "Device/DeviceFacts.h"

std::recursive_mutex& DeviceFacts::registryMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

DeviceFacts*& DeviceFacts::installed()
{
    static DeviceFacts* provider = nullptr;
    return provider;
}

void DeviceFacts::Install(DeviceFacts* provider)
{
    std::lock_guard<std::recursive_mutex> lock(registryMutex());
    installed() = provider;
}

void DeviceFacts::Uninstall(DeviceFacts* provider)
{
    // Taking the lock waits for any answer in progress on another thread.
    std::lock_guard<std::recursive_mutex> lock(registryMutex());
    if (installed() == provider)
        installed() = nullptr;
}
