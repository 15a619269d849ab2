#pragma once

#include "Device/TonewrightDeviceDefines.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

// Readers and writers of the pedal's byte formats: fixed-width fields, little-endian
// integers at any offset, tagged chunks and the texts inside them. Every function is
// stateless, neither logs nor throws, and reports failure as a null or empty result.
class ParsingUtils
{
public:
    // A chunk tag as the 32-bit little-endian value of its four bytes in file order, so
    // MakeTag("EDTB") matches the bytes E, D, T, B.
    static constexpr uint32_t MakeTag(const char (&text)[5])
    {
        return static_cast<uint32_t>(static_cast<unsigned char>(text[0]))
               | static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 8
               | static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 16
               | static_cast<uint32_t>(static_cast<unsigned char>(text[3])) << 24;
    }

    // Bytes ">>>" and NUL, and "<<<" and NUL: the start and end of a category section of
    // the effect-module list file.
    static constexpr uint32_t kCategoryChunk = 0x003E3E3Eu;
    static constexpr uint32_t kCategoryEndChunk = 0x003C3C3Cu;

    // --- Fixed-width fields. Each reads or writes exactly the bytes its width names. ---

    // The bytes up to the first NUL, at most maxLength of them.
    static std::string ReadString(const void* data, int maxLength);
    // Copies the text into the field, cut to its length, and fills the rest with NUL
    // bytes; a text that fills the field gets no terminator.
    static void WriteString(const std::string& text, void* field, int fieldLength);

    static uint32_t Uint32at(const void* data);
    static uint64_t Uint64at(const void* data);
    static void Uint32to(uint32_t value, void* data);

    // --- Chunks: a 4-byte tag, a 4-byte little-endian size, then the data. ---

    // The data of the first chunk with this tag at or after `start`, or null. A match
    // counts only when its size field lies inside the block. The size is passed back as
    // stored: in the effect-module list file that field holds a category, not a length,
    // so callers that read the data must bound it by getSize() - dataOffset themselves.
    static unsigned char* FindChunk(juce::MemoryBlock& block, uint32_t start, uint32_t tag, uint32_t& size,
                                    uint32_t* dataOffset = nullptr);
    // The last occurrence of the tag (a pointer to the tag itself), or null; `offset`
    // receives the offset of the size field after it.
    static unsigned char* FindLastChunk(juce::MemoryBlock& block, uint32_t tag, uint32_t* offset = nullptr);
    // The JSON object that follows the tag: the text from the first "{" to its matching
    // "}", each byte taken as one character. Empty when there is none.
    static juce::String GetJsonChunk(juce::MemoryBlock& block, uint32_t tag);

    // --- The pedal's effect-module list file. ---

    // The records of every category section in file order, leaving out empty slots (an
    // effect id of zero).
    static std::vector<FileList> ParseHwFileList(juce::MemoryBlock& contents);

    // --- Text. ---

    // Shift-JIS to UTF-8 (fromShiftJis true) or back. The text ends at its first NUL.
    // Bytes that are not valid in the source encoding give an unchanged copy of the text;
    // a character that the target encoding cannot hold gives an empty string.
    static std::string convertString(const std::string& text, bool fromShiftJis);

    // --- Patch data blocks: "PTCF", total size, support flags, slot count, support mask,
    // name at 26, slot effect ids at 36, then tagged chunks (memo, unit records, patch
    // values). ---

    // The largest total size a patch data block may state. Real blocks hold a few hundred
    // bytes (the pedal's own block size is a 14-bit number); the bound only keeps a
    // hostile header from deciding a huge allocation.
    static constexpr uint32_t kMaxPatchBlockSize = 64 * 1024;

    // Decodes a block into the patch and keeps it at the total size from its header: a
    // longer block is cut, a shorter one padded with zeros, and a chunk cut short by the
    // end of the bytes (its size field included) is read as far as it goes, the bits past
    // them reading as 0.
    // False, with the patch unchanged, when the block has no "PTCF", is shorter than its
    // header, states a total size below the header or above kMaxPatchBlockSize, has more
    // slot ids than that size holds, or has a unit-record chunk too small for its slots.
    // False too when the memo chunk of the interface language is missing; name, support
    // and slot ids have then already been replaced.
    static bool ParsePatchData(juce::MemoryBlock& block, DevicePatch& patch);
    // Reads a whole patch file and decodes it; false when it cannot be read or is empty.
    static bool ParsePatchFile(juce::File file, DevicePatch& patch);
    // Decodes the unit records of the patch's slots from `length` bytes of "EDTB" data,
    // reading nothing past them: bits past the end read as 0, so a missing record decodes
    // as an empty slot. False when the data holds fewer records than the patch has slots.
    static bool parsePatchEditBuffer(const unsigned char* data, uint32_t length, DevicePatch& patch);

    // The index of the highest set bit; 0 when only bit 0 or none is set.
    static int GetFirstBitPosition(uint32_t flags);

    // Packs `count` values (at most the table's) into a bit-packed record of `length`
    // bytes. Bits are ORed in, so the caller clears the record first. False, with nothing
    // written, when the values' bits do not fit in the record.
    static bool CompressDataArray(unsigned char* destination, size_t length, const uint32_t* values, uint32_t count,
                                  const std::vector<uint32_t>& widths);
    // Reads `count` values (at most the table's) from a bit-packed record of `length`
    // bytes; bits past its end read as 0.
    static void DecompressDataArray(const unsigned char* source, size_t length, uint32_t* values, uint32_t count,
                                    const std::vector<uint32_t>& widths);

    // Replaces the data of the text chunk with this tag by the text, NUL-padded to a
    // multiple of 4, and rewrites the block's total size. False when the block has no such
    // chunk past its header or the chunk's size runs past the block.
    static bool WritePaddedStringChunk(juce::MemoryBlock& block, uint32_t tag, std::string text);

    // The bytes packed 7 bits a byte for the pedal, with the CRC-32 of the unpacked bytes.
    static void ConvertBlockForHardware(const unsigned char* data, size_t length, juce::MemoryBlock& output,
                                        uint32_t& crc);
    // The same for a block zero-padded or cut to `size` bytes. The caller's block is not
    // touched.
    static juce::MemoryBlock ConvertBlockForHardware(const juce::MemoryBlock* block, uint32_t size, uint32_t& crc);
};
