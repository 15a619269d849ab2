#include "VirtualPedal/PortSelection.h"

#include "VirtualPedal/DemoIrs.h"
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
    // Content for a person trying the application.
    static const bool filled = [] {
        DemoIrs::PutOnPedal(pedal);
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
