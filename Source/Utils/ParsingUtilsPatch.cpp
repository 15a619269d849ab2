#include "Utils/ParsingUtils.h"

#include "Device/Common/VelkDevice.h"
#include "Platform/RegularFile.h"
#include "Server/ServerConnection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr uint32_t kMagic = ParsingUtils::MakeTag("PTCF");
constexpr uint32_t kMemoEnglish = ParsingUtils::MakeTag("TXE1");
constexpr uint32_t kMemoJapanese = ParsingUtils::MakeTag("TXJ1");
constexpr uint32_t kUnitRecords = ParsingUtils::MakeTag("EDTB");
constexpr uint32_t kValuesGen1 = ParsingUtils::MakeTag("PPRM");
constexpr uint32_t kValuesGen2 = ParsingUtils::MakeTag("PRM2");

constexpr size_t kTotalSizeOffset = 4;
constexpr size_t kFlagsOffset = 8;
constexpr size_t kSlotCountOffset = 12;
constexpr size_t kMaskOffset = 16;
constexpr size_t kNameOffset = 26;
constexpr int kNameLength = 10;
constexpr size_t kSlotIdsOffset = 36;
// Chunks follow the header and the name; searching from here keeps a name that happens to
// spell a tag from being taken for a chunk.
constexpr uint32_t kChunkSearchStart = 40;

constexpr uint32_t kUnitRecordSize = 24;
constexpr uint32_t kUnitValueCount = 21;

// A chunk found in a block: its data's offset, its size and a pointer to its data.
struct Chunk
{
    bool found = false;
    // The whole size field lies inside the block; a tag at the very end of a cut block
    // has only the size bytes that were kept, the others reading as 0.
    bool sizeStated = false;
    uint64_t dataOffset = 0;
    uint32_t size = 0;
    const unsigned char* data = nullptr; // null when not one byte of data is present

    // The bytes of its data that lie inside the block: a chunk cut short by the end of
    // the block is read as far as it goes.
    uint32_t bytesIn(const juce::MemoryBlock& block) const
    {
        if (!found || dataOffset >= block.getSize())
            return 0;
        return static_cast<uint32_t>(std::min<uint64_t>(size, block.getSize() - dataOffset));
    }
};

// The first tag at or after `start` whose four bytes lie inside the block. A patch block
// cut just after a tag still holds that chunk, so the tag counts even when its size field
// is cut: like every other bit past the end of a block, the missing size bits read as 0.
Chunk findChunk(const juce::MemoryBlock& block, uint64_t start, uint32_t tag)
{
    Chunk chunk;
    const size_t size = block.getSize();
    const auto* bytes = static_cast<const unsigned char*>(block.getData());
    for (uint64_t i = start; i + 4 <= size; ++i)
    {
        if (ParsingUtils::Uint32at(bytes + i) != tag)
            continue;
        chunk.found = true;
        chunk.dataOffset = i + 8;
        chunk.sizeStated = chunk.dataOffset <= size;
        for (uint64_t b = i + 4; b < chunk.dataOffset && b < size; ++b)
            chunk.size |= static_cast<uint32_t>(bytes[b]) << (8 * (b - i - 4));
        if (chunk.dataOffset < size)
            chunk.data = bytes + chunk.dataOffset;
        break;
    }
    return chunk;
}

uint64_t widthMask(uint32_t width)
{
    return width >= 64 ? ~uint64_t { 0 } : (uint64_t { 1 } << width) - 1;
}
} // namespace

int ParsingUtils::GetFirstBitPosition(uint32_t flags)
{
    for (int bit = 31; bit >= 1; --bit)
        if ((flags >> bit) & 1u)
            return bit;
    return 0;
}

bool ParsingUtils::CompressDataArray(unsigned char* destination, size_t length, const uint32_t* values, uint32_t count,
                                     const std::vector<uint32_t>& widths)
{
    const size_t n = std::min<size_t>(count, widths.size());
    uint64_t bitsNeeded = 0;
    for (size_t i = 0; i < n; ++i)
        bitsNeeded += widths[i];
    if (bitsNeeded > uint64_t { length } * 8 || (bitsNeeded > 0 && destination == nullptr))
        return false;

    uint64_t offset = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const uint32_t width = std::min<uint32_t>(widths[i], 32);
        if (width > 0)
        {
            const uint64_t bits = (values[i] & widthMask(width)) << (offset % 8);
            const uint64_t first = offset / 8;
            const uint64_t last = (offset + width - 1) / 8;
            for (uint64_t b = first; b <= last; ++b)
                destination[b] |= static_cast<unsigned char>(bits >> (8 * (b - first)));
        }
        offset += widths[i];
    }
    return true;
}

