/*
 * Checks how a raw patch block is decoded into a DevicePatch, edited and packed again. One block
 * is spelled out byte by byte and pinned against the fixture's builder; many other tests then
 * describe a block with Fields, turn it into bytes with `build` and hand it to ParsePatchData.
 * Failure tests start from a patch full of marker values, so what a decode wrote and what it left
 * can be told apart. The memo chunk in use depends on the interface language, so a ScopedLanguage
 * is set before a whole block is decoded. Further tests cover bit packing, writing name and memo
 * back, the hardware form of a block, files and patch copies.
 */
#include "PatchFixture.h"
#include "TempHome.h"
#include "VfmFixture.h"

#include "Device/Common/VelkDevice.h"
#include "Utils/ParsingUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace PatchFixture;

namespace
{
constexpr uint32_t kX = 0x0B000020;
constexpr uint32_t kY = 0x01000005;

// A second-generation patch of three slots (X, then Y over two slots), every byte worked
// out by hand from the layout rather than by the fixture's packer.
const unsigned char kHandBlock[] = {
    'P', 'T', 'C', 'F', 0xB4, 0x00, 0x00, 0x00, // magic, total size 180
    0x02, 0x00, 0x00, 0x00,                     // support flags: second generation
    0x03, 0x00, 0x00, 0x00,                     // 3 slots (support version 3)
    0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, // support mask 0x100000005
    0x00, 0x00,                                     // not read
    'A', 'M', 'P', 'S', 0, 0, 0, 0, 0, 0,           // name
    0x20, 0x00, 0x00, 0x0B,                         // slot 0: X
    0x05, 0x00, 0x00, 0x01,                         // slot 1: Y
    0x01, 0x00, 0x00, 0x00,                         // slot 2: second slot of Y
    'T', 'X', 'E', '1', 0x04, 0x00, 0x00, 0x00, 'H', 'i', 0, 0, // English memo
    'E', 'D', 'T', 'B', 0x48, 0x00, 0x00, 0x00,                 // 3 unit records
    // X on: bit 0 set, id << 1 = 0x16000040; parameter 0 = 5 at bit 30 (byte 3 bit 6,
    // byte 4 bit 0); parameter 1 = 3 at bit 42 (byte 5 bits 2, 3); parameter 18 = 1 at
    // bit 188 (byte 23 bit 4).
    0x41, 0x00, 0x00, 0x56, 0x01, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10,
    // Y off: id << 1 = 0x0200000A.
    0x0A, 0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // on, id 1.
    0x03, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    'P', 'R', 'M', '2', 0x20, 0x00, 0x00, 0x00,
    // value 0 = 0x123 (bits 0-10); value 7 = 100 at bit 77 (0x64 << 5 = 0xC80 from byte
    // 9); value 18 = 5 at bit 161 (0x0A in byte 20); value 25 = 0x0ABCDEF1 at bit 228
    // (0xABCDEF10 from byte 28).
    0x23, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0x10,
    0xEF, 0xCD, 0xAB,
};

Bytes handBytes()
{
    // The length comes from sizeof because the block is full of zero bytes: 36 for the header, 12
    // for the slot ids, 12 for the memo chunk, 80 for the units and 40 for the values make 180.
    return Bytes(reinterpret_cast<const char*>(kHandBlock), sizeof(kHandBlock));
}

// The hand block as the fixture builds it.
Fields handFields()
{
    // Total size and slot count are not given here: `build` works them out from the slot ids and
    // chunks.
    Fields s;
    s.flags = 2;
    s.mask = 0x100000005ull;
    s.name = "AMPS";
    s.slotIds = { kX, kY, 1 };
    // A unit has 19 parameters; setting the first two and the last covers both ends of the record.
    std::vector<uint32_t> xParams(19, 0);
    xParams[0] = 5;
    xParams[1] = 3;
    xParams[18] = 1;
    std::vector<uint32_t> values(26, 0);
    values[0] = 0x123;
    values[7] = 100;
    values[18] = 5;
    values[25] = 0x0ABCDEF1;
    s.chunks = chunk("TXE1", padded("Hi"))
               + chunk("EDTB", unitRecord(1, kX, xParams) + unitRecord(0, kY) + unitRecord(1, 1))
               + chunk("PRM2", pack(values, TOTAL_COMP_BIT_TABLE_GEN2, 32));
    return s;
}

// A patch whose every field holds a value no decode produces, to see what a decode left.
DevicePatch sentinelPatch()
{
    DevicePatch p;
    p.slotCount = 77;
    p.name = "old";
    p.memo = "old memo";
    p.effectIds = { 7, 7 };
    // More units than any block in these tests has slots, so leftovers behind the decoded ones
    // stay visible; the last one carries its own mark.
    p.units.resize(5);
    p.units[4].effectId = 0x4444;
    p.values.fill(0xDEAD);
    p.support.flags = 0x5555;
    p.block = std::make_shared<juce::MemoryBlock>("keep", 4);
    return p;
}

// Compares the block by pointer: a failed decode must keep the very object, not an equal copy. The
// first and the last of the 26 values stand for the rest.
void expectUnchanged(const DevicePatch& p, const std::shared_ptr<juce::MemoryBlock>& oldBlock)
{
    EXPECT_EQ(p.slotCount, 77u);
    EXPECT_EQ(p.name, "old");
    EXPECT_EQ(p.memo, "old memo");
    EXPECT_EQ(p.effectIds, (std::vector<uint32_t> { 7, 7 }));
    EXPECT_EQ(p.units.size(), 5u);
    EXPECT_EQ(p.values[0], 0xDEADu);
    EXPECT_EQ(p.values[25], 0xDEADu);
    EXPECT_EQ(p.support.flags, 0x5555u);
    EXPECT_EQ(p.block, oldBlock);
}
} // namespace

