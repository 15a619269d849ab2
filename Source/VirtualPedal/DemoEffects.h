#pragma once

#include <cstdint>
#include <string>
#include <vector>

class VirtualPedal;

// Effect modules for a person trying the application on the virtual pedal, and for the
// tests and the test build that show the Effect page.
namespace DemoEffects
{
struct Module
{
    std::string fileName; // as the pedal stores it, 12 characters at most
    uint32_t id = 0;      // category byte, then a serial
    std::string name;     // display name, 11 bytes at most
    std::string category; // category text, 11 bytes at most
    std::string text;     // the description, English and Japanese alike
    float load = 0.0f;    // processing load, in the pedal's units (capacity 1000)
    uint8_t red = 0, green = 0, blue = 0;
    bool favourite = false;
    bool present = true;  // false: removed from the pedal, its record kept
    size_t fileSize = 0;  // the file is padded to this size, as real modules are large
};

// The list file the pedal keeps its modules in.
inline constexpr const char* kListFile = "FLST_SEQ.VT2";

// A module file the controller reads and the virtual pedal's default support accepts:
// the 136-byte header, no icon, then the texts, the load and one parameter.
std::vector<uint8_t> ModuleFile(const Module& module);

// The modules of the demo pedal, in list order: several categories, two the Effect page
// never lists (send/return, IR), one removed; the default patches use some of them and
// not others.
const std::vector<Module>& PedalModules();

// Modules that only the demo model record offers: not on the pedal, for loading.
const std::vector<Module>& NewModules();

// The list file naming `modules`: one block per category, in the given order.
std::vector<uint8_t> ListFile(const std::vector<Module>& modules);

// Stores the list file and the modules' files on the pedal and gives its file system a
// size at which they take a believable share.
void PutOnPedal(VirtualPedal& pedal);
} // namespace DemoEffects
