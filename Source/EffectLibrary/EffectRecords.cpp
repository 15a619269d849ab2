/*
 * Looks up effect modules by id in the device's or the connected model's list, and turns raw load
 * and memory numbers into bounded values a page can draw.
 */
#include "EffectLibrary/EffectRecords.h"

#include "Device/TonewrightDevice.h"
#include "Server/ServerRecords.h"
#include "Utils/Utils.h"

#include <algorithm>
#include <cmath>
#include <mutex>

VfmEffect* FindDeviceModule(TW& device, uint32_t id)
{
    return device.fxInfo.effects.GetVfm(id);
}

TWModel* ConnectedModel(TW& device)
{
    return device.ConnectedModelInfo();
}

VfmEffect* FindModelModule(TW& device, uint32_t id)
{
    if (auto* model = ConnectedModel(device))
        return model->effects.GetVfm(id);
    return nullptr;
}

float PowerRatio(float power, uint16_t capacity)
{
    if (capacity == 0 || !std::isfinite(power) || power <= 0.0f)
        return 0.0f;
    return std::min(power / static_cast<float>(capacity), 1000.0f);
}

int PowerPercent(float ratio)
{
    return static_cast<int>(ratio * 100.0f + 0.5f);
}

MemoryReadout MemoryReadout::Of(bool connected, uint32_t freeSpace, uint32_t totalSpace)
{
    MemoryReadout r;
    float used = 0.0f;
    // Without a connection the readout is still shown, at 0% used with a 120-pixel free part.
    if (connected)
    {
        if (totalSpace == 0)
            return r;
        used = 1.0f - static_cast<float>(freeSpace) / static_cast<float>(totalSpace);
        used = std::clamp(used, 0.0f, 1.0f);
    }
    r.shown = true;
    r.used = used;
    // By default nearbyint rounds halves to even: 30 free of 80 gives used 0.625, so 62.5 shows as
    // "62%", with widths 75 and 45.
    r.percentText = juce::String(static_cast<int>(std::nearbyint(100.0f * used))) + "%";
    r.usedWidth = static_cast<int>(120.0f * used);
    r.freeWidth = static_cast<int>((1.0f - used) * 120.0f);
    return r;
}
