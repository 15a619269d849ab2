/*
 * Checks reading BMP images from memory and the image class's own accessors. The reading tests
 * pass fixture files or bytes laid out by makeBmp to ReadFromMemory, then look at its result, the
 * size, depth and single pixels, or the printed message. Two kinds of failure are kept apart: data
 * without the BM signature leaves the image untouched, while a bad header after the signature
 * resets it to 1 x 1 at one bit. The accessor tests cover clamping, colour table bounds and rows
 * that are too short.
 */
#include "bmp/BMP.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Expected colours are written red first, whereas RGBApixel lists blue first, so { 1, 2, 3, 4 }
// there equals { 3, 2, 1, 4 } here.
struct Rgba
{
    int red, green, blue, alpha;
};

std::string describe(const RGBApixel& p)
{
    return "rgba(" + std::to_string(p.Red) + "," + std::to_string(p.Green) + "," + std::to_string(p.Blue) + ","
           + std::to_string(p.Alpha) + ")";
}

std::string describe(const Rgba& c)
{
    return "rgba(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + ","
           + std::to_string(c.alpha) + ")";
}

void put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(Bytes& b, size_t at, uint32_t v)
{
    // Low half first, so 0x12345678 becomes 78 56 34 12. The vector must already hold four bytes
    // from `at`; it is not grown here.
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// A 54-byte header followed by `body` (colour table, masks, gap and rows as the test lays
// them out).
Bytes makeBmp(int32_t width, int32_t height, int depth, uint32_t compression, uint32_t pixelOffset,
              const Bytes& body = {})
{
    Bytes b(54 + body.size(), 0);
    std::copy(body.begin(), body.end(), b.begin() + 54);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(54 + body.size()));
    // Written as given, without comparing it with the body, so that tests can point it into the
    // header or past the end.
    put32(b, 10, pixelOffset);
    put32(b, 14, 40);
    put32(b, 18, static_cast<uint32_t>(width));
    // A negative height keeps its two's complement bits: -32 is stored as E0 FF FF FF, which in a
    // BMP means rows stored top first.
    put32(b, 22, static_cast<uint32_t>(height));
    put16(b, 26, 1);
    put16(b, 28, static_cast<uint32_t>(depth));
    put32(b, 30, compression);
    put32(b, 38, 2835);
    put32(b, 42, 2835);
    return b;
}

Bytes loadFixture(const std::string& name)
{
    juce::MemoryBlock block;
    const juce::File file(juce::String(QUORVA_TEST_DATA_DIR) + "/bmp/" + name);
    // A missing fixture is reported here by name; the empty vector returned then makes the
    // caller's read fail as well.
    EXPECT_TRUE(file.loadFileAsData(block)) << name;
    const auto* data = static_cast<const uint8_t*>(block.getData());
    return Bytes(data, data + block.getSize());
}

void expectPixel(const BMP& image, int x, int y, Rgba expected, const std::string& context)
{
    const RGBApixel p = image.GetPixel(x, y);
    EXPECT_TRUE(p.Red == expected.red && p.Green == expected.green && p.Blue == expected.blue
                && p.Alpha == expected.alpha)
        << context << " (" << x << "," << y << "): got " << describe(p) << ", expected " << describe(expected);
}

// The depth tells a refusal from a new image: both are 1 x 1, but a new one has 24 bits.
void expectRefusedAsOneByOne(const BMP& image, const std::string& context)
{
    EXPECT_EQ(image.TellWidth(), 1) << context;
    EXPECT_EQ(image.TellHeight(), 1) << context;
    EXPECT_EQ(image.TellBitDepth(), 1) << context;
}

// Expected for an index past the colour table and for new pixels; the alpha is 0, not 255.
constexpr Rgba kWhiteClear { 255, 255, 255, 0 };
} // namespace

