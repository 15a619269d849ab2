#pragma once

#include "Device/TonewrightDevice.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <thread>

// For the test-build hooks: runs `read` (commands that a model switch would send) on the
// calling thread until it succeeds, up to 20 times half a second apart. The connected
// notice may come while the handshake still runs, so a failed read is tried again; each
// failure goes to `failed`. Gives up when `stopping` is set. True when a read succeeded.
inline bool ReadWhileConnected(TW& device, const std::atomic<bool>& stopping, const std::function<void()>& read,
                               const std::function<void(const std::exception&)>& failed)
{
    for (int attempt = 0; attempt < 20 && !stopping.load(); ++attempt)
    {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (device.GetState() != DeviceState::Connected)
            continue;
        try
        {
            read();
            return true;
        }
        catch (const std::exception& error)
        {
            failed(error);
        }
    }
    return false;
}
