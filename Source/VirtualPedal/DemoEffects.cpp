/*
 * Builds the demo pedal's effect modules as byte images and loads them into its file system.
 * ModuleFile turns one Module into a file: a zeroed header filled at fixed offsets, then tagged
 * chunks added by appendChunk. ListFile turns a sequence of modules into the list file, grouped by
 * the top byte of the id. PutOnPedal stores that list and the module files, both made from the
 * PedalModules table; the NewModules table is not stored by it.
 */
#include "VirtualPedal/DemoEffects.h"

#include "VirtualPedal/Areas/FileSystemArea.h"
#include "VirtualPedal/VirtualPedal.h"

#include <algorithm>
#include <cstring>

namespace DemoEffects
{
namespace
{
using Bytes = std::vector<uint8_t>;

constexpr size_t kHeaderSize = 136;
constexpr size_t kRecordSize = 26;

void put32(Bytes& b, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Copies at most `length` bytes and writes no terminator, so the target must be zeroed beforehand.
// "Send/Return" fills its 11-byte field completely and ends without a zero byte.
void putText(Bytes& b, size_t at, size_t length, const std::string& text)
{
    std::copy_n(text.begin(), std::min(length, text.size()), b.begin() + static_cast<long>(at));
}

// A chunk is four tag characters, the data size in little-endian order and the data. The size
// leaves out the 8 bytes before the data: the 20-byte INFO chunk takes 28 bytes in the file.
void appendChunk(Bytes& b, const char* tag, const Bytes& data)
{
    b.insert(b.end(), tag, tag + 4);
    Bytes size(4, 0);
    put32(size, 0, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), size.begin(), size.end());
    b.insert(b.end(), data.begin(), data.end());
}

Bytes textBytes(const std::string& text)
{
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    return b;
}
} // namespace

std::vector<uint8_t> ModuleFile(const Module& module)
{
    Bytes b(kHeaderSize, 0);
    std::memcpy(b.data(), "VFMF", 4);
    // The support block that the virtual pedal's default support record accepts: flag
    // bit 1, mask bit 0 at level 1, version 1.
    put32(b, 12, 0x2);
    put32(b, 16, 0x1);
    b[24] = 1;
    b[88] = 1;
    put32(b, 96, module.id);
    putText(b, 100, 11, module.name);
    putText(b, 111, 11, module.category);
    b[122] = module.red;
    b[123] = module.green;
    b[124] = module.blue;
    put32(b, 132, 0); // no icon

    appendChunk(b, "TXE1", textBytes(module.text));
    appendChunk(b, "TXJ1", textBytes(module.text));
    Bytes info(20, 0);
    put32(info, 0, 1);
    uint32_t loadBits = 0;
    std::memcpy(&loadBits, &module.load, sizeof(loadBits));
    put32(info, 16, loadBits);
    appendChunk(b, "INFO", info);
    const std::string parameters = R"({"Parameters":[{"name":"LEVEL","explanation":"Sets the output level."},)"
                                   R"({"name":"TONE","explanation":"Sets the brightness.","pedal":true}]})";
    appendChunk(b, "PRME", Bytes(parameters.begin(), parameters.end()));
    appendChunk(b, "PRMJ", Bytes(parameters.begin(), parameters.end()));
    // The processing code of a real module, stood in for by filler of the same size.
    if (module.fileSize > b.size() + 8)
    {
        // The 8 bytes are the tag and size that appendChunk adds, so the file ends at exactly
        // fileSize. The test above also keeps this unsigned subtraction from wrapping; a fileSize
        // too small for it leaves the file unpadded.
        Bytes filler(module.fileSize - b.size() - 8);
        uint32_t seed = module.id;
        for (auto& byte : filler)
        {
            // Seeding from the id gives a module the same filler on each call. The 32-bit
            // arithmetic wraps by definition, and the top byte is taken because the low bits of
            // such a generator repeat quickly.
            seed = seed * 1664525u + 1013904223u;
            byte = static_cast<uint8_t>(seed >> 24);
        }
        appendChunk(b, "CODE", filler);
    }
    return b;
}

const std::vector<Module>& PedalModules()
{
    // Modules of one category must stand together, because ListFile opens a new block whenever the
    // id's top byte changes.
    static const std::vector<Module> modules = {
        { "COMP.VF2", 0x01000010, "Comp", "Dynamics", "A studio compressor that evens out the attack.", 120.0f,
          60, 140, 200, true, true, 24 * 1024 },
        { "TUBE_OD.VF2", 0x02000011, "Tube OD", "Drive", "A warm overdrive that cleans up with the volume knob.",
          180.0f, 220, 110, 40, false, true, 32 * 1024 },
        { "GRIT_FZ.VF2", 0x02000019, "Grit Fuzz", "Drive", "A gated fuzz with an octave above.", 210.0f, 200, 60,
          40, false, false, 28 * 1024 },
        { "PHASE_4.VF2", 0x03000021, "Phase 4", "Modulation", "A four-stage phaser with a slow sweep.", 150.0f, 90,
          190, 90, false, true, 20 * 1024 },
        { "AUTO_WAH.VF2", 0x06000022, "Auto Wah", "Filter", "A wah that follows the picking.", 90.0f, 170, 90, 200,
          true, true, 22 * 1024 },
        { "TAPE_DLY.VF2", 0x07000017, "Tape Delay", "Delay", "A tape echo with a wobbling head.", 260.0f, 70, 170,
          170, false, true, 40 * 1024 },
        { "SEND_RTN.VF2", 0x1A000001, "Send/Return", "System", "The pedal's effect loop.", 10.0f, 120, 120, 120,
          false, true, 8 * 1024 },
        { "IR_LOAD.VF2", 0x1B000010, "IR Loader", "Cabinet", "Plays the pedal's impulse responses.", 300.0f, 140,
          120, 100, false, true, 16 * 1024 },
    };
    return modules;
}

const std::vector<Module>& NewModules()
{
    static const std::vector<Module> modules = {
        { "SPRING.VF2", 0x08000031, "Spring", "Reverb", "A spring reverb with a splashy tank.", 240.0f, 120, 90,
          200, false, false, 24 * 1024 },
        { "TREMOLO.VF2", 0x03000032, "Tremolo", "Modulation", "A vintage amp tremolo.", 80.0f, 90, 190, 90, false,
          false, 12 * 1024 },
    };
    return modules;
}

// Each pass of the outer loop writes one block: a 12-byte head, 26 bytes per module and a 4-byte
// tail. For the eight PedalModules in seven categories that is 7 * 16 + 8 * 26 = 320 bytes. An
// empty vector gives an empty file.
std::vector<uint8_t> ListFile(const std::vector<Module>& modules)
{
    Bytes list;
    size_t at = 0;
    while (at < modules.size())
    {
        const uint8_t category = static_cast<uint8_t>(modules[at].id >> 24);
        list.insert(list.end(), { 0x3E, 0x3E, 0x3E, 0x00, category, 0, 0, 0, 0, 0, 0, 0 });
        for (; at < modules.size() && (modules[at].id >> 24) == category; ++at)
        {
            const auto& module = modules[at];
            Bytes record(kRecordSize, 0);
            putText(record, 0, 13, module.fileName);
            putText(record, 13, 4, "1.00");
            record[17] = module.favourite ? 1 : 0;
            record[18] = module.present ? 1 : 0;
            put32(record, 19, module.id);
            list.insert(list.end(), record.begin(), record.end());
        }
        list.insert(list.end(), { 0x3C, 0x3C, 0x3C, 0x00 });
    }
    return list;
}

void PutOnPedal(VirtualPedal& pedal)
{
    auto& files = pedal.Area<FileSystemArea>();
    // The module files add up to 190 KiB, a little under a fifth of this.
    files.SetCapacity(1024 * 1024);
    files.PutFile(kListFile, ListFile(PedalModules()));
    // A removed module keeps its record; its file stays too, so that it can be restored
    // without a copy on the computer.
    for (const auto& module : PedalModules())
        files.PutFile(module.fileName, ModuleFile(module));
}
} // namespace DemoEffects
