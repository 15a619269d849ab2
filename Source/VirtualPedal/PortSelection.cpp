#include "VirtualPedal/PortSelection.h"

#include "VirtualPedal/Areas/IrArea.h"
#include "VirtualPedal/DemoEffects.h"
#include "VirtualPedal/VirtualPedal.h"

#include <string>

#include <cstdlib>
#include <cstring>

bool VirtualPedalRequested()
{
    const char* value = std::getenv("QUORVA_VIRTUAL_PEDAL");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

VirtualPedal* ApplicationVirtualPedal()
{
    if (!VirtualPedalRequested())
        return nullptr;
    // One pedal for the whole run; its ports stay usable even after it is gone at exit.
    static VirtualPedal pedal;
    // Content for a person trying the application: a hundred IR slots, the first fifty
    // holding the factory's IRs, a few of the others the user's, the rest free to import
    // into.
    static const bool filled = [] {
        PedalIrSlots slots;
        slots.slotCount = 50;
        slots.names.assign(100, "");
        slots.groupWords = {};
        const char* const factory[] = { "US Blues 1x12", "UK Crunch 2x12", "Brit Stack 4x12", "Open Back 2x10",
                                        "Bass Cab 8x10" };
        for (uint32_t slot = 0; slot < 50; ++slot)
            slots.names[slot] = std::string(factory[slot % 5]) + " " + std::to_string(slot / 5 + 1);
        slots.names[50] = "My Room Mic";
        slots.names[51] = "Studio Close Mic";
        slots.names[53] = "Vintage 4x12";
        for (uint32_t slot = 0; slot < slots.names.size(); ++slot)
            if (!slots.names[slot].empty())
                slots.groupWords[slot / 32] |= 1u << (slot % 32);
        pedal.Area<IrArea>().Set(slots);
        // Effect modules of several categories, one removed, some used by the patches.
        DemoEffects::PutOnPedal(pedal);
        return true;
    }();
    (void)filled;
    return &pedal;
}

std::shared_ptr<MidiPorts> SelectMidiPorts()
{
    if (auto* pedal = ApplicationVirtualPedal())
        return pedal->Ports();
    return CreateSystemMidiPorts();
}