// Ties the builder to bytes it had no part in. If this fails, start here, since the tests below
// take both input and expected blocks from the same builder.
TEST(PatchData, FixtureBuildsTheHandWorkedBlock)
{
    EXPECT_EQ(build(handFields()), handBytes());
}

TEST(PatchData, DecodesTheHandWorkedBlock)
{
    // English selects the TXE1 chunk, the one memo this block has.
    ScopedLanguage english("en");
    juce::MemoryBlock data(kHandBlock, sizeof(kHandBlock));
    DevicePatch p;
    ASSERT_TRUE(ParsingUtils::ParsePatchData(data, p));

    EXPECT_EQ(p.slotCount, 3u);
    EXPECT_EQ(p.name, "AMPS");
    EXPECT_EQ(p.memo, "Hi");
    EXPECT_EQ(p.support.flags, 2u);
    EXPECT_EQ(p.support.version, 3u);
    EXPECT_EQ(p.support.mask, 0x100000005ull);
    EXPECT_EQ(p.effectIds, (std::vector<uint32_t> { kX, kY, 1 }));

    // Three slots give two units: the record with id 1 makes no unit of its own but sets `type` to
    // 1 on the one before it.
    ASSERT_EQ(p.units.size(), 2u);
    EXPECT_EQ(p.units[0].effectId, kX);
    EXPECT_EQ(p.units[0].on, 1);
    EXPECT_EQ(p.units[0].type, 0);
    std::vector<uint32_t> xParams(19, 0);
    xParams[0] = 5;
    xParams[1] = 3;
    xParams[18] = 1;
    EXPECT_EQ(p.units[0].params, xParams);
    EXPECT_EQ(p.units[1].effectId, kY);
    EXPECT_EQ(p.units[1].on, 0);
    EXPECT_EQ(p.units[1].type, 1); // it takes slot 2 as well

    std::array<uint32_t, 26> values {};
    values[0] = 0x123;
    values[7] = 100;
    values[18] = 5;
    values[25] = 0x0ABCDEF1;
    EXPECT_EQ(p.values, values);

    ASSERT_NE(p.block, nullptr);
    EXPECT_EQ(bytesOf(*p.block), handBytes());
}

TEST(PatchData, DecodesNameAndMemoOfTheInterfaceLanguage)
{
    // python3 -c "print('日本語'.encode('cp932').hex())" -> 93fa967b8cea
    const Bytes japanese = "\x93\xFA\x96\x7B\x8C\xEA";
    // The first case puts the Japanese chunk ahead of the English one and the second does the
    // reverse, so taking whichever memo comes first would fail.
    const struct
    {
        const char* language;
        std::string name;
        Bytes chunks;
        std::string memo;
        std::string expectedName;
    } cases[] = {
        { "en", "ABCDEFGHIJ", chunk("TXJ1", padded(japanese)) + chunk("TXE1", padded("Clean tone")), "Clean tone",
          "ABCDEFGHIJ" }, // a full name has no terminator
        { "ja", "Lead", chunk("TXE1", padded("Clean")) + chunk("TXJ1", padded(japanese)), "日本語", "Lead" },
        { "en", "A", chunk("TXE1", ""), "", "A" },                        // empty memo
        { "en", "B", chunk("TXE1", Bytes("Tail\0junk", 9)), "Tail", "B" }, // stops at NUL
    };
    for (const auto& c : cases)
    {
        ScopedLanguage language(c.language);
        Fields s;
        s.name = c.name;
        s.slotIds = { kX };
        // The unit chunk needs a record for the one slot. No value chunk is added, and the decode
        // succeeds without it.
        s.chunks = c.chunks + chunk("EDTB", unitRecord(1, kX));
        auto data = block(build(s));
        DevicePatch p;
        EXPECT_TRUE(ParsingUtils::ParsePatchData(data, p)) << c.memo;
        EXPECT_EQ(p.name, c.expectedName);
        EXPECT_EQ(p.memo, c.memo);
    }
}

