#pragma once

#include "Device/TonewrightDeviceDefines.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// The clip file: a run of unit records cut from a patch, with the slot effect ids and the
// support of the patch it came from. All integers little-endian:
//   0   4      support flags
//   4   8      support mask
//   12  10     name, zero-padded, no terminator when it fills the field
//   22  1      N, the number of unit records
//   23  4      zero
//   27  4      S, the size of the records together
//   31  S      the records
//   31+S 1     M, the number of effect ids
//   32+S 4*M   the ids
// There is no magic and no checksum, so a file from elsewhere is only trusted once every
// count and size in it agrees with the others and with the file's length.
namespace ClipFile
{
constexpr size_t kNameLength = 10;
constexpr size_t kRecordsOffset = 31;
// The size of one packed unit record (189 bits in 24 bytes).
constexpr size_t kUnitRecordSize = 24;

// The largest clip file: 255 records and 255 ids, the most its one-byte counts allow.
constexpr size_t kMaxFileSize = kRecordsOffset + 255 * kUnitRecordSize + 1 + 255 * 4;

// The file's bytes. Counts above 255 are stored modulo 256, as the format has one byte
// for them; such a clip does not read back.
juce::MemoryBlock Encode(const ClipboardData& clip);

// Reads the fields of a clip file into `out`, appending to its vectors. False, with `out`
// unchanged, unless the file is exactly as long as its counts say, every record has the
// unit-record size and there is one effect id per record (one per slot of the clip).
bool Decode(const void* data, size_t size, ClipboardData& out);
} // namespace ClipFile