// One fixture per depth, with both mask layouts at 16 bits. Only the 32-bit file yields alpha
// other than 0. Several probes sit in the last column or row, where a mistake in padding or bit
// order shows.
TEST(BMPReader, ImageMagickFixtures)
{
    struct Probe
    {
        int x, y;
        Rgba colour;
    };
    const Rgba black { 0, 0, 0, 0 }, white { 255, 255, 255, 0 };
    const struct
    {
        const char* file;
        int width, height, depth;
        std::vector<Probe> probes;
    } cases[] = {
        { "bmp1_11x3.bmp", 11, 3, 1,
          { { 0, 0, white }, { 1, 0, black }, { 10, 0, white }, { 7, 1, black }, { 8, 1, white }, { 10, 2, black } } },
        { "bmp4_5x3.bmp", 5, 3, 4,
          { { 0, 0, { 255, 0, 0, 0 } }, { 4, 0, black }, { 3, 1, { 128, 128, 128, 0 } }, { 4, 1, { 64, 64, 64, 0 } },
            { 2, 2, { 0, 0, 128, 0 } } } },
        { "bmp8_7x3.bmp", 7, 3, 8,
          { { 0, 0, { 255, 0, 0, 0 } }, { 5, 0, { 64, 128, 255, 0 } }, { 6, 0, { 128, 64, 0, 0 } },
            { 5, 1, { 255, 128, 64, 0 } }, { 6, 2, { 64, 255, 128, 0 } } } },
        // ImageMagick keeps the top bits of each channel: 255, 128 and 64 read back as 248,
        // 120 and 56.
        { "bmp16_555_7x3.bmp", 7, 3, 16,
          { { 0, 0, { 248, 0, 0, 0 } }, { 3, 0, { 248, 248, 248, 0 } }, { 5, 0, { 56, 120, 248, 0 } },
            { 5, 1, { 248, 120, 56, 0 } }, { 6, 2, { 56, 248, 120, 0 } } } },
        { "bmp16_565_7x3.bmp", 7, 3, 16,
          { { 1, 0, { 0, 248, 0, 0 } }, { 4, 1, { 120, 120, 120, 0 } }, { 6, 1, { 0, 56, 120, 0 } },
            { 6, 2, { 56, 248, 120, 0 } } } },
        { "bmp24_7x3.bmp", 7, 3, 24,
          { { 0, 0, { 255, 0, 0, 0 } }, { 6, 0, { 128, 64, 0, 0 } }, { 3, 1, { 64, 64, 64, 0 } },
            { 6, 2, { 64, 255, 128, 0 } } } },
        { "bmp32_3x2.bmp", 3, 2, 32,
          { { 0, 0, { 255, 0, 0, 255 } }, { 1, 0, { 0, 255, 0, 128 } }, { 2, 0, { 0, 0, 255, 0 } },
            { 0, 1, { 255, 255, 255, 255 } }, { 2, 1, { 64, 128, 255, 64 } } } },
    };
    for (const auto& c : cases)
    {
        const Bytes data = loadFixture(c.file);
        BMP image;
        ASSERT_TRUE(image.ReadFromMemory(data.data(), data.size())) << c.file;
        EXPECT_EQ(image.TellWidth(), c.width) << c.file;
        EXPECT_EQ(image.TellHeight(), c.height) << c.file;
        EXPECT_EQ(image.TellBitDepth(), c.depth) << c.file;
        for (const auto& probe : c.probes)
            expectPixel(image, probe.x, probe.y, probe.colour, c.file);
    }
}

