/*
 * Turns a clip of unit records into the bytes of a clip file and back. Encode writes the fields in
 * file order and leaves the checking to Decode, which first proves that the counts, the sizes and
 * the file's length agree, and only then reads the fields. Neither function keeps state between
 * calls.
 */
#include "Device/ClipFile.h"

#include <cstring>

namespace
{
void put32(juce::MemoryOutputStream& out, uint32_t value)
{
    out.writeInt(static_cast<int>(value)); // little-endian
}

// Built byte by byte, since fields such as the one at offset 27 are unaligned. Each byte is
// widened before its shift: 0x80 << 24 would not fit a signed int.
uint32_t read32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
           | (static_cast<uint32_t>(p[3]) << 24);
}
} // namespace

juce::MemoryBlock ClipFile::Encode(const ClipboardData& clip)
{
    juce::MemoryOutputStream out;
    put32(out, clip.supportFlags);
    out.writeInt64(static_cast<juce::int64>(clip.supportMask));
    char name[kNameLength] = {};
    // A longer name is cut to ten bytes; a shorter one keeps the zeros after it.
    std::memcpy(name, clip.name.data(), std::min(clip.name.size(), kNameLength));
    out.write(name, kNameLength);
    out.writeByte(static_cast<char>(clip.unitRecords.size() & 0xFF));
    put32(out, 0);
    uint32_t total = 0;
    for (const auto& record : clip.unitRecords)
        total += static_cast<uint32_t>(record.getSize());
    put32(out, total);
    for (const auto& record : clip.unitRecords)
        out.write(record.getData(), record.getSize());
    out.writeByte(static_cast<char>(clip.effectIds.size() & 0xFF));
    for (const uint32_t id : clip.effectIds)
        put32(out, id);
    return out.getMemoryBlock();
}

bool ClipFile::Decode(const void* data, size_t size, ClipboardData& out)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr || size < kRecordsOffset + 1)
        return false;
    const size_t count = bytes[22];
    const uint64_t total = read32(bytes + 27);
    // Every record must be one unit record: the records are spliced into patches at
    // offsets counted in that size.
    if (total != static_cast<uint64_t>(count) * kUnitRecordSize)
        return false;
    // Must pass before the id count is read at that offset. The total is at most 255 * 24 = 6120
    // here, so the sum cannot wrap.
    if (kRecordsOffset + total + 1 > size)
        return false;
    // With two records the total is 48: the id count is byte 79, the ids start at 80 and the file
    // must be 88 bytes long.
    const size_t idCount = bytes[kRecordsOffset + total];
    // One id per slot, and one record per slot.
    if (idCount != count || kRecordsOffset + total + 1 + 4 * uint64_t { idCount } != size)
        return false;

    ClipboardData read;
    read.supportFlags = read32(bytes);
    read.supportMask = static_cast<uint64_t>(read32(bytes + 4)) | (static_cast<uint64_t>(read32(bytes + 8)) << 32);
    const auto* name = reinterpret_cast<const char*>(bytes + 12);
    const auto* nul = static_cast<const char*>(std::memchr(name, 0, kNameLength));
    read.name.assign(name, nul != nullptr ? static_cast<size_t>(nul - name) : kNameLength);
    for (size_t k = 0; k < count; ++k)
        read.unitRecords.emplace_back(bytes + kRecordsOffset + k * kUnitRecordSize, kUnitRecordSize);
    const unsigned char* ids = bytes + kRecordsOffset + total + 1;
    for (size_t k = 0; k < idCount; ++k)
        read.effectIds.push_back(read32(ids + 4 * k));

    // The flags, mask and name replace what `out` held, while records and ids are added behind its
    // own.
    out.supportFlags = read.supportFlags;
    out.supportMask = read.supportMask;
    out.name = read.name;
    for (auto& record : read.unitRecords)
        out.unitRecords.push_back(std::move(record));
    out.effectIds.insert(out.effectIds.end(), read.effectIds.begin(), read.effectIds.end());
    return true;
}
