#pragma once

// Builds the pedal's effect-module list file ("FLST_SEQ.VT2") field by field, and module
// files the virtual pedal's default support record accepts.

#include "VfmFixture.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace FxListFile
{
using File = std::vector<uint8_t>;

inline constexpr const char* kName = "FLST_SEQ.VT2";
inline constexpr size_t kFavoriteByte = 17;
inline constexpr size_t kPresentByte = 18;

inline void append(File& to, const File& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// One 26-byte record, written field by field.
inline File record(const std::string& name, const std::string& version, uint8_t favorite, uint8_t present, uint32_t id,
                   File carried = { 0x11, 0x22, 0x33 })
{
    File r(26, 0);
    std::copy_n(name.begin(), std::min<size_t>(13, name.size()), r.begin());
    std::copy_n(version.begin(), std::min<size_t>(4, version.size()), r.begin() + 13);
    r[kFavoriteByte] = favorite;
    r[kPresentByte] = present;
    for (size_t i = 0; i < 4; ++i)
        r[19 + i] = static_cast<uint8_t>(id >> (8 * i));
    std::copy(carried.begin(), carried.end(), r.begin() + 23);
    return r;
}

// A category block: tag, category, `zeros` zero bytes, the records, end tag.
inline File block(uint8_t category, const std::vector<File>& records, size_t zeros = 4)
{
    File b { 0x3E, 0x3E, 0x3E, 0x00, category, 0, 0, 0 };
    b.insert(b.end(), zeros, 0);
    for (const auto& r : records)
        append(b, r);
    append(b, { 0x3C, 0x3C, 0x3C, 0x00 });
    return b;
}

inline File concat(const std::vector<File>& parts)
{
    File all;
    for (const auto& p : parts)
        append(all, p);
    return all;
}

// The support record a module needs to run on the virtual pedal's default support: flag
// bit 1, mask bit 0 at level 1, version 1.
inline Support compatibleSupport()
{
    Support s;
    s.flags = 0x2;
    s.mask = 0x1;
    s.levels[0] = 1;
    s.version = 1;
    return s;
}

// A module file that loads and that the virtual pedal's default support record accepts.
inline File module(uint32_t id)
{
    auto b = VfmFixture::loadableModule(0x2, id);
    ByteBuilders::put32(b, 16, 0x1);
    b[24] = 1;
    b[88] = 1;
    return File(b.begin(), b.end());
}
} // namespace FxListFile