TEST(BMPReader, HandMadeLayouts)
{
    // 2 x 2, 24 bits: rows of 6 bytes padded to 8, stored bottom row first.
    Bytes rows24 = { 1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 10, 20, 30, 40, 50, 60, 0xEE, 0xEE };
    // 1 bit, width 10: 4 bytes per row. Table: 0 black, 1 red.
    Bytes body1 = { 0, 0, 0, 0, 0, 0, 255, 0, 0x00, 0x40, 0xEE, 0xEE };
    // 8 bits with a 16-entry table (offset 54 + 64); one row of 3 pixels (+1 padding byte).
    Bytes body8(64, 0);
    // Table entries are blue, green, red and a fourth byte, so entry 15 starts at byte 60 and its
    // green is byte 61.
    body8[15 * 4 + 1] = 200; // entry 15: green 200
    body8.insert(body8.end(), { 15, 16, 255, 0 });
    // 16 bits without compression: the default 5-5-5 masks; width 1, 2 bytes of padding.
    Bytes body16 = { 0xFF, 0x7F, 0, 0, 0x1F, 0x00, 0, 0 };
    // 16 bits, 5-6-5 masks with a gap after them that is skipped.
    Bytes body565 = { 0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0, 0xAA, 0xAA, 0xE0, 0x07, 0, 0 };
    // 4 bits, width 3, 2-entry table (short: the rest are white) and a gap before the rows.
    Bytes body4 = { 0, 0, 255, 0, 255, 0, 0, 0, 0xAA, 0xAA, 0x01, 0x20, 0, 0 };

    // Pixel 9 at one bit is in byte 9 / 8 = 1 at bit 7 - 9 % 8 = 6, which 0x40 sets, giving entry
    // 1, red. In body4 the ten bytes before offset 64 hold two entries and the gap; the row 01 20
    // then gives indexes 0, 1 and 2, and 2 has no entry. A 5-bit channel of 31 reads as 31 * 8 =
    // 248. The 6-bit green also gives 248, not 63 * 4 = 252, so its lowest bit is dropped.
    const struct
    {
        const char* name;
        Bytes data;
        int x, y;
        Rgba colour;
    } cases[] = {
        { "24-bit (0,0) comes from the second row", makeBmp(2, 2, 24, 0, 54, rows24), 0, 0, { 30, 20, 10, 0 } },
        { "24-bit (1,1) comes from the first row", makeBmp(2, 2, 24, 0, 54, rows24), 1, 1, { 6, 5, 4, 0 } },
        { "1-bit pixel 9 is bit 6 of the second byte", makeBmp(10, 1, 1, 0, 62, body1), 9, 0, { 255, 0, 0, 0 } },
        { "1-bit pixel 8 is bit 7 of the second byte", makeBmp(10, 1, 1, 0, 62, body1), 8, 0, { 0, 0, 0, 0 } },
        { "8-bit entry from the file", makeBmp(3, 1, 8, 0, 118, body8), 0, 0, { 0, 200, 0, 0 } },
        { "8-bit entry past the short table", makeBmp(3, 1, 8, 0, 118, body8), 1, 0, kWhiteClear },
        { "8-bit last entry", makeBmp(3, 1, 8, 0, 118, body8), 2, 0, kWhiteClear },
        { "16-bit 0x7FFF", makeBmp(1, 2, 16, 0, 54, body16), 0, 1, { 248, 248, 248, 0 } },
        { "16-bit 0x001F", makeBmp(1, 2, 16, 0, 54, body16), 0, 0, { 0, 0, 248, 0 } },
        { "16-bit green through a 6-bit mask", makeBmp(1, 1, 16, 3, 68, body565), 0, 0, { 0, 248, 0, 0 } },
        { "4-bit high nibble first", makeBmp(3, 1, 4, 0, 64, body4), 0, 0, { 255, 0, 0, 0 } },
        { "4-bit low nibble", makeBmp(3, 1, 4, 0, 64, body4), 1, 0, { 0, 0, 255, 0 } },
        { "4-bit index past the short table", makeBmp(3, 1, 4, 0, 64, body4), 2, 0, kWhiteClear },
    };
    for (const auto& c : cases)
    {
        BMP image;
        ASSERT_TRUE(image.ReadFromMemory(c.data.data(), c.data.size())) << c.name;
        expectPixel(image, c.x, c.y, c.colour, c.name);
    }
}

