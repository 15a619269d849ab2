#pragma once

#include <cstdint>
#include <vector>

class VirtualPedal;

// IR slots for a person trying the application on the virtual pedal: a hundred slots, the
// first fifty holding the factory's IRs, a few of the others the user's, the rest free to
// import into.
namespace DemoIrs
{
// The slot the demo pedal imported into last.
inline constexpr uint32_t kLastImportedSlot = 53;

// The WAV file the demo pedal's last import left as its "SOURCE.WAV": a short decaying
// impulse, 48 kHz, 16 bits, mono.
std::vector<uint8_t> LastImport();

// Gives the pedal the demo slots and the file of its last import. A pedal whose user slots
// hold IRs has imported them, and the pedal names a slot by analysing the file of its
// last import: without it every rename would be refused.
void PutOnPedal(VirtualPedal& pedal);
} // namespace DemoIrs