void ParsingUtils::DecompressDataArray(const unsigned char* source, size_t length, uint32_t* values, uint32_t count,
                                       const std::vector<uint32_t>& widths)
{
    if (source == nullptr)
        length = 0;
    const size_t n = std::min<size_t>(count, widths.size());
    uint64_t offset = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const uint32_t width = std::min<uint32_t>(widths[i], 32);
        uint64_t bits = 0;
        if (width > 0)
        {
            const uint64_t first = offset / 8;
            const uint64_t last = (offset + width - 1) / 8;
            for (uint64_t b = first; b <= last && b < length; ++b)
                bits |= static_cast<uint64_t>(source[b]) << (8 * (b - first));
        }
        values[i] = static_cast<uint32_t>((bits >> (offset % 8)) & widthMask(width));
        offset += widths[i];
    }
}

bool ParsingUtils::parsePatchEditBuffer(const unsigned char* data, uint32_t length, DevicePatch& patch)
{
    if (data == nullptr)
        length = 0;
    uint32_t unit = 0;
    for (uint32_t j = 0; j < patch.slotCount; ++j)
    {
        // A record past the end of the data reads as all zeros: an empty slot.
        const uint64_t start = static_cast<uint64_t>(j) * kUnitRecordSize;
        const bool inside = start < length;
        const size_t present = inside ? std::min<uint64_t>(kUnitRecordSize, length - start) : 0;
        uint32_t values[kUnitValueCount] = {};
        DecompressDataArray(inside ? data + start : nullptr, present, values, kUnitValueCount, UNIT_COMP_BIT_TABLE);

        const uint32_t id = values[1];
        if (id == 1)
        {
            // The second slot of the two-slot effect before it.
            if (unit > 0)
                patch.units[unit - 1].type = 1;
            continue;
        }
        if (patch.units.size() <= unit)
            patch.units.emplace_back();
        auto& target = patch.units[unit];
        target.effectId = id;
        // Effects of category 0x1E are never on.
        target.on = (values[0] == 1 && id != 0 && (id >> 24) != 0x1E) ? 1 : 0;
        target.type = 0;
        target.params.assign(values + 2, values + kUnitValueCount);
        ++unit;
    }
    return static_cast<uint64_t>(patch.slotCount) * kUnitRecordSize <= length;
}

bool ParsingUtils::ParsePatchData(juce::MemoryBlock& block, DevicePatch& patch)
{
    const size_t size = block.getSize();
    const auto* data = static_cast<const unsigned char*>(block.getData());
    if (data == nullptr || size < 4)
        return false;
    bool magic = false;
    for (size_t i = 0; i + 4 <= size && !magic; ++i)
        magic = Uint32at(data + i) == kMagic;
    if (!magic)
        return false;

    // The header is read from the start of the block wherever the magic was. Blocks come
    // from users and from the pedal: the stated total size decides the allocation below,
    // so it is bounded, and the slot ids must fit inside it.
    if (size < kSlotIdsOffset)
        return false;
    const uint32_t total = Uint32at(data + kTotalSizeOffset);
    const uint32_t slots = Uint32at(data + kSlotCountOffset);
    if (total > kMaxPatchBlockSize || total < kSlotIdsOffset || slots > (total - kSlotIdsOffset) / 4)
        return false;

    // The kept block has the stated size: a longer input is cut, a shorter one (a block
    // sent or stored with its trailing bytes left off) is padded with zeros.
    auto kept = std::make_shared<juce::MemoryBlock>(total, true);
    kept->copyFrom(data, 0, std::min<size_t>(size, total));

    // Chunks are searched only in the bytes that the input and the kept block share, so a
    // chunk found here is the one a later write finds again in the kept block. A chunk cut
    // short by the end of those bytes is read as far as it goes; the rest reads as 0.
    juce::MemoryBlock& present = total < size ? *kept : block;
    const bool english = ServerConnection::Shared().IsEnglish();
    const Chunk memo = findChunk(present, kChunkSearchStart, english ? kMemoEnglish : kMemoJapanese);
    const Chunk units = findChunk(present, kChunkSearchStart, kUnitRecords);
    // A unit-record chunk whose own size has no room for a record per slot contradicts
    // its header; cutting a block never shrinks a stated size, and the records that
    // later edits write back in place would land in the chunk after it. A size field cut
    // by the end of the block states nothing, so only a whole one is held to the slots.
    if (units.sizeStated && units.size < static_cast<uint64_t>(slots) * kUnitRecordSize)
        return false;

    const int generation = GetFirstBitPosition(Uint32at(data + kFlagsOffset));
    const uint32_t valuesTag = generation == 1 ? kValuesGen2 : kValuesGen1;
    const auto& valuesTable = generation == 1 ? TOTAL_COMP_BIT_TABLE_GEN2 : TOTAL_COMP_BIT_TABLE_GEN1;
    const uint64_t skipped = units.found ? units.size : memo.size;
    Chunk values;
    if (generation == 0 || generation == 1)
        values = findChunk(present, skipped + kChunkSearchStart, valuesTag);

    const auto* header = static_cast<const unsigned char*>(kept->getData());
    patch.slotCount = slots;
    patch.name = ReadString(header + kNameOffset, kNameLength);
    patch.support.flags = Uint32at(header + kFlagsOffset);
    patch.support.version = header[kSlotCountOffset];
    patch.support.mask = Uint64at(header + kMaskOffset);
    patch.effectIds.resize(slots);
    for (uint32_t i = 0; i < slots; ++i)
        patch.effectIds[i] = Uint32at(header + kSlotIdsOffset + 4 * static_cast<size_t>(i));

    if (!memo.found)
        return false;
    // A size that is negative as a signed number stands for no text.
    const int memoLength = static_cast<int32_t>(memo.size) <= 0 ? 0 : static_cast<int>(memo.bytesIn(present));
    const std::string text = ReadString(memo.data, memoLength);
    patch.memo = english ? text : convertString(text, true);

    if (units.found)
        parsePatchEditBuffer(units.data, units.bytesIn(present), patch);

    if (values.found)
        DecompressDataArray(values.data, values.bytesIn(present), patch.values.data(),
                            static_cast<uint32_t>(valuesTable.size()), valuesTable);

    patch.block = std::move(kept);
    return true;
}