// A false result does not mean an untouched patch: name, slot count, slot ids and support fields
// are taken from the header before the memo is looked up, while memo, units, values and the raw
// block keep their old contents. A caller that wants all or nothing has to decode into a temporary
// patch.
TEST(PatchData, MissingMemoChunkFailsAfterTheHeaderFields)
{
    ScopedLanguage japanese("ja");
    Fields s = handFields(); // only an English memo
    auto data = block(build(s));
    DevicePatch p = sentinelPatch();
    const auto oldBlock = p.block;
    EXPECT_FALSE(ParsingUtils::ParsePatchData(data, p));
    EXPECT_EQ(p.name, "AMPS");
    EXPECT_EQ(p.slotCount, 3u);
    EXPECT_EQ(p.effectIds, (std::vector<uint32_t> { kX, kY, 1 }));
    EXPECT_EQ(p.support.flags, 2u);
    EXPECT_EQ(p.memo, "old memo");
    EXPECT_EQ(p.units.size(), 5u);
    // Still the default from the marker patch; decoding the first record would have put kX here.
    EXPECT_EQ(p.units[0].effectId, 0u);
    EXPECT_EQ(p.values[0], 0xDEADu);
    EXPECT_EQ(p.block, oldBlock);
}

TEST(PatchData, UnitRecordsKeepTrailingUnitsAndNeverSwitchOnCategory1E)
{
    ScopedLanguage english("en");
    Fields s;
    // All three records have the on bit set. The id 1 has no unit ahead of it to widen, so it is
    // passed over and the next record becomes entry 0.
    s.slotIds = { 1, 0x1E000003, 0 };
    s.chunks = chunk("TXE1", "") + chunk("EDTB", unitRecord(1, 1) + unitRecord(1, 0x1E000003) + unitRecord(1, 0));
    auto data = block(build(s));
    DevicePatch p = sentinelPatch();
    ASSERT_TRUE(ParsingUtils::ParsePatchData(data, p));
    // Decoding fills the list from the front and does not shrink it, so for a reused patch its
    // size is not the number of units in the block.
    ASSERT_EQ(p.units.size(), 5u); // a leading id 1 is ignored; entries 2 to 4 stay
    EXPECT_EQ(p.units[0].effectId, 0x1E000003u);
    EXPECT_EQ(p.units[0].on, 0);
    EXPECT_EQ(p.units[1].effectId, 0u);
    EXPECT_EQ(p.units[1].on, 0); // an empty slot is never on
    EXPECT_EQ(p.units[4].effectId, 0x4444u);
}

TEST(PatchData, FirstGenerationReadsTwelveValuesAndKeepsTheRest)
{
    ScopedLanguage english("en");
    std::vector<uint32_t> values = { 511, 1, 2, 3, 4, 5, 6, 127, 15, 1, 2, 9 };
    Fields s;
    // Flag value 1 picks the first generation, whose values come from PPRM.
    s.flags = 1;
    s.slotIds = { kX };
    s.chunks = chunk("TXE1", "") + chunk("EDTB", unitRecord(1, kX))
               + chunk("PRM2", Bytes(32, '\xFF')) // not read by this generation
               + chunk("PPRM", pack(values, TOTAL_COMP_BIT_TABLE_GEN1, 11));
    auto data = block(build(s));
    DevicePatch p = sentinelPatch();
    ASSERT_TRUE(ParsingUtils::ParsePatchData(data, p));
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(p.values[i], values[i]) << i;
    // Entries 12 to 25 have no counterpart in PPRM and must stay as they were, not be cleared.
    for (size_t i = 12; i < 26; ++i)
        EXPECT_EQ(p.values[i], 0xDEADu) << i;
}

TEST(PatchData, ShortValueChunkReadsZeroPastItsEnd)
{
    ScopedLanguage english("en");
    Fields s;
    s.slotIds = { kX };
    // FF 07 read as a little-endian number is 0x7FF: eleven one bits, just the width of value 0.
    s.chunks = chunk("TXE1", "") + chunk("EDTB", unitRecord(1, kX)) + chunk("PRM2", Bytes("\xFF\x07", 2));
    auto data = block(build(s));
    DevicePatch p = sentinelPatch();
    ASSERT_TRUE(ParsingUtils::ParsePatchData(data, p));
    EXPECT_EQ(p.values[0], 0x7FFu);
    // The rest lies past the chunk and is set to zero, neither left at the marker nor read from
    // whatever comes next.
    for (size_t i = 1; i < 26; ++i)
        EXPECT_EQ(p.values[i], 0u) << i;
}

TEST(PatchData, KeptBlockIsCutToTheTotalSize)
{
    ScopedLanguage english("en");
    const Bytes stored = build(handFields());
    // 200 bytes of which the header claims 180: the stated total decides what is kept, not the
    // length of the input.
    auto data = block(stored + Bytes(20, '\x77'));
    DevicePatch p;
    ASSERT_TRUE(ParsingUtils::ParsePatchData(data, p));
    EXPECT_EQ(bytesOf(*p.block), stored);
}

