#pragma once

// Clip files laid out by hand, field by field, for the tests of the clip reader and writer.
#include "ByteBuilders.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ClipFixture
{
using ByteBuilders::Bytes;

inline Bytes file(uint32_t flags, uint64_t mask, const std::string& name, const std::vector<Bytes>& records,
                  const std::vector<uint32_t>& ids)
{
    using namespace ByteBuilders;
    Bytes b = le32(flags) + le32(static_cast<uint32_t>(mask)) + le32(static_cast<uint32_t>(mask >> 32));
    Bytes field = name.substr(0, 10);
    field.resize(10, '\0');
    b += field;
    b += static_cast<char>(records.size());
    b += le32(0);
    size_t total = 0;
    for (const auto& r : records)
        total += r.size();
    b += le32(static_cast<uint32_t>(total));
    for (const auto& r : records)
        b += r;
    b += static_cast<char>(ids.size());
    for (uint32_t id : ids)
        b += le32(id);
    return b;
}
} // namespace ClipFixture