bool ParsingUtils::ParsePatchFile(juce::File file, DevicePatch& patch)
{
    // A block never states more than kMaxPatchBlockSize and anything past its stated size is
    // cut anyway, so reading no further changes no result; a FIFO or a device dropped as a
    // patch file is refused instead of stalling or filling memory.
    juce::MemoryBlock contents;
    if (Platform::ReadUserFile(file, kMaxPatchBlockSize, true, contents) != Platform::UserFileResult::Done)
        return false;
    return ParsePatchData(contents, patch);
}

bool ParsingUtils::WritePaddedStringChunk(juce::MemoryBlock& block, uint32_t tag, std::string text)
{
    if (block.getSize() < 4)
        return false;
    const Chunk chunk = findChunk(block, kChunkSearchStart, tag);
    if (!chunk.found || !chunk.sizeStated || chunk.bytesIn(block) < chunk.size)
        return false;

    const size_t padded = (text.size() + 3) & ~size_t { 3 };
    text.resize(padded, '\0');

    block.removeSection(chunk.dataOffset, chunk.size);
    if (padded > 0)
        block.insert(text.data(), padded, chunk.dataOffset);
    auto* data = static_cast<unsigned char*>(block.getData());
    Uint32to(static_cast<uint32_t>(padded), data + chunk.dataOffset - 4);
    Uint32to(static_cast<uint32_t>(block.getSize()), data + kTotalSizeOffset);
    return true;
}

void ParsingUtils::ConvertBlockForHardware(const unsigned char* data, size_t length, juce::MemoryBlock& output,
                                           uint32_t& crc)
{
    crc = VelkDevice::CalcCrc32(data, length);
    const size_t estimate = static_cast<size_t>(std::llround(1.25 * static_cast<double>(length)));
    const size_t needed = length + (length + 6) / 7;
    output.setSize(std::max({ estimate, length + 1, needed }), true);
    output.fillWith(0);
    const uint32_t packed = length > 0 ? VelkDevice::Convert87(static_cast<unsigned char*>(output.getData()), data, length) : 0;
    output.setSize(packed);
}

juce::MemoryBlock ParsingUtils::ConvertBlockForHardware(const juce::MemoryBlock* block, uint32_t size, uint32_t& crc)
{
    juce::MemoryBlock padded(size, true);
    if (block != nullptr && size > 0)
        padded.copyFrom(block->getData(), 0, std::min<size_t>(size, block->getSize()));
    juce::MemoryBlock output;
    ConvertBlockForHardware(static_cast<const unsigned char*>(padded.getData()), size, output, crc);
    return output;
}