TEST(PatchData, HostileBlocksGiveFalseAndLeaveThePatchAlone)
{
    ScopedLanguage english("en");
    const auto memo = chunk("TXE1", padded("memo"));
    const auto units = chunk("EDTB", unitRecord(1, kX) + unitRecord(1, kY));
    // Starts from complete fields and applies one change, so a failure has one cause.
    // `statedSlots` and `statedTotal` put numbers into the header that do not match the content.
    auto fields = [&](auto change) {
        Fields s;
        s.slotIds = { kX, kY };
        s.chunks = memo + units + chunk("PRM2", Bytes(32, '\x01'));
        change(s);
        return build(s);
    };
    // In 32-bit arithmetic 36 + 4 * 0xFFFFFFFF wraps round to 32 and would pass a bounds check, so
    // the sizes have to be compared without overflow. 1000 slots need 4000 bytes of ids, more than
    // the block has. In the last case two slots need 48 bytes of unit records and 24 are there.
    const struct
    {
        const char* what;
        Bytes data;
    } cases[] = {
        { "empty", "" },
        { "no magic", fields([](Fields& s) { s.magic = "PTCX"; }) },
        { "magic only", "PTCF" },
        { "header cut short", Bytes("PTCF\x24\0\0\0\x02\0\0\0\0\0\0\0", 16) },
        { "slot count 0xFFFFFFFF", fields([](Fields& s) { s.statedSlots = 0xFFFFFFFF; }) },
        { "slot ids past the total", fields([](Fields& s) { s.statedSlots = 1000; }) },
        { "total 0xFFFFFFFF", fields([](Fields& s) { s.statedTotal = 0xFFFFFFFF; }) },
        { "total inside the header", fields([](Fields& s) { s.statedTotal = 20; }) },
        { "unit records shorter than the slots", fields([&](Fields& s) { s.chunks = memo + chunk("EDTB", unitRecord(1, kX)); }) },
    };
    for (const auto& c : cases)
    {
        auto data = block(c.data);
        DevicePatch p = sentinelPatch();
        const auto oldBlock = p.block;
        EXPECT_FALSE(ParsingUtils::ParsePatchData(data, p)) << c.what;
        // Unlike a missing memo, these faults must be found before the first field is written,
        // even the short unit chunk far behind the header.
        expectUnchanged(p, oldBlock);
    }
}