TEST(BMPReader, RefusesBadHeadersWithinTheData)
{
    // Built whole and then cut to one byte less than the 54-byte header, so the length is the only
    // thing wrong.
    Bytes truncatedHeader = makeBmp(1, 1, 24, 0, 54, { 1, 2, 3, 0 });
    truncatedHeader.resize(53);
    Bytes justSignature = { 'B', 'M' };

    // The top-down case carries 512 bytes although 32 rows of 8 need 256, so its sign is the
    // reason for refusal. In the short rows case 3 pixels take 9 bytes, padded to 12, and 3 rows
    // need 36 against the 35 given. The masks fill offsets 54 to 65, so pixels at 60 would overlap
    // them.
    const struct
    {
        const char* name;
        Bytes data;
    } cases[] = {
        { "run-length compression", makeBmp(2, 2, 8, 1, 54, Bytes(64, 0)) },
        { "compression 2", makeBmp(2, 2, 4, 2, 54, Bytes(64, 0)) },
        { "compression 4", makeBmp(2, 2, 24, 4, 54, Bytes(64, 0)) },
        { "masks with 24 bits", makeBmp(2, 2, 24, 3, 54, Bytes(64, 0)) },
        { "2-bit depth", makeBmp(2, 2, 2, 0, 54, Bytes(64, 0)) },
        { "top-down (height -32)", makeBmp(2, -32, 24, 0, 54, Bytes(512, 0)) },
        { "width 0", makeBmp(0, 2, 24, 0, 54, Bytes(64, 0)) },
        { "header shorter than 54 bytes", truncatedHeader },
        { "signature only", justSignature },
        { "pixel offset inside the header", makeBmp(1, 1, 24, 0, 40, Bytes(64, 0)) },
        { "pixel offset over the masks", makeBmp(1, 1, 16, 3, 60, Bytes(64, 0)) },
        { "rows one byte short", makeBmp(3, 3, 24, 0, 54, Bytes(35, 0)) },
        { "colour table past the end", makeBmp(1, 1, 8, 0, 1078, Bytes(100, 0)) },
        { "pixel offset past the end", makeBmp(1, 1, 24, 0, 0xFFFFFFFFu, Bytes(64, 0)) },
        { "width beyond an icon", makeBmp(BMP::kMaxDimension + 1, 1, 1, 0, 62, Bytes(1024, 0)) },
        { "height beyond an icon", makeBmp(1, BMP::kMaxDimension + 1, 1, 0, 62, Bytes(4 * 1024, 0)) },
        { "huge image from a small file", makeBmp(4096, 4096, 32, 0, 54, Bytes(100, 0)) },
        // Complete 1-bit rows: 2 MB of file for 16 million pixels.
        { "4096 x 4096 at one bit", makeBmp(4096, 4096, 1, 0, 62, Bytes(8 + 512 * 4096, 0)) },
        { "width whose row size overflows 32 bits", makeBmp(0x7FFFFFFF, 1, 32, 0, 54, Bytes(100, 0)) },
    };
    for (const auto& c : cases)
    {
        // Exactly the bytes of the case on the heap, so any read past them is caught.
        const std::unique_ptr<uint8_t[]> copy(new uint8_t[c.data.size()]);
        std::copy(c.data.begin(), c.data.end(), copy.get());
        BMP image;
        // A size other than 1 x 1 beforehand, so the check after the call proves that the refusal
        // reset the image.
        image.SetSize(4, 4);
        EXPECT_FALSE(image.ReadFromMemory(copy.get(), c.data.size())) << c.name;
        expectRefusedAsOneByOne(image, c.name);
    }
}

TEST(BMPReader, ReadsIconsUpToTheLimit)
{
    // 1 bit, black and white table, every row 64 bytes of white but the top row's first
    // pixel, which is black.
    constexpr int kSide = BMP::kMaxDimension;
    Bytes body = { 0, 0, 0, 0, 255, 255, 255, 0 };
    // kSide / 8 is the full row size only while kSide is a multiple of 32; otherwise each row
    // would need padding to four bytes.
    body.resize(8 + kSide / 8 * kSide, 0xFF);
    // The top row is stored last, so it starts after kSide - 1 rows. 0x7F clears bit 7, the
    // leftmost pixel, and leaves the next seven white.
    body[8 + (kSide - 1) * kSide / 8] = 0x7F;
    const Bytes data = makeBmp(kSide, kSide, 1, 0, 62, body);
    BMP image;
    ASSERT_TRUE(image.ReadFromMemory(data.data(), data.size()));
    EXPECT_EQ(image.TellWidth(), kSide);
    EXPECT_EQ(image.TellHeight(), kSide);
    expectPixel(image, 0, 0, { 0, 0, 0, 0 }, "top left");
    expectPixel(image, kSide - 1, kSide - 1, { 255, 255, 255, 0 }, "bottom right");
}

// Uses the same 35-byte body as the short rows case above. The reason is expected on standard
// output, so sending it elsewhere or rewording it breaks this test.
TEST(BMPReader, RefusalSaysWhy)
{
    const Bytes data = makeBmp(3, 3, 24, 0, 54, Bytes(35, 0));
    BMP image;
    testing::internal::CaptureStdout();
    image.ReadFromMemory(data.data(), data.size());
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("refused: the data ends before the pixel rows"), std::string::npos) << output;
}

