#pragma once

#include "VirtualPedal/PedalArea.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class FxArea;
class ModesArea;
class SupportArea;

// How one part of a patch number is shown: the number shown for index 0 and the four
// format bytes of the pedal's patch information (0 none, 1 decimal, 2 upper-case letters,
// 3 lower-case letters; one byte per digit).
struct PedalNumberDisplay
{
    uint8_t first = 0;
    std::array<uint8_t, 4> format {};
};

// The pedal's patch memory: one stored block per slot, each padded to the block size, the
// edit buffer (the patch being played) and the selection. Patch number n is slot n; group,
// bank and patch within the bank make it n = patch + group * patchesPerGroup + bank *
// patchesPerBank.
struct PedalPatches
{
    // A believable memory: a few named patches, the rest "Empty".
    PedalPatches();

    uint16_t patchesPerGroup = 100;
    uint16_t patchesPerBank = 4;
    uint16_t blockSize = 512;
    uint8_t numberingMode = 0;
    PedalNumberDisplay patchDisplay;
    PedalNumberDisplay bankDisplay;
    PedalNumberDisplay groupDisplay;
    std::vector<std::vector<uint8_t>> memory;
    std::vector<uint8_t> editBuffer;
    uint32_t selected = 0;
    // The bank select values of a selection in progress.
    uint8_t bankMsb = 0;
    uint8_t bankLsb = 0;

    // Editing: every footswitch message (module, parameter, value) in order of arrival,
    // and whether the tuner is on.
    struct Footswitch
    {
        uint8_t module = 0;
        uint8_t parameter = 0;
        uint32_t value = 0;
    };
    std::vector<Footswitch> footswitches;
    bool tunerOn = false;

    uint32_t Number(unsigned group, unsigned bank, unsigned patch) const
    {
        return patch + group * patchesPerGroup + bank * patchesPerBank;
    }
};

// The fields of a patch block the pedal makes for itself.
struct PedalPatchFields
{
    std::string name;
    std::string memo;
    // Per slot: 0 empty, 1 the second slot of the unit before, else an effect id.
    std::vector<uint32_t> slotIds;
    uint32_t level = 100;
    // Patch values (index, value) set over the defaults, as a pedal's resource marks are.
    std::vector<std::pair<size_t, uint32_t>> values;
};

// Answers the patch requests: the patch information, reads and writes of stored patches
// (each write checked against its CRC-32), loading a patch into the edit buffer, selection
// by bank select and program change, the edit buffer's dump, storing the edit buffer, and
// the name and global changes, which it applies and echoes. It edits the edit buffer as
// the parameter, footswitch, effect-type and chain changes ask, and switches its tuner. While the pedal's controls are
// locked (ModesArea), a written patch goes into the edit buffer instead of its slot.
class PatchArea : public PedalStateArea<PedalPatches>
{
public:
    // The areas it consults; both must have been added to the pedal before this one.
    PatchArea(ModesArea& modes, SupportArea& support);

    // A patch data block in the pedal's format, `size` bytes long (0: as long as it needs).
    static std::vector<uint8_t> MakeBlock(const PedalPatchFields& fields, size_t size = 0);

    // Messages the pedal sends unasked, from its current state: a stored patch (after it
    // was saved on the pedal), the edit buffer (after it changed on the pedal), a
    // selection made on the pedal (bank select and program change), and a parameter
    // change. The dump of a slot that does not exist is empty.
    juce::MidiMessage StoredPatchNotice(uint32_t number) const;
    juce::MidiMessage EditBufferNotice(uint8_t flag) const;
    std::vector<juce::MidiMessage> SelectionNotice(uint32_t number) const;
    static juce::MidiMessage ParamChangeNotice(bool secondGeneration, uint8_t kind, uint8_t module, uint8_t parameter,
                                               uint32_t value);

    // What the pedal's own controls do, for tests and demonstrations: each changes the
    // pedal's state and returns the notices to hand to VirtualPedal::SendNotice.
    // A patch chosen at the pedal: selected and loaded into the edit buffer. Nothing for
    // a patch the memory does not have.
    std::vector<juce::MidiMessage> ChoosePatch(uint32_t number);
    // A restarted pedal plays its selected patch afresh: the edit buffer is loaded again
    // from memory, which the host may have rewritten meanwhile.
    void Restarted();
    // The tempo set at the pedal, reported as a change of global parameter 2 (kept in the
    // effects area's global data when StoreGlobalsIn was given one).
    juce::MidiMessage ChooseTempo(uint16_t bpm);
    // The tuner switched on or off at the pedal.
    juce::MidiMessage SwitchTuner(bool on);
    // One reading of the running tuner, note first; nothing while the tuner is off.
    std::vector<juce::MidiMessage> TunerReading(uint8_t noteIndex, uint8_t cents) const;
    // One value of the unit record that starts at the slot in the edit buffer: 0 on, 1
    // the effect, 2 and up its parameters; 0 for a slot or value it does not have.
    uint32_t EditBufferValue(uint32_t slot, uint32_t index) const;

    // The messages themselves.
    static juce::MidiMessage InfoReply(const PedalPatches& patches);
    static juce::MidiMessage DumpMessage(const PedalPatches& patches, uint32_t number, const std::vector<uint8_t>& block);
    static juce::MidiMessage EditBufferDump(uint8_t flag, const std::vector<uint8_t>& block);
    static std::vector<juce::MidiMessage> Selection(const PedalPatches& patches, uint32_t number);

    // Device settings: a host's global change is also stored in `effects` (the settings the
    // global-data reply reports). Set once, before the pedal receives anything.
    void StoreGlobalsIn(FxArea& effects) { globals = &effects; }

private:
    // A parameter change of the edit buffer (the editing side of the change messages);
    // the replies it sends.
    Replies edit(uint8_t module, uint8_t parameter, uint32_t value, bool embedded, bool secondGeneration,
                 const juce::MidiMessage& raw);
    // Presses the footswitch at the display position (17: the amp unit).
    void pressFootswitch(uint32_t position);
    // The host's write; the result code of its answer.
    int store(const PedalRequest& request);
    void select(uint32_t number);
    // Splits a 14-bit field pair at `pos` of the request.
    static unsigned field14(const std::vector<unsigned char>& bytes, size_t pos);

    ModesArea& modes;
    SupportArea& support;
    FxArea* globals = nullptr;
};
