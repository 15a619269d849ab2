/*
 * Builds the pedal's unasked messages: each function passes a template, with its values if it has
 * any, to one helper that returns the finished MIDI message. Nothing is sent or remembered here.
 */
#include "VirtualPedal/PedalNotices.h"

#include "Device/TonewrightMessages.h"
#include "Utils/Utils.h"

#include <vector>

namespace
{
// Fills a copy, so the shared template in Messages stays as it was. Templates without values use
// the empty default.
juce::MidiMessage filled(const SysExMessage& pattern, std::vector<unsigned char> data = {})
{
    SysExMessage message(pattern);
    return message.PrepareMsg(data);
}
} // namespace

namespace PedalNotices
{
juce::MidiMessage TunerNote(uint8_t noteIndex)
{
    // MIDI data bytes hold 7 bits, so a larger value loses its top bit: 200 goes out as 72.
    return filled(Messages::TunerDataLSB, { static_cast<unsigned char>(noteIndex & 0x7F) });
}

juce::MidiMessage TunerCents(uint8_t cents)
{
    return filled(Messages::TunerDataMSB, { static_cast<unsigned char>(cents & 0x7F) });
}

juce::MidiMessage TunerOn() { return filled(Messages::EnterTuner); }
juce::MidiMessage TunerOff() { return filled(Messages::LeaveTuner); }
juce::MidiMessage EnterAsyncMode() { return filled(Messages::EnterAsyncMode); }
juce::MidiMessage ExitAsyncMode() { return filled(Messages::ExitAsyncMode); }
juce::MidiMessage DisableUI() { return filled(Messages::DisableUI); }
juce::MidiMessage EnableUI() { return filled(Messages::EnableUI); }
juce::MidiMessage TapModeEnter() { return filled(Messages::TapModeEnter); }
juce::MidiMessage TapModeExit() { return filled(Messages::TapModeExit); }
juce::MidiMessage PowerDown() { return filled(Messages::HwPowerDown); }
juce::MidiMessage ReconnectRequest() { return filled(Messages::ReconnectHw); }
juce::MidiMessage UpdateDone() { return filled(Messages::UpdateDone); }

juce::MidiMessage Preselect(uint16_t group, uint16_t bank, uint16_t patch)
{
    std::vector<unsigned char> data;
    Utils::Add14_L7(data, group);
    Utils::Add14_L7(data, bank);
    Utils::Add14_L7(data, patch);
    return filled(Messages::PreselectPatch, data);
}

// The data is nine bytes: the five given, value1, two for value2 and value3. Only value2 is split
// into 7-bit halves; the others go in unmasked, so callers must keep them below 128.
juce::MidiMessage RhythmLooper(const std::array<uint8_t, 5>& bytes, uint8_t value1, uint16_t value2, uint8_t value3)
{
    std::vector<unsigned char> data(bytes.begin(), bytes.end());
    data.push_back(value1);
    Utils::Add14_L7(data, value2);
    data.push_back(value3);
    return filled(Messages::RhythmLooperInfo, data);
}
} // namespace PedalNotices
