// The clip file codec against files laid out by hand here, byte by byte.
#include "Device/ClipFile.h"

#include "ClipFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
using namespace ByteBuilders;

Bytes bytesOf(const juce::MemoryBlock& block)
{
    return Bytes(static_cast<const char*>(block.getData()), block.getSize());
}

// A record whose 24 bytes say which slot it came from.
Bytes record(char tag)
{
    return Bytes(24, tag);
}

// The fixture takes both counts from the vectors' sizes, so lists of different lengths give a file
// whose two counts disagree.
Bytes clipFile(uint32_t flags, uint64_t mask, const std::string& name, const std::vector<Bytes>& records,
               const std::vector<uint32_t>& ids)
{
    return ClipFixture::file(flags, mask, name, records, ids);
}

ClipboardData decoded(const Bytes& bytes, bool* ok)
{
    ClipboardData clip;
    *ok = ClipFile::Decode(bytes.data(), bytes.size(), clip);
    return clip;
}

// None of these reads the same with its bytes reversed, so an id stored in the wrong byte order
// fails the comparison.
const std::vector<uint32_t> kIds { 0x02000011, 1, 0x07000016 };
const std::vector<Bytes> kRecords { record('a'), record('b'), record('c') };
} // namespace

TEST(ClipFile, EncodesTheLayoutByteForByte)
{
    ClipboardData clip;
    clip.supportFlags = 0x12345678;
    // All eight bytes differ. The file holds the low half, 0x05060708, before the high half,
    // 0x01020304, so swapped halves would show.
    clip.supportMask = 0x0102030405060708ull;
    // Twelve characters for a field of ten: the encoder has to cut the name to "Twelve cha" or the
    // fields behind it would move.
    clip.name = "Twelve chars";
    for (const auto& r : kRecords)
        clip.unitRecords.emplace_back(r.data(), r.size());
    clip.effectIds = kIds;

    const Bytes expected = clipFile(0x12345678, 0x0102030405060708ull, "Twelve cha", kRecords, kIds);
    // One two-slot unit and one one-slot unit: 3 records, 3 ids, 32 + 3 * 24 + 12 bytes.
    ASSERT_EQ(expected.size(), 32u + 72u + 12u);
    EXPECT_EQ(bytesOf(ClipFile::Encode(clip)), expected);
}

TEST(ClipFile, DecodesWhatItEncodes)
{
    bool ok = false;
    const ClipboardData clip = decoded(clipFile(0x2, 0x1, "Short", kRecords, kIds), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(clip.supportFlags, 0x2u);
    EXPECT_EQ(clip.supportMask, 0x1u);
    EXPECT_EQ(clip.name, "Short");
    ASSERT_EQ(clip.unitRecords.size(), 3u);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(bytesOf(clip.unitRecords[k]), kRecords[k]) << k;
    EXPECT_EQ(clip.effectIds, kIds);
    EXPECT_TRUE(clip.effectRecords.empty());
}

TEST(ClipFile, ANameFillingItsFieldHasNoTerminator)
{
    // All ten bytes are letters and the next byte is the record count, 3, so the reader must stop
    // at the field's width and not look for a zero.
    bool ok = false;
    const ClipboardData clip = decoded(clipFile(0x2, 0x1, "ABCDEFGHIJ", kRecords, kIds), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(clip.name, "ABCDEFGHIJ");
}

TEST(ClipFile, AnEmptyClipHasNoRecords)
{
    // The smallest file that is accepted: 31 bytes of header and an id count of zero.
    bool ok = false;
    const ClipboardData clip = decoded(clipFile(0x2, 0x1, "None", {}, {}), &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(clip.unitRecords.empty());
    EXPECT_TRUE(clip.effectIds.empty());
}

// Files from elsewhere: each is refused and leaves the record as it was.
TEST(ClipFile, RefusesForeignAndTruncatedFiles)
{
    const Bytes good = clipFile(0x2, 0x1, "Clip", kRecords, kIds);
    struct Case
    {
        const char* what;
        std::function<Bytes()> make;
    };
    // The whole file is 116 bytes, with the records from 31 and the id count at 103. Cutting at 31
    // drops even the id count, and 31 + 30 leaves one record and six bytes of the next.
    const Case cases[] = {
        { "empty", [] { return Bytes(); } },
        { "header only", [&] { return good.substr(0, 31); } },
        { "cut inside the records", [&] { return good.substr(0, 31 + 30); } },
        { "cut inside the ids", [&] { return good.substr(0, good.size() - 1); } },
        { "a byte too many", [&] { return good + Bytes(1, '\0'); } },
        { "records of 20 bytes", [] { return clipFile(0x2, 0x1, "Clip", { Bytes(20, 'a'), Bytes(20, 'b') }, { 5, 6 }); } },
        { "records of 30 bytes", [] { return clipFile(0x2, 0x1, "Clip", { Bytes(30, 'a'), Bytes(30, 'b') }, { 5, 6 }); } },
        { "fewer ids than records", [] { return clipFile(0x2, 0x1, "Clip", kRecords, { 5, 1 }); } },
        { "more ids than records", [] { return clipFile(0x2, 0x1, "Clip", kRecords, { 5, 1, 6, 7 }); } },
        { "records without a count",
          [&] {
              // Byte 22 is the record count; the size field still says 72.
              Bytes b = good;
              b[22] = 0;
              return b;
          } },
        { "a size beyond the file",
          [&] {
              Bytes b = good;
              // The size field starts at 27. Added to 32 in 32-bit arithmetic this value wraps to
              // 16, which would look shorter than the file.
              put32(b, 27, 0xFFFFFFF0u);
              return b;
          } },
        { "a size that wraps",
          [&] {
              Bytes b = good;
              // 171 records of 24 bytes make 4104, which is 8 in a single byte. Count and size
              // agree with each other here, so the file's real length has to be checked too.
              b[22] = static_cast<char>(0xAB);
              put32(b, 27, 0xAB * 24);
              return b;
          } },
    };
    for (const auto& c : cases)
    {
        ClipboardData clip;
        // Filled beforehand, so that a Decode that stores fields before it has checked the whole
        // file is caught.
        clip.name = "kept";
        clip.effectIds = { 9 };
        const Bytes bytes = c.make();
        EXPECT_FALSE(ClipFile::Decode(bytes.data(), bytes.size(), clip)) << c.what;
        EXPECT_EQ(clip.name, "kept") << c.what;
        EXPECT_EQ(clip.effectIds, std::vector<uint32_t> { 9 }) << c.what;
        EXPECT_TRUE(clip.unitRecords.empty()) << c.what;
    }
}
