#include "VirtualPedal/PortSelection.h"

#include "VirtualPedal/VirtualPedal.h"

#include <cstdlib>
#include <cstring>

bool VirtualPedalRequested()
{
    const char* value = std::getenv("QUORVA_VIRTUAL_PEDAL");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

std::shared_ptr<MidiPorts> SelectMidiPorts()
{
    if (!VirtualPedalRequested())
        return CreateSystemMidiPorts();
    // One pedal for the whole run; its ports stay usable even after it is gone at exit.
    static VirtualPedal pedal;
    return pedal.Ports();
}
