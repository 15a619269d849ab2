// Any bytes as a clip file: the reader must stay inside them, and a clip it accepts must
// be exactly what the writer makes of it again, with every record a whole unit record
// and one id per record.
#include "Device/ClipFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ClipboardData clip;
    if (!ClipFile::Decode(data, size, clip))
    {
        if (!clip.unitRecords.empty() || !clip.effectIds.empty() || !clip.name.empty())
            std::abort();
        return 0;
    }
    if (clip.effectIds.size() != clip.unitRecords.size())
        std::abort();
    for (const auto& record : clip.unitRecords)
        if (record.getSize() != ClipFile::kUnitRecordSize)
            std::abort();
    // The name is kept up to its first zero byte, so only a file whose name field is
    // zero after that point comes back byte for byte.
    const juce::MemoryBlock again = ClipFile::Encode(clip);
    if (again.getSize() != size)
        std::abort();
    const auto* bytes = static_cast<const unsigned char*>(again.getData());
    for (size_t i = 0; i < size; ++i)
    {
        const bool inName = i >= 12 && i < 22;
        const bool zeroInFile = inName && std::memchr(data + 12, 0, i - 12 + 1) != nullptr;
        if (i >= 23 && i < 27)
            continue; // the reserved word is not kept
        if (zeroInFile ? bytes[i] != 0 : bytes[i] != data[i])
            std::abort();
    }
    return 0;
}
