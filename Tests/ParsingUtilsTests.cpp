/*
 * Runs the parsing helpers over small byte arrays worked out by hand: fixed-width text fields,
 * little-endian integers, tagged chunks, an embedded JSON object and the records of a file list.
 * Builder functions assemble the input, `block` turns it into a copy of exact size, and the result
 * is compared with a written-out value, mostly through a table of cases. Where a search should
 * fail, the output variables hold marker numbers beforehand, so a stray write shows. The tests
 * share no state and can run in any order.
 */
#include "Utils/ParsingUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

// A NUL counts as a byte like any other: the range covers the string's full length and adds no
// terminator.
Bytes bytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

void append(Bytes& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

// Lowest byte first, whatever the host's own order: 1000 (0x3E8) becomes E8 03 00 00.
void append32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// The block owns a copy of exactly these bytes, so AddressSanitizer sees any read past them.
juce::MemoryBlock block(const Bytes& data)
{
    return juce::MemoryBlock(data.data(), data.size());
}

// Being constexpr, this compiles only while MakeTag can run at compile time.
constexpr uint32_t kTag = ParsingUtils::MakeTag("EDTB");
} // namespace

TEST(ParsingUtilsFields, ReadStringStopsAtNulOrMaximum)
{
    // A maximum of zero and one of minus one both give an empty text, so a negative length must
    // not turn into a huge unsigned one.
    const struct
    {
        std::string data;
        int maximum;
        std::string expected;
    } cases[] = {
        { "ABCDEFGHIJ", 10, "ABCDEFGHIJ" },           // a field filled to the end has no terminator
        { std::string("AB\0C", 4), 4, "AB" },
        { "ABC", 2, "AB" },
        { std::string("\0AB", 3), 3, "" },
        { "A", 0, "" },
        { "A", -1, "" },
    };
    for (const auto& c : cases)
    {
        const Bytes data = bytes(c.data); // exactly the field, no terminator behind it
        EXPECT_EQ(ParsingUtils::ReadString(data.data(), c.maximum), c.expected) << c.data;
    }
}

TEST(ParsingUtilsFields, WriteStringFillsTheFieldAndNothingElse)
{
    // A text longer than the field is cut and gets no terminator; a shorter one is followed by
    // NULs up to the full length, so no old content stays. Length 0 writes nothing.
    const struct
    {
        std::string text;
        int length;
        std::string expected;
    } cases[] = {
        { "ABCDEFGHIJKL", 10, "ABCDEFGHIJ" },
        { "AB", 10, std::string("AB\0\0\0\0\0\0\0\0", 10) },
        { "", 3, std::string(3, '\0') },
        { "ABC", 0, "" },
    };
    for (const auto& c : cases)
    {
        // Guard bytes on both sides of the field must survive.
        std::vector<char> buffer(static_cast<size_t>(c.length) + 2, '#');
        ParsingUtils::WriteString(c.text, buffer.data() + 1, c.length);
        EXPECT_EQ(buffer.front(), '#');
        EXPECT_EQ(buffer.back(), '#');
        // Built with an explicit length so the NUL filling takes part in the comparison.
        EXPECT_EQ(std::string(buffer.data() + 1, static_cast<size_t>(c.length)), c.expected) << c.text;
    }
}

TEST(ParsingUtilsFields, IntegersAreLittleEndianAtAnyOffset)
{
    // Offset 1 is misaligned for both widths, and the last byte, 0x88, has its top bit set, which
    // would show up a sign extension.
    const Bytes data = { 0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88 };
    EXPECT_EQ(ParsingUtils::Uint32at(data.data() + 1), 0x04030201u);
    EXPECT_EQ(ParsingUtils::Uint32at(data.data() + 5), 0x88070605u); // the last four bytes
    EXPECT_EQ(ParsingUtils::Uint64at(data.data() + 1), 0x8807060504030201ull);

    Bytes out(7, 0xAA);
    ParsingUtils::Uint32to(0x11223344u, out.data() + 3); // ends on the last byte
    EXPECT_EQ(out, (Bytes { 0xAA, 0xAA, 0xAA, 0x44, 0x33, 0x22, 0x11 }));
    EXPECT_EQ(ParsingUtils::Uint32at(out.data() + 3), 0x11223344u);
    // A tag equals its four letters read as a little-endian number, so a search can compare
    // integers.
    EXPECT_EQ(ParsingUtils::MakeTag("EDTB"), ParsingUtils::Uint32at("EDTB"));
}

