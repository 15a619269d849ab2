// Blocks shorter than their stated total size, and chunks cut short by the end of a block:
// the pedal may send a patch with its trailing bytes left off, and a stored patch file may
// have been cut. Such a block is padded to its stated size and its chunks are read as far
// as their bytes go, every missing bit reading as 0.
#include "PatchFixture.h"
#include "VfmFixture.h"

#include "Utils/ParsingUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

using namespace PatchFixture;

namespace
{
constexpr uint32_t kX = 0x0B000020;
constexpr uint32_t kY = 0x01000005;
constexpr uint32_t kUnchanged = 0xDEAD;

// 56 bytes, so the value chunk lies past the search start that the unit records' size
// sets (72 + 40) in every chunk order below.
const std::string kMemo = "Warm crunch: lift the level for the solo, then ease back";

struct ExpectedUnit
{
    uint32_t id;
    uint8_t on;
    uint8_t type;
    std::vector<uint32_t> params;
};

std::vector<uint32_t> params(std::map<size_t, uint32_t> set)
{
    std::vector<uint32_t> p(19, 0);
    for (const auto& [index, value] : set)
        p[index] = value;
    return p;
}

using Values = std::array<uint32_t, 26>;

Values values(std::map<size_t, uint32_t> set)
{
    Values v {};
    for (const auto& [index, value] : set)
        v[index] = value;
    return v;
}

Values unchangedValues()
{
    Values v;
    v.fill(kUnchanged);
    return v;
}

// Three slots: X (on, parameters 0, 1 and 18 set), then Y (off) over two slots.
const std::vector<ExpectedUnit> kFullUnits = {
    { kX, 1, 0, params({ { 0, 5 }, { 1, 3 }, { 18, 1 } }) },
    { kY, 0, 1, params({}) },
};
const Values kFullValues = values({ { 0, 0x123 }, { 7, 100 }, { 18, 5 }, { 25, 0x0ABCDEF1 } });

Bytes memoChunk()
{
    return chunk("TXE1", padded(kMemo));
}

Bytes unitChunk()
{
    return chunk("EDTB", unitRecord(1, kX, kFullUnits[0].params) + unitRecord(0, kY) + unitRecord(1, 1));
}

Bytes valueChunk()
{
    return chunk("PRM2", pack(std::vector<uint32_t>(kFullValues.begin(), kFullValues.end()), TOTAL_COMP_BIT_TABLE_GEN2, 32));
}

// The first generation's 12 values; the 14 after them are not the block's and keep what
// the patch held.
Values firstGenerationValues(std::map<size_t, uint32_t> set)
{
    Values v = unchangedValues();
    std::fill(v.begin(), v.begin() + 12, 0u);
    for (const auto& [index, value] : set)
        v[index] = value;
    return v;
}

const Values kFullFirstGenerationValues = firstGenerationValues({ { 0, 0x1AB }, { 7, 101 }, { 11, 9 } });

Bytes firstGenerationValueChunk()
{
    const std::vector<uint32_t> v(kFullFirstGenerationValues.begin(), kFullFirstGenerationValues.begin() + 12);
    return chunk("PPRM", pack(v, TOTAL_COMP_BIT_TABLE_GEN1, 12));
}

Fields fieldsWith(const Bytes& chunks, uint32_t flags = 2)
{
    Fields s;
    s.flags = flags;
    s.name = "AMPS";
    s.slotIds = { kX, kY, 1 };
    s.chunks = chunks;
    return s;
}

// A patch that has been decoded into before: what a decode leaves shows.
DevicePatch previousPatch()
{
    DevicePatch p;
    p.memo = "old memo";
    p.values.fill(kUnchanged);
    return p;
}

enum class Outcome
{
    Decoded,
    NoMemo,  // false after the header fields were taken
    Refused, // false with the patch untouched
};

struct Expected
{
    Outcome outcome;
    std::string memo;
    std::vector<ExpectedUnit> units;
    Values values;
};

// Decodes `bytes` with its total size field set to `total` and checks every decoded field
// and the kept block: the bytes given, then zeros up to the stated size.
void expectDecode(Bytes bytes, uint32_t total, const Expected& e, const std::string& what)
{
    SCOPED_TRACE(what + ", stated total " + std::to_string(total));
    put32(bytes, 4, total);
    auto data = block(bytes);
    DevicePatch p = previousPatch();
    ASSERT_EQ(ParsingUtils::ParsePatchData(data, p), e.outcome == Outcome::Decoded);

    // The header fields are taken before the memo decides the result.
    const bool header = e.outcome != Outcome::Refused;
    EXPECT_EQ(p.name, header ? "AMPS" : "");
    EXPECT_EQ(p.slotCount, header ? 3u : 0u);
    EXPECT_EQ(p.effectIds, header ? (std::vector<uint32_t> { kX, kY, 1 }) : std::vector<uint32_t> {});
    EXPECT_EQ(p.memo, e.memo);
    ASSERT_EQ(p.units.size(), e.units.size());
    for (size_t u = 0; u < e.units.size(); ++u)
    {
        EXPECT_EQ(p.units[u].effectId, e.units[u].id) << "unit " << u;
        EXPECT_EQ(p.units[u].on, e.units[u].on) << "unit " << u;
        EXPECT_EQ(p.units[u].type, e.units[u].type) << "unit " << u;
        EXPECT_EQ(p.units[u].params, e.units[u].params) << "unit " << u;
    }
    EXPECT_EQ(p.values, e.values);

    if (e.outcome != Outcome::Decoded)
    {
        EXPECT_EQ(p.block, nullptr);
        return;
    }
    ASSERT_NE(p.block, nullptr);
    Bytes kept = bytes;
    kept.resize(total, '\0');
    EXPECT_EQ(p.block->getSize(), total);
    EXPECT_EQ(bytesOf(*p.block), kept);
}
} // namespace

