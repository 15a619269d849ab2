#include "Utils/ParsingUtils.h"

#include "Platform/TextEncoding.h"

#include <algorithm>
#include <cstring>

namespace
{
const unsigned char* bytesOf(const void* data)
{
    return static_cast<const unsigned char*>(data);
}
} // namespace

std::string ParsingUtils::ReadString(const void* data, int maxLength)
{
    if (data == nullptr || maxLength <= 0)
        return {};
    const auto* begin = static_cast<const char*>(data);
    const auto* nul = static_cast<const char*>(std::memchr(begin, 0, static_cast<size_t>(maxLength)));
    return std::string(begin, nul != nullptr ? static_cast<size_t>(nul - begin) : static_cast<size_t>(maxLength));
}

void ParsingUtils::WriteString(const std::string& text, void* field, int fieldLength)
{
    if (field == nullptr || fieldLength <= 0)
        return;
    const size_t length = static_cast<size_t>(fieldLength);
    const size_t copied = std::min(text.size(), length);
    std::memcpy(field, text.data(), copied);
    std::memset(static_cast<char*>(field) + copied, 0, length - copied);
}

uint32_t ParsingUtils::Uint32at(const void* data)
{
    const auto* b = bytesOf(data);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16
           | static_cast<uint32_t>(b[3]) << 24;
}

uint64_t ParsingUtils::Uint64at(const void* data)
{
    const auto* b = bytesOf(data);
    return static_cast<uint64_t>(Uint32at(b)) | static_cast<uint64_t>(Uint32at(b + 4)) << 32;
}

void ParsingUtils::Uint32to(uint32_t value, void* data)
{
    auto* b = static_cast<unsigned char*>(data);
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<unsigned char>(value >> (8 * i));
}

unsigned char* ParsingUtils::FindChunk(juce::MemoryBlock& block, uint32_t start, uint32_t tag, uint32_t& size,
                                       uint32_t* dataOffset)
{
    const size_t total = block.getSize();
    if (total < 4 || start > total - 4)
        return nullptr;
    auto* data = static_cast<unsigned char*>(block.getData());
    // A match whose size field would run past the end is no match, and every later
    // offset is closer to the end still.
    for (size_t i = start; i + 8 <= total; ++i)
    {
        if (Uint32at(data + i) != tag)
            continue;
        size = Uint32at(data + i + 4);
        if (dataOffset != nullptr)
            *dataOffset = static_cast<uint32_t>(i + 8);
        return data + i + 8;
    }
    return nullptr;
}

unsigned char* ParsingUtils::FindLastChunk(juce::MemoryBlock& block, uint32_t tag, uint32_t* offset)
{
    const size_t total = block.getSize();
    if (total < 4)
        return nullptr;
    auto* data = static_cast<unsigned char*>(block.getData());
    for (size_t i = total - 4 + 1; i-- > 0;)
    {
        if (Uint32at(data + i) != tag)
            continue;
        if (offset != nullptr)
            *offset = static_cast<uint32_t>(i + 4);
        return data + i;
    }
    return nullptr;
}

juce::String ParsingUtils::GetJsonChunk(juce::MemoryBlock& block, uint32_t tag)
{
    const size_t total = block.getSize();
    const auto* data = bytesOf(block.getData());

    // Skip to just past the tag and its size field; the size itself is not trusted, the
    // braces delimit the object.
    size_t i = 0;
    bool seen = false;
    while (!seen && i + 5 <= total)
    {
        if (Uint32at(data + i) == tag)
        {
            i += 8;
            seen = true;
        }
        else
        {
            ++i;
        }
    }

    // The bytes are 8-bit text as stored: each becomes the character of the same code
    // (Latin-1), so no byte sequence can be misread as a multi-byte character.
    std::string utf8;
    int depth = 0;
    for (; i < total; ++i)
    {
        const unsigned char c = data[i];
        if (c == '{')
            ++depth;
        if (depth <= 0)
            continue;
        if (c < 0x80)
        {
            if (c != 0)
                utf8 += static_cast<char>(c);
        }
        else
        {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
        if (c == '}' && --depth == 0)
            break;
    }
    return juce::String::fromUTF8(utf8.data(), static_cast<int>(utf8.size()));
}

std::vector<FileList> ParsingUtils::ParseHwFileList(juce::MemoryBlock& contents)
{
    std::vector<FileList> records;
    const size_t total = contents.getSize();
    const auto* data = bytesOf(contents.getData());
    size_t p = 0;
    while (p < total)
    {
        size_t section = total;
        for (size_t i = p; i + 4 <= total; ++i)
        {
            if (Uint32at(data + i) == kCategoryChunk)
            {
                section = i;
                break;
            }
        }
        if (section == total)
            break;

        // Past the tag and the category, then past the zero bytes that may pad the header.
        p = section + 8;
        while (p < total && data[p] == 0)
            ++p;

        for (bool first = true; p + FileList::kSize <= total && data[p] != '<'; first = false)
        {
            // A well-formed section always ends with its end tag, so only the first
            // record may reach the last byte of the file.
            if (!first && p + FileList::kSize >= total)
                break;
            FileList record;
            std::memcpy(record.data.data(), data + p, FileList::kSize);
            if (Uint32at(data + p + 19) != 0)
                records.push_back(record);
            p += FileList::kSize;
        }
    }
    return records;
}

std::string ParsingUtils::convertString(const std::string& text, bool fromShiftJis)
{
    if (text.empty())
        return {};
    // The device's texts end at their first NUL; what follows is padding.
    const size_t length = std::min(text.size(), text.find('\0'));
    std::string converted;
    switch (Platform::convertShiftJis(text.data(), length, fromShiftJis, converted))
    {
        case Platform::ConversionResult::converted: return converted;
        case Platform::ConversionResult::invalidInput: return text;
        case Platform::ConversionResult::unrepresentable: break;
    }
    return {};
}
