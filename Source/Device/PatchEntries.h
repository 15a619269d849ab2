#pragma once

#include "Device/TonewrightDeviceDefines.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The row of the list entry that holds pedal slot `number`. Entry i holds slot i unless the
// list was reordered and not yet written, so that row is tried first.
inline std::optional<size_t> EntryHoldingSlot(const std::vector<DevicePatch>& list, uint32_t number)
{
    if (number < list.size() && list[number].number == number)
        return number;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].number == number)
            return i;
    return std::nullopt;
}