TEST(PatchTruncation, StatedTotalAboveTheBytesIsPaddedUpToTheBound)
{
    ScopedLanguage english("en");
    const Bytes whole = build(fieldsWith(memoChunk() + unitChunk() + valueChunk()));
    const uint32_t length = static_cast<uint32_t>(whole.size());
    const Expected decoded { Outcome::Decoded, kMemo, kFullUnits, kFullValues };
    const Expected refused { Outcome::Refused, "old memo", {}, unchangedValues() };
    const struct
    {
        const char* what;
        uint32_t total;
        const Expected& expected;
    } cases[] = {
        { "as stated", length, decoded },
        { "one byte left off", length + 1, decoded },
        { "100 bytes left off", length + 100, decoded },
        { "at the bound", ParsingUtils::kMaxPatchBlockSize, decoded },
        { "past the bound", ParsingUtils::kMaxPatchBlockSize + 1, refused },
        { "largest total", 0xFFFFFFFF, refused },
    };
    for (const auto& c : cases)
        expectDecode(whole, c.total, c.expected, c.what);
}

TEST(PatchTruncation, ChunksCutShortDecodeAsFarAsTheirBytesGo)
{
    ScopedLanguage english("en");
    const Bytes memo = memoChunk();
    const Bytes units = unitChunk();
    const Bytes vals = valueChunk();
    const Bytes firstGenerationVals = firstGenerationValueChunk();
    const ExpectedUnit emptySlot { 0, 0, 0, params({}) };
    const std::vector<ExpectedUnit> emptySlots { emptySlot, emptySlot, emptySlot };
    const struct
    {
        const char* what;
        Bytes leading;
        Bytes last;  // the chunk that is cut
        size_t keep; // its bytes kept, tag and size field included
        Expected expected;
        uint32_t flags = 2; // the generation's support flags
    } cases[] = {
        // A tag cut short is no tag: without its memo the patch fails.
        { "memo tag cut", units + vals, memo, 3, { Outcome::NoMemo, "old memo", {}, unchangedValues() } },
        // A whole tag is the chunk, its missing size bits reading as 0.
        { "memo tag without size", units + vals, memo, 4, { Outcome::Decoded, "", kFullUnits, kFullValues } },
        { "memo size field cut", units + vals, memo, 6, { Outcome::Decoded, "", kFullUnits, kFullValues } },
        { "memo without data", units + vals, memo, 8, { Outcome::Decoded, "", kFullUnits, kFullValues } },
        { "memo cut after 5 bytes", units + vals, memo, 8 + 5, { Outcome::Decoded, "Warm ", kFullUnits, kFullValues } },
        { "memo cut one byte short", units + vals, memo, 8 + 55, { Outcome::Decoded, kMemo.substr(0, 55), kFullUnits, kFullValues } },

        { "unit records' tag cut", memo + vals, units, 3, { Outcome::Decoded, kMemo, {}, kFullValues } },
        // Every record missing: three empty slots. A size of 0 read from a cut size field
        // is no size the chunk stated, so it is not held to the slot count.
        { "unit records' tag without size", memo + vals, units, 4, { Outcome::Decoded, kMemo, emptySlots, kFullValues } },
        { "unit records' size field cut", memo + vals, units, 6, { Outcome::Decoded, kMemo, emptySlots, kFullValues } },
        { "unit records without data", memo + vals, units, 8, { Outcome::Decoded, kMemo, emptySlots, kFullValues } },
        // Parameter 18 of X lies at bit 188, past the 23 bytes present.
        { "first record cut at 23 bytes", memo + vals, units, 8 + 23,
          { Outcome::Decoded, kMemo, { { kX, 1, 0, params({ { 0, 5 }, { 1, 3 } }) }, emptySlot, emptySlot }, kFullValues } },
        // Two bytes of Y's record hold its off flag and id bits 1 to 15.
        { "second record cut at 2 bytes", memo + vals, units, 8 + 26,
          { Outcome::Decoded, kMemo, { kFullUnits[0], { kY & 0x7FFF, 0, 0, params({}) }, emptySlot }, kFullValues } },
        // One byte of the third record holds its on flag and id bit 0: Y's second slot.
        { "third record cut at 1 byte", memo + vals, units, 8 + 49, { Outcome::Decoded, kMemo, kFullUnits, kFullValues } },

        { "values' tag cut", memo + units, vals, 3, { Outcome::Decoded, kMemo, kFullUnits, unchangedValues() } },
        { "values' size field cut", memo + units, vals, 6, { Outcome::Decoded, kMemo, kFullUnits, values({}) } },
        { "values without data", memo + units, vals, 8, { Outcome::Decoded, kMemo, kFullUnits, values({}) } },
        // Value 7 (100 at bit 77) keeps its 3 bits below bit 80.
        { "values cut at 10 bytes", memo + units, vals, 8 + 10,
          { Outcome::Decoded, kMemo, kFullUnits, values({ { 0, 0x123 }, { 7, 4 } }) } },
        // Value 25 (28 bits at bit 228) keeps its 20 bits below bit 248.
        { "values cut at 31 bytes", memo + units, vals, 8 + 31,
          { Outcome::Decoded, kMemo, kFullUnits, values({ { 0, 0x123 }, { 7, 100 }, { 18, 5 }, { 25, 0xCDEF1 } }) } },

        { "first-generation values' tag cut", memo + units, firstGenerationVals, 3,
          { Outcome::Decoded, kMemo, kFullUnits, unchangedValues() }, 1 },
        { "first-generation values without data", memo + units, firstGenerationVals, 8,
          { Outcome::Decoded, kMemo, kFullUnits, firstGenerationValues({}) }, 1 },
        // Value 7 (101 at bit 63) keeps only its lowest bit.
        { "first-generation values cut at 8 bytes", memo + units, firstGenerationVals, 8 + 8,
          { Outcome::Decoded, kMemo, kFullUnits, firstGenerationValues({ { 0, 0x1AB }, { 7, 1 } }) }, 1 },
        // The 86 bits end inside byte 11: the padding byte after them is not needed.
        { "first-generation values cut at 11 bytes", memo + units, firstGenerationVals, 8 + 11,
          { Outcome::Decoded, kMemo, kFullUnits, kFullFirstGenerationValues }, 1 },
    };
    for (const auto& c : cases)
    {
        const Bytes whole = build(fieldsWith(c.leading + c.last, c.flags));
        const Bytes cut = whole.substr(0, whole.size() - c.last.size() + c.keep);
        // The same bytes whether the header still states the whole block (trailing bytes
        // left off) or only what is present (the cut chunk runs past the block).
        expectDecode(cut, static_cast<uint32_t>(whole.size()), c.expected, c.what);
        expectDecode(cut, static_cast<uint32_t>(cut.size()), c.expected, c.what);
    }
}
