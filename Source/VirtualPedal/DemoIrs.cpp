/*
 * Gives the demo pedal its IR slots and a WAV file computed sample by sample. PutOnPedal fills the
 * name table, sets one bit for each named slot, hands the finished record to the IR area and then
 * stores the result of LastImport in the file system.
 */
#include "VirtualPedal/DemoIrs.h"

#include "VirtualPedal/Areas/FileSystemArea.h"
#include "VirtualPedal/Areas/IrArea.h"
#include "VirtualPedal/VirtualPedal.h"

#include <cmath>
#include <string>

namespace
{
void put16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void putTag(std::vector<uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}
} // namespace

namespace DemoIrs
{
std::vector<uint8_t> LastImport()
{
    constexpr uint32_t kRate = 48000;
    constexpr uint32_t kSamples = 2400; // 50 ms
    constexpr uint32_t kDataBytes = kSamples * 2;

    std::vector<uint8_t> wav;
    putTag(wav, "RIFF");
    // The RIFF size leaves out the file's first 8 bytes: 4 for "WAVE", 24 for the format chunk and
    // 4808 for the data chunk make 4836, in a file of 4844.
    put32(wav, 4 + (8 + 16) + (8 + kDataBytes));
    putTag(wav, "WAVE");
    putTag(wav, "fmt ");
    put32(wav, 16);
    put16(wav, 1); // PCM
    put16(wav, 1); // mono
    put32(wav, kRate);
    put32(wav, kRate * 2);
    put16(wav, 2);
    put16(wav, 16);
    putTag(wav, "data");
    put32(wav, kDataBytes);
    for (uint32_t i = 0; i < kSamples; ++i)
    {
        // A room's answer to a click: a ringing tone that dies away.
        const double t = static_cast<double>(i) / kRate;
        // The peak is the first sample, scaled to 30000 and so within 16 bits; after 50 ms the
        // envelope is down to e^-4.5, about 1.1 percent.
        const double sample = std::exp(-t * 90.0) * std::cos(2.0 * 3.14159265358979 * 900.0 * t);
        put16(wav, static_cast<uint16_t>(static_cast<int16_t>(std::lround(sample * 30000.0))));
    }
    return wav;
}

void PutOnPedal(VirtualPedal& pedal)
{
    PedalIrSlots slots;
    slots.slotCount = 50;
    slots.names.assign(100, "");
    slots.groupWords = {};
    const char* const factory[] = { "US Blues 1x12", "UK Crunch 2x12", "Brit Stack 4x12", "Open Back 2x10",
                                    "Bass Cab 8x10" };
    // Slot 7 becomes "Brit Stack 4x12 2": entry 7 % 5 = 2, round 7 / 5 + 1 = 2.
    for (uint32_t slot = 0; slot < 50; ++slot)
        slots.names[slot] = std::string(factory[slot % 5]) + " " + std::to_string(slot / 5 + 1);
    slots.names[50] = "My Room Mic";
    slots.names[51] = "Studio Close Mic";
    slots.names[kLastImportedSlot] = "Vintage 4x12";
    // Has to follow the naming, since the bits are taken from it: slot 53 sets bit 21 of word 1,
    // while the empty slot 52 leaves bit 20 clear.
    for (uint32_t slot = 0; slot < slots.names.size(); ++slot)
        if (!slots.names[slot].empty())
            slots.groupWords[slot / 32] |= 1u << (slot % 32);
    pedal.Area<IrArea>().Set(slots);
    pedal.Area<FileSystemArea>().PutFile("SOURCE.WAV", LastImport());
}
} // namespace DemoIrs
