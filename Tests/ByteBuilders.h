#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

// Little-endian builders for the binary files and blocks the tests make by hand: bytes held
// in a std::string, 32-bit fields written in place or appended, and tagged chunks.
namespace ByteBuilders
{
using Bytes = std::string;

inline void put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

inline Bytes le32(uint32_t v)
{
    Bytes b(4, '\0');
    put32(b, 0, v);
    return b;
}

// A tag, its stated size (the data's length unless given) and the data.
inline Bytes chunk(const std::string& tag, const Bytes& data, int64_t statedSize = -1)
{
    return tag + le32(statedSize < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(statedSize)) + data;
}

// The text `times` times over, for inputs nested or repeated far beyond any fixture file.
inline Bytes repeat(const Bytes& text, int times)
{
    Bytes out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// The block owns a copy of exactly these bytes, so AddressSanitizer sees any read past them.
inline juce::MemoryBlock block(const Bytes& bytes)
{
    return juce::MemoryBlock(bytes.data(), bytes.size());
}
} // namespace ByteBuilders