TEST(PatchData, EditBufferHonoursItsLength)
{
    // Bare 24-byte records one after another, with no header or chunk around them.
    Bytes records = unitRecord(1, kX, { 9 }) + unitRecord(1, kY, { 8 }) + unitRecord(1, 0x0B000030, { 7 });
    const struct
    {
        // 72 bytes are three records, 48 are two, and 26 are one and two bytes of the next. Of
        // those 16 bits the lowest is the on flag, so 15 bits of kY remain, which gives 5.
        uint32_t length;
        bool complete;
        std::vector<uint32_t> ids; // a record past the end reads as an empty slot
    } cases[] = {
        { 72, true, { kX, kY, 0x0B000030 } },
        { 48, false, { kX, kY, 0 } },
        { 26, false, { kX, kY & 0x7FFF, 0 } }, // id bits 1 to 15 lie in the two bytes present
        { 0, false, { 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        // The buffer is exactly `length` bytes, so a read past it shows under AddressSanitizer.
        std::vector<unsigned char> buffer(records.begin(), records.begin() + c.length);
        DevicePatch p;
        // The buffer carries no slot count, so it has to be set before the call; it fixes how many
        // units come out, whatever the length.
        p.slotCount = 3;
        // False reports a short buffer, yet the units are still filled in.
        EXPECT_EQ(ParsingUtils::parsePatchEditBuffer(buffer.data(), c.length, p), c.complete) << c.length;
        std::vector<uint32_t> ids;
        for (const auto& unit : p.units)
            ids.push_back(unit.effectId);
        EXPECT_EQ(ids, c.ids) << c.length;
        ASSERT_EQ(p.units.size(), 3u);
        std::vector<uint32_t> third(19, 0);
        third[0] = c.complete ? 7 : 0;
        EXPECT_EQ(p.units[2].params, third) << c.length;
    }
}

TEST(PatchData, GetFirstBitPosition)
{
    // The position is that of the highest set bit: 3 gives 1, not 0. Zero gives 0 as well, so the
    // result cannot tell flags 0 from flags 1.
    const struct
    {
        uint32_t flags;
        int expected;
    } cases[] = { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 3, 1 }, { 4, 2 }, { 0x10000, 16 }, { 0x80000000, 31 }, { 0xFFFFFFFF, 31 } };
    for (const auto& c : cases)
        EXPECT_EQ(ParsingUtils::GetFirstBitPosition(c.flags), c.expected) << c.flags;
}

// Packed bytes are compared with the fixture's own packer before they are read back, so an error
// shared by packing and unpacking cannot cancel out.
TEST(PatchData, PacksAndUnpacksEveryTable)
{
    const struct
    {
        const char* name;
        const std::vector<uint32_t>* widths;
        size_t bytes;
    } tables[] = {
        { "gen1", &TOTAL_COMP_BIT_TABLE_GEN1, 11 },
        { "gen2", &TOTAL_COMP_BIT_TABLE_GEN2, 32 },
        { "unit", &UNIT_COMP_BIT_TABLE, 24 },
    };
    for (const auto& t : tables)
    {
        const auto& widths = *t.widths;
        std::vector<uint32_t> maxima, mixed, oversized;
        for (size_t k = 0; k < widths.size(); ++k)
        {
            // Shifting a 32-bit number by 32 is undefined, so a full-width entry gets its mask
            // directly. A width of 11 gives 0x7FF.
            const uint32_t mask = widths[k] >= 32 ? 0xFFFFFFFFu : (1u << widths[k]) - 1;
            maxima.push_back(mask);
            mixed.push_back(static_cast<uint32_t>(k * 0x9E3779B9u) & mask);
            oversized.push_back(0xFFFFFFFFu); // bits past a width must not leak
        }
        const struct
        {
            const char* what;
            const std::vector<uint32_t>& values;
            const std::vector<uint32_t>& expected;
        } rows[] = { { "maxima", maxima, maxima }, { "mixed", mixed, mixed }, { "oversized", oversized, maxima } };
        for (const auto& r : rows)
        {
            const std::string where = std::string(t.name) + " " + r.what;
            // Guard bytes on both sides of the record must come through untouched.
            std::vector<unsigned char> buffer(t.bytes + 8, 0xA5);
            // The record starts as zeros because the bits past its last value, three in the unit
            // record (189 of 192), take part in the comparison below.
            std::memset(buffer.data() + 4, 0, t.bytes);
            EXPECT_TRUE(ParsingUtils::CompressDataArray(buffer.data() + 4, t.bytes, r.values.data(),
                                                        static_cast<uint32_t>(r.values.size()), widths));
            for (size_t i = 0; i < 4; ++i)
            {
                EXPECT_EQ(buffer[i], 0xA5) << where;
                EXPECT_EQ(buffer[4 + t.bytes + i], 0xA5) << where;
            }
            EXPECT_EQ(Bytes(reinterpret_cast<const char*>(buffer.data() + 4), t.bytes), pack(r.expected, widths, t.bytes))
                << where;

            // Filled with a pattern so that a value the reader skips cannot pass as zero.
            std::vector<uint32_t> read(widths.size(), 0x5A5A5A5A);
            ParsingUtils::DecompressDataArray(buffer.data() + 4, t.bytes, read.data(),
                                              static_cast<uint32_t>(read.size()), widths);
            EXPECT_EQ(read, r.expected) << where;
        }
    }
}

TEST(PatchData, PackingRefusesARecordTooShortForItsValues)
{
    // The length needed follows from the number of values passed, not from the whole table: 86
    // bits round up to 11 bytes, 70 to 9 and 189 to 24.
    const struct
    {
        const char* what;
        const std::vector<uint32_t>* widths;
        uint32_t count;
        size_t length;
        bool fits;
    } cases[] = {
        { "gen1, 86 bits in 11 bytes", &TOTAL_COMP_BIT_TABLE_GEN1, 12, 11, true },
        { "gen1, 86 bits in 10 bytes", &TOTAL_COMP_BIT_TABLE_GEN1, 12, 10, false },
        { "gen1, the first 8 values (70 bits) in 9 bytes", &TOTAL_COMP_BIT_TABLE_GEN1, 8, 9, true },
        { "gen1, the first 8 values in 8 bytes", &TOTAL_COMP_BIT_TABLE_GEN1, 8, 8, false },
        { "gen2, 256 bits in 31 bytes", &TOTAL_COMP_BIT_TABLE_GEN2, 26, 31, false },
        { "unit, 189 bits in 24 bytes", &UNIT_COMP_BIT_TABLE, 21, 24, true },
        { "unit, 189 bits in 23 bytes", &UNIT_COMP_BIT_TABLE, 21, 23, false },
        { "no values, no bytes", &UNIT_COMP_BIT_TABLE, 0, 0, true },
    };
    // More entries than the largest count, 26, and all ones, so a single written value is enough
    // to leave a bit set.
    const std::vector<uint32_t> ones(32, 0xFFFFFFFFu);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The record, then guard bytes that a refused or a fitting pack must leave alone.
        std::vector<unsigned char> buffer(c.length + 4, 0xA5);
        std::memset(buffer.data(), 0, c.length);
        // The fit has to be settled before the first bit is written; finding out halfway would
        // leave part of a record behind.
        EXPECT_EQ(ParsingUtils::CompressDataArray(buffer.data(), c.length, ones.data(), c.count, *c.widths), c.fits);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(buffer[c.length + i], 0xA5);
        const bool anyBitSet
            = std::any_of(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(c.length), [](unsigned char b) { return b != 0; });
        // Zero values fit but set no bits, hence the second condition.
        EXPECT_EQ(anyBitSet, c.fits && c.count > 0) << "a refused pack writes nothing";
    }
}

TEST(PatchData, PackingTheDecodedValuesReproducesTheValueChunk)
{
    ScopedLanguage english("en");
    juce::MemoryBlock data(kHandBlock, sizeof(kHandBlock));
    DevicePatch p;
    ASSERT_TRUE(ParsingUtils::ParsePatchData(data, p));
    unsigned char record[32] = {};
    // The 26 values take 256 bits, the full 32 bytes, so there are no unused bits that a repack
    // could lose.
    ASSERT_TRUE(ParsingUtils::CompressDataArray(record, sizeof(record), p.values.data(), 26, TOTAL_COMP_BIT_TABLE_GEN2));
    // The value data starts at 148: 48 bytes of header and slot ids, 12 of memo chunk, 80 of unit
    // chunk and the 8 bytes of PRM2's tag and size.
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(record), 32), Bytes(reinterpret_cast<const char*>(kHandBlock + 148), 32));
}

