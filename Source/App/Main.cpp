#include "Device/Common/MidiPorts.h"
#include "VirtualPedal/PortSelection.h"

#include <cstdio>

// The application window comes with the application shell; until then the program only
// says so, so that the run command proves the build without pretending to be more.
int main()
{
    // Which pedal the device talks to is decided here, once, before any device exists: the
    // device code only asks for the default ports.
    SetDefaultMidiPorts(SelectMidiPorts());
    std::printf("Quorva for PX-70QR+: the core libraries are built, but there is no application window yet.\n");
    return 0;
}
