#pragma once

#include <array>
#include <cstring>
#include <string>

// One 26-byte record of the pedal's effect-module list file, kept as its raw bytes:
//   0-12  module file name, NUL-padded (13 characters fill it without a terminator)
//   13-16 version text, NUL-padded
//   17    favourite flag
//   18    present flag (0 announces a removal)
//   19-22 effect id, little-endian; all zero marks an empty slot
//   23-25 carried unchanged
struct FileList
{
    static constexpr size_t kSize = 26;

    std::array<unsigned char, kSize> data {};

    std::string FileName() const { return field(0, 13); }
    std::string Version() const { return field(13, 4); }

private:
    std::string field(size_t offset, size_t width) const
    {
        const auto* begin = reinterpret_cast<const char*>(data.data()) + offset;
        const auto* nul = static_cast<const char*>(std::memchr(begin, 0, width));
        return std::string(begin, nul != nullptr ? static_cast<size_t>(nul - begin) : width);
    }
};
