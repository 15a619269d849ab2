#pragma once

#include "Device/Common/MidiPorts.h"

#include <memory>

// The ports the application talks to: the virtual pedal's when the environment variable
// QUORVA_VIRTUAL_PEDAL is 1, else the system's MIDI ports.
std::shared_ptr<MidiPorts> SelectMidiPorts();

// Whether QUORVA_VIRTUAL_PEDAL asks for the virtual pedal.
bool VirtualPedalRequested();

class VirtualPedal;
// The application's virtual pedal, with its demonstration content, when QUORVA_VIRTUAL_PEDAL
// asks for it; else null. Test builds read its state from here.
VirtualPedal* ApplicationVirtualPedal();
