#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One message template of the pedal's protocol, used in both directions: a request is sent
// by filling the placeholder bytes (every byte that was 0xFF when the template was built),
// a reply is received by matching an incoming message against the fixed bytes and capturing
// the placeholder values and any variable data behind the template.
//
// A System Exclusive template holds the body without 0xF0 and 0xF7; a channel template
// holds its raw bytes, status byte first.
class SysExMessage
{
public:
    // A parameter fill reads at most this many bytes: the command engine's parameter block.
    static constexpr size_t kParameterCount = 10;

    SysExMessage(std::vector<unsigned char> bytes, bool hasVarData, bool isSysEx);
    SysExMessage(const SysExMessage& other);
    SysExMessage& operator=(const SysExMessage& other);
    virtual ~SysExMessage();

    // Fill the placeholders in order from the data; what is left over becomes the variable
    // data when the template carries some.
    juce::MidiMessage PrepareMsg(std::vector<unsigned char>& data);
    // Fill the placeholders with the text's bytes, 0 past its end.
    juce::MidiMessage PrepareMsg(std::string text);
    // Fill placeholder i with params[i]; params holds kParameterCount bytes.
    juce::MidiMessage PrepareMsg(const unsigned char* params);

    // The MIDI message for the bytes as they currently stand.
    juce::MidiMessage prepareMessage() const;

    // True when the message matches the template; its values are then captured.
    bool ProcessMsg(const juce::MidiMessage& message);
    // The comparison and capture on raw bytes (a System Exclusive body or a channel
    // message's raw bytes).
    bool processData(const unsigned char* data, size_t size);

    // Same template: equal length, equal placeholder positions and equal fixed bytes.
    bool operator==(const SysExMessage& other) const;
    bool operator!=(const SysExMessage& other) const { return !(*this == other); }

    // Position of the i-th placeholder; 0 when there is no such placeholder.
    uint32_t VarIndex(int i) const;
    // Where the variable data begins: templateLength for a template with variable data,
    // else the first placeholder's position, else 0.
    uint32_t VarDataIndex() const;

    // Field readers. Each reads at the cursor and advances it (BYTE_raw excepted); one that
    // would run past the end throws std::runtime_error and leaves the cursor alone.
    void DATA(uint32_t& pos, uint32_t length, void* destination) const;
    std::string STRING(uint32_t& pos, uint32_t width) const;
    uint32_t UINT32(uint32_t& pos) const;    // big-endian, raw 8-bit bytes
    uint64_t UINT64_L7(uint32_t& pos) const; // ten 7-bit groups, least significant first
    uint32_t UINT32_L7(uint32_t& pos) const; // five 7-bit groups, least significant first
    uint16_t UINT16_L7(uint32_t& pos) const; // two 7-bit groups, least significant first
    uint8_t UINT8_L7(uint32_t& pos) const;
    uint8_t BYTE(uint32_t& pos) const;
    uint8_t BYTE_raw(uint32_t pos) const;

    // The current bytes: the template with filled or captured values and variable data.
    std::vector<unsigned char> bytes;
    // The number of bytes the template was built with.
    uint64_t templateLength;
    // Ascending positions of the template's placeholders.
    std::vector<uint32_t> placeholders;
    bool hasVarData;
    bool isSysEx;

private:
    // Drops variable data that an earlier fill of this copy appended.
    void truncateToTemplate();
    // Throws the reader error unless `wanted` bytes are available at pos.
    void requireBytes(const char* what, uint32_t pos, uint64_t wanted) const;
};
