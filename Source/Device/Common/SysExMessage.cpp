/*
 * Holds a message template whose 0xFF bytes are placeholders, fills it to build outgoing MIDI
 * messages and matches incoming ones against it. PrepareMsg cuts the bytes back to the template,
 * writes the placeholders and hands over to prepareMessage. ProcessMsg strips the SysEx framing
 * and lets processData compare and then capture, so after a match the readers find the received
 * values in the same bytes. The readers that take pos by reference check the range first and
 * advance it last, so a read that throws leaves pos unchanged.
 */
#include "Device/Common/SysExMessage.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

SysExMessage::SysExMessage(std::vector<unsigned char> templateBytes, bool varData, bool sysEx)
    : bytes(std::move(templateBytes)), templateLength(bytes.size()), hasVarData(varData), isSysEx(sysEx)
{
    // Positions are collected in ascending order, which the comparison loops rely on: 10 FF 20 FF
    // gives placeholders 1 and 3.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == 0xFF)
            placeholders.push_back(static_cast<uint32_t>(i));
}

SysExMessage::SysExMessage(const SysExMessage& other) = default;
SysExMessage& SysExMessage::operator=(const SysExMessage& other) = default;
SysExMessage::~SysExMessage() = default;

void SysExMessage::truncateToTemplate()
{
    // A copy is reused for every request of its command: variable data left from an
    // earlier fill must not be sent along with a request that carries none.
    bytes.resize(static_cast<size_t>(templateLength));
}

juce::MidiMessage SysExMessage::PrepareMsg(std::vector<unsigned char>& data)
{
    truncateToTemplate();

    size_t k = 0;
    // Missing data becomes 0, and k ends as the number of bytes used up. With two placeholders and
    // five data bytes, k is 2 and the other three are left for the variable part.
    for (auto position : placeholders)
        bytes[position] = k < data.size() ? data[k++] : 0;

    // A template without variable data drops the surplus.
    if (hasVarData && data.size() > k)
    {
        const auto start = static_cast<size_t>(VarDataIndex());
        bytes.resize(start + (data.size() - k), 0);
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(k), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start));
    }
    return prepareMessage();
}

juce::MidiMessage SysExMessage::PrepareMsg(std::string text)
{
    truncateToTemplate();

    // Text longer than the placeholders is cut off, shorter text is padded with 0, and none of it
    // goes into variable data.
    for (size_t i = 0; i < placeholders.size(); ++i)
        bytes[placeholders[i]] = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    return prepareMessage();
}

juce::MidiMessage SysExMessage::PrepareMsg(const unsigned char* params)
{
    truncateToTemplate();

    // The caller's block holds kParameterCount bytes; placeholders beyond it take 0.
    for (size_t i = 0; i < placeholders.size(); ++i)
        bytes[placeholders[i]] = i < kParameterCount ? params[i] : 0;
    return prepareMessage();
}

juce::MidiMessage SysExMessage::prepareMessage() const
{
    // JUCE adds the 0xF0 and 0xF7 itself, so `bytes` holds only the body between them.
    if (isSysEx)
        return juce::MidiMessage::createSysExMessage(bytes.data(), static_cast<int>(bytes.size()));

    // A channel template is never longer than three bytes; read only what the template has.
    auto at = [this](size_t i) { return i < bytes.size() ? static_cast<int>(bytes[i]) : 0; };
    switch (templateLength)
    {
        case 2:
            return juce::MidiMessage(at(0), at(1));
        case 3:
            return juce::MidiMessage(at(0), at(1), at(2));
        default:
            return juce::MidiMessage(at(0));
    }
}

bool SysExMessage::ProcessMsg(const juce::MidiMessage& message)
{
    const auto* raw = message.getRawData();
    const int rawSize = message.getRawDataSize();
    if (raw == nullptr || rawSize <= 0)
        return false;

    if (message.isSysEx())
    {
        // The body lies between the leading 0xF0 and a trailing 0xF7.
        const unsigned char* body = raw + 1;
        size_t length = static_cast<size_t>(rawSize) - 1;
        if (length > 0 && body[length - 1] == 0xF7)
            --length;

        // With variable data the template length is a minimum, otherwise it must match exactly:
        // for a template of 8, a body of 10 passes only in the first case.
        if (hasVarData ? length < templateLength : length != templateLength)
            return false;
        return processData(body, length);
    }

    if (isSysEx)
        return false;
    return processData(raw, static_cast<size_t>(rawSize));
}

bool SysExMessage::processData(const unsigned char* data, size_t size)
{
    if (size < templateLength || (size > 0 && data == nullptr))
        return false;

    // Compare the fixed bytes, skipping the ascending placeholder positions.
    size_t next = 0;
    // The comparison ends before anything is written, so a mismatch leaves the earlier contents
    // alone. Template 10 FF 20 accepts 10 05 20 and captures 05, but refuses 10 05 21 at index 2.
    for (size_t i = 0; i < templateLength; ++i)
    {
        if (next < placeholders.size() && placeholders[next] == i)
        {
            ++next;
            continue;
        }
        if (data[i] != bytes[i])
            return false;
    }

    // bytes is a public field; make sure the placeholder positions exist before writing.
    if (bytes.size() < templateLength)
        bytes.resize(static_cast<size_t>(templateLength), 0);
    for (auto position : placeholders)
        bytes[position] = data[position];

    if (hasVarData)
    {
        // Resizing to the received size also drops the tail of a longer reply captured earlier.
        bytes.resize(size, 0);
        std::copy(data + templateLength, data + size, bytes.begin() + static_cast<std::ptrdiff_t>(templateLength));
    }
    return true;
}

