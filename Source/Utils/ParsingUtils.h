#pragma once

#include "Utils/FileList.h"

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

    // The patch data operations join this class here.
};
