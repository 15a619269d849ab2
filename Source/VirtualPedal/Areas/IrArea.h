#pragma once

#include "VirtualPedal/PedalArea.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class FileSystemArea;

// The pedal's IR slots: how many there are, the bitmap words of their groups of 32 slots,
// and one name per listed entry (entry k is slot k).
struct PedalIrSlots
{
    PedalIrSlots();

    bool flag = true;
    uint32_t slotCount = 50;
    // Bit k of word g: slot 32 g + k holds an IR.
    std::array<uint32_t, 16> groupWords {};
    // Twenty characters at most.
    std::vector<std::string> names;
    // Whether the pedal sends its IR information unasked after an analysis or a deletion.
    bool announceChanges = true;
};

// Answers both IR information requests, the older one with 7 group words, the advanced one
// with 16; and loads, analyses and deletes IRs. An analysis takes the file "SOURCE.WAV" of
// the pedal's file system, which must be a WAV file (RIFF/WAVE with a format and a data
// chunk, else result 14) of at most kMaxIrBytes (else 15); it names the slot and marks it
// in use. After an analysis or a deletion the pedal sends its IR information unasked.
class IrArea : public PedalStateArea<PedalIrSlots>
{
public:
    static constexpr size_t kMaxIrBytes = 81920;

    // The file system must be added to the pedal before this area.
    explicit IrArea(FileSystemArea& files);

    // What the pedal sends unasked when its IR slots change: the reply of the advanced
    // request (or of the older one), for the host's listeners.
    juce::MidiMessage Notice(bool advanced) const;

    // The reply for `slots` with 7 or 16 group words.
    static juce::MidiMessage Reply(const PedalIrSlots& slots, bool advanced);

    // The result code an analysis gives these file contents.
    static int AnalysisResult(const std::vector<uint8_t>& wav);

private:
    Replies analyze(const PedalRequest& request);
    Replies remove(const PedalRequest& request);
    void setInUse(uint32_t slot, bool inUse);
    // The result, followed by the IR information when the pedal announces its changes.
    Replies withNotice(const juce::MidiMessage& result) const;

    FileSystemArea& files;
};