TEST(PatchData, WritePaddedStringChunkReplacesTheText)
{
    const Bytes tail = chunk("EDTB", unitRecord(1, kX));
    // Text is filled with NULs to a multiple of four: 5 letters take 8 bytes, 8 letters take 8
    // with no terminator, and an empty text leaves a chunk of size 0.
    const struct
    {
        std::string text;
        Bytes data;
    } cases[] = {
        { "", "" },
        { "Hello", Bytes("Hello\0\0\0", 8) },
        { "12345678", "12345678" },
    };
    for (const auto& c : cases)
    {
        // The name spells the tag: only the chunk past the header may change.
        Fields s;
        s.name = "TXE1\x10"; // followed by NUL padding: a chunk of 16 bytes
        s.slotIds = { kX };
        s.chunks = chunk("TXE1", padded("an old memo text")) + tail;
        auto data = block(build(s));
        // The 16-letter memo gives way to a shorter text, so the unit chunk behind it has to move
        // up and the total size in the header has to shrink.
        ASSERT_TRUE(ParsingUtils::WritePaddedStringChunk(data, ParsingUtils::MakeTag("TXE1"), c.text)) << c.text;
        Fields expected = s;
        expected.chunks = chunk("TXE1", c.data) + tail;
        EXPECT_EQ(bytesOf(data), build(expected)) << c.text; // the total size follows the new size
    }
}

TEST(PatchData, WritePaddedStringChunkRefusesWhatItCannotFind)
{
    // A refusal leaves the block byte for byte as it was, so tag, size field and stated size have
    // to be checked before anything moves.
    Fields s;
    s.slotIds = { kX };
    const struct
    {
        const char* what;
        Bytes data;
    } cases[] = {
        { "empty", "" },
        { "no chunk", build(s) },
        { "tag only in the name", [] {
              Fields n;
              // The name field lies inside the 36-byte header, which the search leaves out.
              n.name = "TXE1";
              return build(n);
          }() },
        { "size past the end", [] {
              Fields n;
              n.chunks = chunk("TXE1", "abcd", 100) + chunk("EDTB", "");
              return build(n);
          }() },
        // The decoder takes these as cut chunks; a write has no size field to rewrite.
        { "size field cut by the end", build(s) + Bytes("TXE1\x08\0", 6) },
        { "tag at the very end", build(s) + "TXE1" },
    };
    for (const auto& c : cases)
    {
        auto data = block(c.data);
        EXPECT_FALSE(ParsingUtils::WritePaddedStringChunk(data, ParsingUtils::MakeTag("TXE1"), "new")) << c.what;
        EXPECT_EQ(bytesOf(data), c.data) << c.what;
    }
}

TEST(PatchData, UpdateBlockWritesNameAndMemoIntoTheBlock)
{
    const struct
    {
        const char* language;
        std::string memo;
        Bytes stored; // python3 -c "print('メモ'.encode('cp932').hex())" -> 83818382
    } cases[] = {
        { "en", "Crunch", chunk("TXE1", Bytes("Crunch\0\0", 8)) },
        { "ja", "メモ", chunk("TXJ1", "\x83\x81\x83\x82") },
    };
    for (const auto& c : cases)
    {
        ScopedLanguage language(c.language);
        Fields s;
        s.name = "Old";
        s.slotIds = { kX };
        // Both languages have a memo, and just the one of the current language may change.
        s.chunks = chunk("TXE1", padded("old")) + chunk("TXJ1", padded("old"));
        auto data = block(build(s));
        DevicePatch p;
        ASSERT_TRUE(ParsingUtils::ParsePatchData(data, p));

        // Eleven letters for a field of ten: the last one is cut.
        p.name = "ElevenChars";
        p.memo = c.memo;
        ASSERT_TRUE(p.UpdateBlock()) << c.language;

        Fields expected = s;
        expected.name = "ElevenChar";
        // The Japanese text takes 4 bytes in cp932, already a multiple of four, so it gets neither
        // padding nor a terminator.
        expected.chunks = std::string(c.language) == "en" ? c.stored + chunk("TXJ1", padded("old"))
                                                          : chunk("TXE1", padded("old")) + c.stored;
        EXPECT_EQ(bytesOf(*p.block), build(expected)) << c.language;

        // Decoding the written block checks the way back from cp932 as well as the way out.
        DevicePatch again;
        ASSERT_TRUE(ParsingUtils::ParsePatchData(*p.block, again));
        EXPECT_EQ(again.name, "ElevenChar");
        EXPECT_EQ(again.memo, c.memo);
    }
}

