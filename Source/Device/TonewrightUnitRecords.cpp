#include "Device/TonewrightDevice.h"

// The interface's writes into the selected patch's unit records. The list is shared with
// the reply handlers, so a page writes only through here, under dataMutex.

bool TW::SetSelectedUnitParam(uint8_t unit, uint8_t parameter, uint32_t value)
{
    std::lock_guard<std::mutex> lock(dataMutex);
    DevicePatch* patch = selectedPatchLocked();
    if (patch == nullptr || unit >= patch->units.size() || parameter >= patch->units[unit].params.size())
        return false;
    patch->units[unit].params[parameter] = value;
    return true;
}