// Compares the templates only: placeholder values and variable data are ignored, so a filled copy
// still equals its blank template.
bool SysExMessage::operator==(const SysExMessage& other) const
{
    if (templateLength != other.templateLength || placeholders != other.placeholders)
        return false;
    if (bytes.size() < templateLength || other.bytes.size() < templateLength)
        return false;

    size_t next = 0;
    for (size_t i = 0; i < templateLength; ++i)
    {
        if (next < placeholders.size() && placeholders[next] == i)
        {
            ++next;
            continue;
        }
        if (bytes[i] != other.bytes[i])
            return false;
    }
    return true;
}

uint32_t SysExMessage::VarIndex(int i) const
{
    // The caller cannot tell this 0 from a placeholder that really sits at position 0.
    if (i < 0 || static_cast<size_t>(i) >= placeholders.size())
        return 0;
    return placeholders[static_cast<size_t>(i)];
}

uint32_t SysExMessage::VarDataIndex() const
{
    // Variable data starts right behind the template; without it the first placeholder is the
    // start of the data.
    if (hasVarData)
        return static_cast<uint32_t>(templateLength);
    return placeholders.empty() ? 0 : placeholders.front();
}

void SysExMessage::requireBytes(const char* what, uint32_t pos, uint64_t wanted) const
{
    // 64-bit arithmetic: the pedal chooses the lengths, so pos + wanted must not wrap.
    const uint64_t end = static_cast<uint64_t>(pos) + wanted;
    // A read may end exactly at the last byte: with 12 bytes, 4 from position 8 pass and 4 from
    // position 9 throw. The text reports the end of the read, not its start.
    if (end > bytes.size())
        throw std::runtime_error(std::string("ERROR: Fetching ") + what + " from message at pos: " + std::to_string(end)
                                 + ", data size: " + std::to_string(bytes.size()));
}

// The caller must provide room for `length` bytes at `destination`.
void SysExMessage::DATA(uint32_t& pos, uint32_t length, void* destination) const
{
    requireBytes("DATA", pos, length);
    if (length > 0)
        std::memcpy(destination, bytes.data() + pos, length);
    pos += length;
}

std::string SysExMessage::STRING(uint32_t& pos, uint32_t width) const
{
    requireBytes("STRING", pos, width);
    const auto* start = bytes.data() + pos;
    // The text ends at the first zero byte, or fills the whole width when there is none. The
    // position still moves by the full width: "AB" in a field of 8 returns two characters and
    // advances 8.
    const auto* end = std::find(start, start + width, 0);
    std::string result(start, end);
    pos += width;
    return result;
}

uint32_t SysExMessage::UINT32(uint32_t& pos) const
{
    requireBytes("uint32_t", pos, 4);
    const auto* b = bytes.data() + pos;
    // Highest byte first, all eight bits used: 00 01 02 03 gives 66051.
    const uint32_t value = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16)
                           | (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
    pos += 4;
    return value;
}

uint64_t SysExMessage::UINT64_L7(uint32_t& pos) const
{
    requireBytes("UINT64_L7", pos, 10);
    const auto* b = bytes.data() + pos;
    uint64_t value = 0;
    // Lowest group first; nine groups of 7 bits fill bits 0 to 62, which leaves only bit 63 for
    // the tenth byte.
    for (int i = 0; i < 9; ++i)
        value |= static_cast<uint64_t>(b[i] & 0x7F) << (7 * i);
    value |= static_cast<uint64_t>(b[9] & 0x01) << 63;
    pos += 10;
    return value;
}

uint32_t SysExMessage::UINT32_L7(uint32_t& pos) const
{
    requireBytes("UINT32_L7", pos, 5);
    const auto* b = bytes.data() + pos;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(b[i] & 0x7F) << (7 * i);
    // Four groups fill bits 0 to 27, so only the low four bits of the fifth byte fit. For example,
    // 01 02 00 00 00 gives 1 + 2 * 128 = 257.
    value |= static_cast<uint32_t>(b[4] & 0x0F) << 28;
    pos += 5;
    return value;
}

uint16_t SysExMessage::UINT16_L7(uint32_t& pos) const
{
    requireBytes("UINT16_L7", pos, 2);
    const auto* b = bytes.data() + pos;
    // Low group first: 7F 01 gives 127 + 128 = 255; the largest result is 16383.
    const auto value = static_cast<uint16_t>((b[0] & 0x7F) | ((b[1] & 0x7F) << 7));
    pos += 2;
    return value;
}

uint8_t SysExMessage::UINT8_L7(uint32_t& pos) const
{
    requireBytes("UINT8_L7", pos, 1);
    // Drops the top bit, unlike BYTE, which returns all eight.
    const auto value = static_cast<uint8_t>(bytes[pos] & 0x7F);
    pos += 1;
    return value;
}

uint8_t SysExMessage::BYTE(uint32_t& pos) const
{
    requireBytes("BYTE", pos, 1);
    const auto value = bytes[pos];
    pos += 1;
    return value;
}

// Takes the position by value, so no cursor moves.
uint8_t SysExMessage::BYTE_raw(uint32_t pos) const
{
    requireBytes("BYTE_raw", pos, 1);
    return bytes[pos];
}
