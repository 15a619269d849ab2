#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

// The messages the pedal sends unasked, for tests and demonstrations to hand to
// VirtualPedal::SendNotice. Notices that show an area's state (the IR table) come from
// that area; a plain acknowledgement is VirtualPedal::Respondence.
namespace PedalNotices
{
// A tuner reading: the note index, then the cents byte (control changes 98 and 99 on
// channel 1). The host takes a reading as complete with its second message.
juce::MidiMessage TunerNote(uint8_t noteIndex);
juce::MidiMessage TunerCents(uint8_t cents);
// The tuner switched on or off at the pedal.
juce::MidiMessage TunerOn();
juce::MidiMessage TunerOff();
// The pedal enters or leaves its asynchronous mode; the host acknowledges each.
juce::MidiMessage EnterAsyncMode();
juce::MidiMessage ExitAsyncMode();
// The pedal locks or releases its own controls.
juce::MidiMessage DisableUI();
juce::MidiMessage EnableUI();
// Tap-tempo mode entered or left.
juce::MidiMessage TapModeEnter();
juce::MidiMessage TapModeExit();
// The pedal is about to power down; the host answers with the powerdown-done message.
juce::MidiMessage PowerDown();
// The pedal asks the host to disconnect and connect again.
juce::MidiMessage ReconnectRequest();
// A firmware update has finished.
juce::MidiMessage UpdateDone();
// A patch preselected on the pedal, by group, bank and patch (14 bits each).
juce::MidiMessage Preselect(uint16_t group, uint16_t bank, uint16_t patch);
// The rhythm and looper values.
juce::MidiMessage RhythmLooper(const std::array<uint8_t, 5>& bytes, uint8_t value1, uint16_t value2, uint8_t value3);
} // namespace PedalNotices