TEST(ParsingUtilsChunks, FindChunkCases)
{
    // `size` is what the size field states and `tail` how many data bytes really follow; the two
    // may differ. Data starts at lead + 8, so a lead of 5 gives offset 13.
    auto chunkAt = [](size_t lead, uint32_t size, size_t tail) {
        Bytes b(lead, 'x');
        append(b, "EDTB");
        append32(b, size);
        b.insert(b.end(), tail, 'd');
        return b;
    };
    // 17 bytes with the tag at 10: its size field would need bytes 14 to 17, one more than there
    // are.
    Bytes tagInLastSeven = bytes("xxxxxxxxxx");
    append(tagInLastSeven, "EDTB");
    append(tagInLastSeven, "abc"); // size field would run past the end
    // First tag at 0, its one data byte at 8, second tag at 9 and its size at 13. A search from 1
    // therefore reports data at 17, which is the end of the block.
    Bytes twoTags = chunkAt(0, 1, 1);
    append(twoTags, "EDTB");
    append32(twoTags, 2);

    const struct
    {
        const char* name;
        Bytes data;
        uint32_t start;
        bool found;
        uint32_t size;
        uint32_t dataOffset;
    } cases[] = {
        { "tag at offset 0", chunkAt(0, 3, 3), 0, true, 3, 8 },
        { "tag later", chunkAt(5, 2, 2), 0, true, 2, 13 },
        { "chunk ends exactly at the end", chunkAt(4, 0, 0), 0, true, 0, 12 },
        { "size past the end is passed back as stored", chunkAt(2, 1000, 4), 0, true, 1000, 10 },
        { "tag absent", bytes("no chunk in here at all"), 0, false, 0, 0 },
        { "size field past the end", tagInLastSeven, 0, false, 0, 0 },
        { "start inside the first tag finds the next", twoTags, 1, true, 2, 17 },
        { "start at size - 3", chunkAt(0, 3, 3), 11, false, 0, 0 },
        { "start far beyond", chunkAt(0, 3, 3), 0xFFFFFFFFu, false, 0, 0 },
        { "empty block", Bytes {}, 0, false, 0, 0 },
        { "three bytes", bytes("EDT"), 0, false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        auto b = block(c.data);
        // Markers that no case expects as a result: a failed search must leave both outputs as
        // they were.
        uint32_t size = 0xDEAD;
        uint32_t offset = 0xBEEF;
        const unsigned char* found = ParsingUtils::FindChunk(b, c.start, kTag, size, &offset);
        if (!c.found)
        {
            EXPECT_EQ(found, nullptr) << c.name;
            EXPECT_EQ(size, 0xDEADu) << c.name;
            EXPECT_EQ(offset, 0xBEEFu) << c.name;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
        EXPECT_EQ(offset, c.dataOffset) << c.name;
        EXPECT_EQ(found, static_cast<unsigned char*>(b.getData()) + c.dataOffset) << c.name;
        // The offset output is optional: passing null must find the same chunk.
        uint32_t sizeOnly = 0;
        EXPECT_EQ(ParsingUtils::FindChunk(b, c.start, kTag, sizeOnly, nullptr), found) << c.name;
    }
}

// The last tag is found by its four bytes alone, with no size field required behind it. In
// "xxEDTB" the reported offset is 6, the block's own length, so a caller has to check what is left
// before reading a size there.
TEST(ParsingUtilsChunks, FindLastChunkCases)
{
    Bytes twoTags(48, 'x');
    std::memcpy(twoTags.data() + 8, "EDTB", 4);
    std::memcpy(twoTags.data() + 40, "EDTB", 4);
    Bytes atTheEnd = bytes("xxEDTB");

    const struct
    {
        const char* name;
        Bytes data;
        bool found;
        uint32_t tagOffset;
    } cases[] = {
        { "last of two", twoTags, true, 40 },
        { "tag in the last four bytes", atTheEnd, true, 2 },
        { "tag only", bytes("EDTB"), true, 0 },
        { "absent", Bytes(48, 'x'), false, 0 },
        { "shorter than a tag", bytes("EDT"), false, 0 },
        { "empty", Bytes {}, false, 0 },
    };
    for (const auto& c : cases)
    {
        auto b = block(c.data);
        uint32_t offset = 0xBEEF;
        const unsigned char* found = ParsingUtils::FindLastChunk(b, kTag, &offset);
        if (!c.found)
        {
            EXPECT_EQ(found, nullptr) << c.name;
            EXPECT_EQ(offset, 0xBEEFu) << c.name;
            continue;
        }
        EXPECT_EQ(found, static_cast<unsigned char*>(b.getData()) + c.tagOffset) << c.name;
        EXPECT_EQ(offset, c.tagOffset + 4) << c.name; // the size field, not the data
        EXPECT_EQ(ParsingUtils::FindLastChunk(b, kTag, nullptr), found) << c.name;
    }
}

TEST(ParsingUtilsChunks, GetJsonChunkCases)
{
    auto chunk = [](const std::string& before, const std::string& data) {
        Bytes b = bytes(before);
        append(b, "PRME");
        append32(b, static_cast<uint32_t>(data.size()));
        append(b, data);
        return b;
    };
    // The object starts at the first opening brace after the tag and ends where the brace depth
    // returns to zero. In the nested case the depth runs 1, 2, 1 and reaches 0 at the brace inside
    // the string, which ends the result there. If it does not get back to zero, the text runs to
    // the end of the block.
    const struct
    {
        const char* name;
        Bytes data;
        juce::String expected;
    } cases[] = {
        { "outer object of a nested one", chunk("", "ab{\"a\":{\"b\":1},\"c\":\"}{\"}cd"),
          "{\"a\":{\"b\":1},\"c\":\"}" }, // braces inside strings count like any other
        { "braces before the tag are ignored", chunk("{\"x\":0}", "{\"y\":1}"), "{\"y\":1}" },
        { "8-bit bytes are one character each", chunk("", "{\"n\":\"\xB0\"}"),
          juce::String(juce::CharPointer_UTF8("{\"n\":\"\xC2\xB0\"}")) },
        { "object running to the end", chunk("", "{\"a\":[1,2"), "{\"a\":[1,2" },
        { "no tag and no braces", bytes("nothing to see here"), "" },
        { "tag with nothing after it", chunk("", ""), "" },
        { "tag in the last four bytes", bytes("xxxxPRME"), "" },
        { "no tag: only the last four bytes are looked at", bytes("{\"a\":1} {}}"), "{}" },
        { "empty block", Bytes {}, "" },
    };
    for (const auto& c : cases)
    {
        auto b = block(c.data);
        EXPECT_EQ(ParsingUtils::GetJsonChunk(b, ParsingUtils::MakeTag("PRME")), c.expected) << c.name;
    }
}

namespace
{
// A 26-byte list record: name, version, favourite, present, effect id, three spare bytes.
Bytes record(const std::string& name, uint32_t id, const std::string& version = "1.00")
{
    // Zero filling ends short names and versions with a NUL and leaves the favourite byte at 17
    // clear.
    Bytes r(FileList::kSize, 0);
    std::memcpy(r.data(), name.data(), std::min<size_t>(name.size(), 13));
    std::memcpy(r.data() + 13, version.data(), std::min<size_t>(version.size(), 4));
    r[18] = 1;
    ParsingUtils::Uint32to(id, r.data() + 19);
    // Marks the first spare byte so that RecordTexts can see it come through.
    r[23] = 0xA1;
    return r;
}

// Passing `end` as false leaves the bytes cut off right after the last record or the padding, so
// the reader has to stop by length.
void section(Bytes& out, uint32_t category, const std::vector<Bytes>& records, size_t padding = 0, bool end = true)
{
    // The length of 4 keeps the NUL that belongs to the tag.
    append(out, std::string(">>>\0", 4));
    append32(out, category);
    out.insert(out.end(), padding, 0);
    for (const auto& r : records)
        out.insert(out.end(), r.begin(), r.end());
    if (end)
        append(out, std::string("<<<\0", 4));
}

// Reads the ids back from the raw records at offset 19, where `record` put them, so a result can
// be compared as plain numbers.
std::vector<uint32_t> ids(const std::vector<FileList>& records)
{
    std::vector<uint32_t> out;
    for (const auto& r : records)
        out.push_back(ParsingUtils::Uint32at(r.data.data() + 19));
    return out;
}
} // namespace

TEST(ParsingUtilsFileList, SectionsAndRecords)
{
    Bytes twoSections;
    // The record with id 0 is dropped although `record` sets its present byte: the id decides. The
    // four padding bytes must be skipped to reach the first name.
    section(twoSections, 1, { record("A.VF2", 11), record("B.VF2", 0), record("C.VF2", 13) }, 4);
    section(twoSections, 7, { record("D.VF2", 0x01000014), record("E.VF2", 15) });

    Bytes emptySection;
    section(emptySection, 3, {});

    Bytes firstEndsAtEnd; // one record, the file cut right after it
    // 8 header bytes and 26 record bytes: the record ends at 34, the end of the data, and still
    // counts.
    section(firstEndsAtEnd, 1, { record("A.VF2", 21) }, 0, false);

    Bytes secondEndsAtEnd; // only the first record of a section may reach the last byte
    // The second record ends at 8 + 2 * 26 = 60, again the end of the data, but is left out of the
    // result.
    section(secondEndsAtEnd, 1, { record("A.VF2", 31), record("B.VF2", 32) }, 0, false);

    Bytes cutInsideRecord;
    section(cutInsideRecord, 1, { record("A.VF2", 41), record("B.VF2", 42) }, 0, false);
    cutInsideRecord.resize(cutInsideRecord.size() - 1);

    Bytes headerAtEnd = bytes("xx");
    // Just one byte of the four-byte category follows the start tag.
    append(headerAtEnd, std::string(">>>\0\x05", 5));

    Bytes paddingToTheEnd;
    // The 30 zeros would hold a whole record, so the skip over the padding has to stop at the end
    // of the data.
    section(paddingToTheEnd, 2, {}, 30, false);

    const struct
    {
        const char* name;
        Bytes data;
        std::vector<uint32_t> expected;
    } cases[] = {
        { "two sections, one empty slot", twoSections, { 11, 13, 0x01000014, 15 } },
        { "header followed by the end tag", emptySection, {} },
        { "no section tag", bytes("<<<\0 just some bytes with no section tag"), {} },
        { "first record ending exactly at the end", firstEndsAtEnd, { 21 } },
        { "later record ending exactly at the end", secondEndsAtEnd, { 31 } },
        { "record cut short", cutInsideRecord, { 41 } },
        { "header cut short", headerAtEnd, {} },
        { "padding to the end", paddingToTheEnd, {} },
        { "empty", Bytes {}, {} },
    };
    for (const auto& c : cases)
    {
        auto b = block(c.data);
        EXPECT_EQ(ids(ParsingUtils::ParseHwFileList(b)), c.expected) << c.name;
    }
}

TEST(ParsingUtilsFileList, RecordTexts)
{
    Bytes data;
    // A record with an empty name cannot come first: the header's zero padding is skipped.
    section(data, 1, { record("ABCDEFGHIJKLM", 1, "1.23"), record(std::string("\0NAME", 5), 2, "V2"),
                       record("SHORT.VF2", 3, "9.99") });
    auto b = block(data);
    const auto records = ParsingUtils::ParseHwFileList(b);
    // Stops the test on a wrong count, as the lines below index the records.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].FileName(), "ABCDEFGHIJKLM"); // 13 letters, no terminator
    EXPECT_EQ(records[0].Version(), "1.23");           // not the favourite byte after it
    // The name field begins with NUL, so the letters behind it do not count; the nonzero id still
    // makes this a record.
    EXPECT_EQ(records[1].FileName(), "");
    EXPECT_EQ(records[1].Version(), "V2");
    EXPECT_EQ(records[2].FileName(), "SHORT.VF2");
    EXPECT_EQ(records[2].data[23], 0xA1); // the spare bytes come along unchanged
}