// False is about the memo here: a caller that reads it as "nothing was written" would miss the new
// name in the block.
TEST(PatchData, UpdateBlockKeepsAMemoShiftJisCannotHold)
{
    ScopedLanguage japanese("ja");
    Fields s;
    s.name = "Old";
    s.slotIds = { kX };
    s.chunks = chunk("TXJ1", padded("old"));
    auto data = block(build(s));
    DevicePatch p;
    ASSERT_TRUE(ParsingUtils::ParsePatchData(data, p));

    p.name = "New";
    p.memo = "Smile \xF0\x9F\x98\x80"; // an emoji
    EXPECT_FALSE(p.UpdateBlock());
    Fields expected = s;
    expected.name = "New";
    EXPECT_EQ(bytesOf(*p.block), build(expected)); // the name is written, the memo kept

    p.memo = ""; // clearing the memo is no failure
    EXPECT_TRUE(p.UpdateBlock());
    // The emptied memo keeps its chunk, with size 0, so a later decode still finds one for this
    // language.
    expected.chunks = chunk("TXJ1", "");
    EXPECT_EQ(bytesOf(*p.block), build(expected));
}

TEST(PatchData, UpdateBlockNeedsARawBlock)
{
    DevicePatch p;
    p.name = "Name";
    EXPECT_FALSE(p.UpdateBlock());
    // Ten bytes are less than the 36-byte header; writing the name at its offset of 26 would go
    // past the end.
    p.block = std::make_shared<juce::MemoryBlock>(10, true);
    EXPECT_FALSE(p.UpdateBlock());
    EXPECT_EQ(p.block->getSize(), 10u);
}

TEST(PatchData, ConvertBlockForHardwareLeavesItsInputAlone)
{
    Bytes counting;
    for (int i = 0; i < 100; ++i)
        counting += static_cast<char>(i);
    // Expected CRCs are the complement of zlib's:
    //   python3 -c "import zlib; print(hex(zlib.crc32(DATA) ^ 0xffffffff))"
    const struct
    {
        Bytes input;
        uint32_t size;
        uint32_t crc;
    } cases[] = {
        { counting, 100, 0xA736CD0A },                // bytes(range(100))
        { "PTCF", 16, 0xFF4861C3 },                   // b'PTCF' + bytes(12): padded
        { "PTCF" + Bytes(40, '\x55'), 4, 0x3AE8514E }, // b'PTCF': cut
        { "", 0, 0xFFFFFFFF },                        // b''
    };
    for (const auto& c : cases)
    {
        juce::MemoryBlock input = block(c.input);
        // The address must be the same afterwards: padding and cutting may not resize the caller's
        // block.
        const void* before = input.getData();
        uint32_t crc = 0;
        const juce::MemoryBlock packed = ParsingUtils::ConvertBlockForHardware(&input, c.size, crc);
        EXPECT_EQ(crc, c.crc) << c.size;
        EXPECT_EQ(input.getData(), before);
        EXPECT_EQ(bytesOf(input), c.input);

        // One extra byte for every seven or part of seven: 100 becomes 115, 16 becomes 19, 4
        // becomes 5 and 0 stays 0.
        EXPECT_EQ(packed.getSize(), c.size + (c.size + 6) / 7);
        Bytes expected = c.input;
        expected.resize(c.size, '\0');
        // The spare byte keeps the vector from being empty, and its data pointer usable, when the
        // size is 0.
        std::vector<unsigned char> unpacked(c.size + 1);
        const uint64_t n = VelkDevice::Convert78(unpacked.data(), static_cast<const unsigned char*>(packed.getData()),
                                                 packed.getSize());
        EXPECT_EQ(Bytes(reinterpret_cast<const char*>(unpacked.data()), n), expected);

        juce::MemoryBlock output;
        uint32_t pointerCrc = 0;
        // The overload for a plain pointer has no separate target size, so it gets the bytes
        // already padded or cut and must agree in CRC and output.
        ParsingUtils::ConvertBlockForHardware(reinterpret_cast<const unsigned char*>(expected.data()), expected.size(),
                                              output, pointerCrc);
        EXPECT_EQ(pointerCrc, c.crc);
        EXPECT_EQ(bytesOf(output), bytesOf(packed));
    }
}

class PatchFile : public TempHomeTest
{
};

TEST_F(PatchFile, ReadsOnePatchFromAFile)
{
    ScopedLanguage english("en");
    const auto folder = home.folder();
    // An absent `contents` means the file is not created, which is a different case from a file of
    // no bytes; both must give false.
    const struct
    {
        const char* file;
        std::optional<Bytes> contents; // none: no file
        bool ok;
    } cases[] = {
        { "good.vptc", build(handFields()), true },
        { "empty.vptc", Bytes(), false },
        { "missing.vptc", std::nullopt, false },
        { "garbage.vptc", Bytes("not a patch at all, just text"), false },
    };
    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile(c.file);
        if (c.contents)
            VfmFixture::writeFile(file, *c.contents);
        DevicePatch p;
        EXPECT_EQ(ParsingUtils::ParsePatchFile(file, p), c.ok) << c.file;
        // Without a success the block may be null, so it is looked at after one alone.
        if (c.ok)
        {
            EXPECT_EQ(bytesOf(*p.block), *c.contents);
        }
    }
}