TEST(BMPReader, WithoutSignatureTheImageStaysAsItWas)
{
    const Bytes good = loadFixture("bmp24_7x3.bmp");
    BMP image;
    ASSERT_TRUE(image.ReadFromMemory(good.data(), good.size()));
    // A wrong signature, one byte too few for a signature, and no data at all. The 7 x 3 image
    // loaded above must survive each, which also tells this outcome from the 1 x 1 of a refused
    // header.
    for (const Bytes& bad : { Bytes { 'P', 'N', 'G', 0 }, Bytes { 'B' }, Bytes {} })
    {
        EXPECT_FALSE(image.ReadFromMemory(bad.data(), bad.size()));
        EXPECT_EQ(image.TellWidth(), 7);
        EXPECT_EQ(image.TellBitDepth(), 24);
        expectPixel(image, 0, 0, { 255, 0, 0, 0 }, "unchanged");
    }
    // The size claims 100 bytes, so the pointer itself has to be checked.
    EXPECT_FALSE(image.ReadFromMemory(nullptr, 100));
}

TEST(BMPImage, AccessorsClampAndCheck)
{
    BMP image;
    EXPECT_EQ(image.TellWidth(), 1);
    EXPECT_EQ(image.TellHeight(), 1);
    EXPECT_EQ(image.TellBitDepth(), 24);

    ASSERT_TRUE(image.SetSize(16, 16));
    // Written through operator() and read back with GetPixel: x -5 is clamped to 0 and y 1000 to
    // 15, the last row.
    image(0, 15) = RGBApixel { 1, 2, 3, 4 };
    expectPixel(image, -5, 1000, { 3, 2, 1, 4 }, "clamped to (0, 15)");
    expectPixel(image, 3, 3, kWhiteClear, "a new pixel");

    EXPECT_FALSE(image.SetSize(0, 5));
    EXPECT_FALSE(image.SetSize(5, -1));
    EXPECT_EQ(image.TellWidth(), 16);

    EXPECT_FALSE(image.SetBitDepth(2));
    EXPECT_EQ(image.TellBitDepth(), 24);
    EXPECT_FALSE(image.SetColor(0, RGBApixel {})); // no colour table at 24 bits

    // Four bits give a table of 16 entries, so 15 is the last valid index and 16 the first
    // refused. Reading outside the table returns white with alpha 0.
    ASSERT_TRUE(image.SetBitDepth(4));
    EXPECT_TRUE(image.SetColor(15, RGBApixel { 9, 8, 7, 6 }));
    EXPECT_EQ(image.GetColor(15).Blue, 9);
    for (const int index : { -1, 16, 1000 })
    {
        EXPECT_FALSE(image.SetColor(index, RGBApixel {})) << index;
        const RGBApixel c = image.GetColor(index);
        EXPECT_TRUE(c.Red == 255 && c.Green == 255 && c.Blue == 255 && c.Alpha == 0) << index;
    }
}

// The second argument is the number of bytes in the buffer and the third is the row. The padding
// to four bytes used in files is not required: 10 pixels need 2 bytes at one bit and 5 at four
// bits.
TEST(BMPImage, RowReadersRefuseShortRows)
{
    BMP image;
    ASSERT_TRUE(image.SetSize(10, 2));
    ASSERT_TRUE(image.SetBitDepth(1));
    const uint8_t row[2] = { 0xFF, 0xFF };
    EXPECT_FALSE(image.Read1bitRow(row, 1, 0)); // 8 indexes for 10 pixels
    EXPECT_FALSE(image.Read1bitRow(row, 2, 2)); // no row 2
    // Has to come before the accepted read below, which fills row 0.
    expectPixel(image, 0, 0, kWhiteClear, "untouched");
    EXPECT_TRUE(image.Read1bitRow(row, 2, 0));

    ASSERT_TRUE(image.SetBitDepth(4));
    const uint8_t row4[5] = { 0x12, 0x34, 0x56, 0x78, 0x9A };
    EXPECT_FALSE(image.Read4bitRow(row4, 4, 1)); // 8 indexes for 10 pixels
    EXPECT_TRUE(image.Read4bitRow(row4, 5, 1));

    ASSERT_TRUE(image.SetBitDepth(24));
    EXPECT_FALSE(image.Read1bitRow(row, 2, 0)); // no colour table to index
}
