// Any bytes as a list file, a chunked file or a text field: the readers must stay inside
// the data and every pointer they return must point into it.
#include "Utils/ParsingUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
void check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first eight bytes choose a tag and a start offset; the rest is the file.
    uint32_t tag = ParsingUtils::MakeTag("EDTB");
    uint32_t start = 0;
    if (size >= 8)
    {
        tag = ParsingUtils::Uint32at(data);
        start = ParsingUtils::Uint32at(data + 4) % 64;
        data += 8;
        size -= 8;
    }
    juce::MemoryBlock block(data, size);
    const auto* begin = static_cast<const unsigned char*>(block.getData());
    const auto* end = begin + block.getSize();

    for (const auto& record : ParsingUtils::ParseHwFileList(block))
    {
        check(record.FileName().size() <= 13);
        check(record.Version().size() <= 4);
    }

    for (const uint32_t t : { tag, ParsingUtils::kCategoryChunk, ParsingUtils::kCategoryEndChunk })
    {
        uint32_t chunkSize = 0;
        uint32_t dataOffset = 0;
        if (const unsigned char* found = ParsingUtils::FindChunk(block, start, t, chunkSize, &dataOffset))
        {
            check(found == begin + dataOffset && found <= end && dataOffset >= start + 8);
            // How a caller takes the chunk's data: never more than the block still holds.
            const size_t available = static_cast<size_t>(end - found);
            const size_t take = chunkSize < available ? chunkSize : available;
            check(ParsingUtils::ReadString(found, static_cast<int>(take)).size() <= take);
        }
        uint32_t tagOffset = 0;
        if (const unsigned char* last = ParsingUtils::FindLastChunk(block, t, &tagOffset))
        {
            check(last >= begin && last + 4 <= end && last + 4 == begin + tagOffset);
            check(ParsingUtils::Uint32at(last) == t);
        }
        const juce::String json = ParsingUtils::GetJsonChunk(block, t);
        check(json.isEmpty() || json[0] == '{');
    }

    const std::string text(reinterpret_cast<const char*>(begin), block.getSize());
    ParsingUtils::convertString(text, true);
    ParsingUtils::convertString(text, false);
    return 0;
}