TEST(PatchCopy, EditingOneCopyLeavesTheOthersAlone)
{
    // The controller keeps an unedited copy of the selected patch and a page holds one
    // while the patch is edited: the name and memo (which resizes the block) and a unit
    // record, packed into the block in place.
    ScopedLanguage english("en");
    auto data = block(build(handFields()));
    DevicePatch edited;
    ASSERT_TRUE(ParsingUtils::ParsePatchData(data, edited));
    // Copy constructor here and assignment below: both have to duplicate the block, as copying the
    // shared pointer would leave the patches editing the same bytes.
    const DevicePatch unedited(edited);
    DevicePatch page;
    page = edited;

    edited.name = "Edited";
    edited.memo = "A memo longer than the old one";
    ASSERT_TRUE(edited.UpdateBlock());
    uint32_t size = 0;
    // Looked up after UpdateBlock, because resizing the block can move its memory and leave an
    // older pointer dangling. The search starts at 36 to pass the header, where a name could look
    // like a tag.
    auto* record = ParsingUtils::FindChunk(*edited.block, 36, ParsingUtils::MakeTag("EDTB"), size);
    ASSERT_NE(record, nullptr);
    const Bytes unit = unitRecord(1, kY);
    // Overwrites the first 24-byte record directly, so `edited.units` no longer matches its own
    // block.
    std::memcpy(record, unit.data(), unit.size());

    // The cast gives both list entries one type; braces holding two different pointer types would
    // not compile here.
    for (const DevicePatch* copy : { &unedited, static_cast<const DevicePatch*>(&page) })
    {
        ASSERT_NE(copy->block, nullptr);
        EXPECT_NE(copy->block, edited.block);
        EXPECT_EQ(bytesOf(*copy->block), handBytes());
        EXPECT_EQ(copy->name, "AMPS");
        EXPECT_EQ(copy->memo, "Hi");
        ASSERT_EQ(copy->units.size(), 2u);
        EXPECT_EQ(copy->units[0].effectId, kX);
        // Its bytes still decode to the patch it was taken from.
        DevicePatch again;
        ASSERT_TRUE(ParsingUtils::ParsePatchData(*copy->block, again));
        EXPECT_EQ(again.name, "AMPS");
        EXPECT_EQ(again.memo, "Hi");
        EXPECT_EQ(again.units[0].effectId, kX);
    }
    DevicePatch now;
    ASSERT_TRUE(ParsingUtils::ParsePatchData(*edited.block, now));
    EXPECT_EQ(now.name, "Edited");
    EXPECT_EQ(now.memo, "A memo longer than the old one");
    // A unit takes its id from its record: the slot list in the header still has X first.
    EXPECT_EQ(now.units[0].effectId, kY);
}

TEST(PatchCopy, CarriesEveryFieldAndMoveHandsTheBlockOver)
{
    DevicePatch p;
    p.number = 3;
    p.writePending = 1;
    p.reserved = 0xABCD;
    p.slotCount = 2;
    p.name = "Name";
    p.memo = "Memo";
    p.unsupportedIds = { 9 };
    p.effectIds = { kX, 1 };
    p.units.resize(1);
    p.units[0].effectId = kX;
    p.units[0].type = 1;
    p.units[0].params = { 1, 2, 3 };
    p.values[25] = 25;
    p.support.mask = 0x10;
    p.support.levels[4] = 4;
    p.support.flags = 2;
    p.support.version = 7;
    p.incompatible = 1;
    p.block = std::make_shared<juce::MemoryBlock>("PTCF", 4);

    // Goes through the members by name, so a member added to DevicePatch goes unchecked until it
    // gets a line here. A failed ASSERT leaves just this lambda, not the test.
    auto expectSame = [](const DevicePatch& a, const DevicePatch& b) {
        EXPECT_EQ(a.number, b.number);
        EXPECT_EQ(a.writePending, b.writePending);
        EXPECT_EQ(a.reserved, b.reserved);
        EXPECT_EQ(a.slotCount, b.slotCount);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.memo, b.memo);
        EXPECT_EQ(a.unsupportedIds, b.unsupportedIds);
        EXPECT_EQ(a.effectIds, b.effectIds);
        ASSERT_EQ(a.units.size(), b.units.size());
        EXPECT_EQ(a.units[0].effectId, b.units[0].effectId);
        EXPECT_EQ(a.units[0].type, b.units[0].type);
        EXPECT_EQ(a.units[0].params, b.units[0].params);
        EXPECT_EQ(a.values, b.values);
        EXPECT_EQ(a.support.mask, b.support.mask);
        EXPECT_EQ(a.support.levels, b.support.levels);
        EXPECT_EQ(a.support.flags, b.support.flags);
        EXPECT_EQ(a.support.version, b.support.version);
        EXPECT_EQ(a.incompatible, b.incompatible);
        ASSERT_NE(b.block, nullptr);
        EXPECT_EQ(bytesOf(*a.block), bytesOf(*b.block));
    };
    const DevicePatch copy(p);
    expectSame(p, copy);
    DevicePatch assigned;
    assigned = p;
    expectSame(p, assigned);

    // Taken before the move, since `p` gives up its block: the new patch must own the same object,
    // with no copy made.
    const auto* held = p.block.get();
    DevicePatch moved(std::move(p));
    EXPECT_EQ(moved.block.get(), held);
    // Copying has to allow for a patch without a block instead of reading through a null pointer.
    DevicePatch empty;
    const DevicePatch copyOfEmpty(empty);
    EXPECT_EQ(copyOfEmpty.block, nullptr);
}
