#pragma once

#include "VirtualPedal/PedalArea.h"

#include <functional>
#include <cstdint>
#include <string>
#include <vector>

class FileSystemArea;
class ModesArea;

// The model that a pedal able to emulate others currently is, and what it has done about
// it.
struct PedalEmulation
{
    // The model emulated now.
    uint32_t model = 1;
    // The pedal takes the model named by the first four bytes (little-endian) of the
    // identity file it was sent.
    static constexpr const char* kModelFile = "MODEL.VSP";
    // The effect-module list, which a restart writes again (as `moduleList`) when it is
    // missing.
    static constexpr const char* kModuleListFile = "FLST_SEQ.VT2";
    std::vector<uint8_t> moduleList;
    int subReadies = 0;
    int modelSends = 0;
    int resets = 0;
    int initializations = 0;
    int initDones = 0;
    // While set, the pedal does not acknowledge a model upload or an initialisation.
    bool silentRestart = false;
    // What the pedal answers when asked whether its emulation must be set again.
    bool mismatch = false;
};

// The emulation and factory-initialisation requests: which model it emulates, whether that
// must be set again, getting ready
// for a model upload, taking the uploaded model (acknowledged once the pedal has
// restarted), a reset, the factory initialisation (acknowledged the same way) and its end.
// Each restart leaves the pedal out of every remote mode, with its controls free.
// The pedal answers these whatever its identity; only the emulating one is asked.
class EmulationArea : public PedalStateArea<PedalEmulation>
{
public:
    EmulationArea(ModesArea& modes, FileSystemArea& files);

    // Called after every restart (model sent, machine reset, factory initialisation), from
    // the pedal's host thread under this area's lock. Set once, before the pedal runs.
    std::function<void()> onRestart;

    // The answer to the model question for that model.
    static juce::MidiMessage ModelReply(uint32_t model);

private:
    void restart();

    ModesArea& modes;
    FileSystemArea& files;
};
