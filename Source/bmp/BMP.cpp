/*
 * Turns the bytes of a BMP file into a column-major array of pixels. ReadFromMemory checks the
 * header fields and works out where the colour table and the rows lie. It then sets depth and
 * size, which rebuilds the table and the pixel array, and fills them from the data. The row loops
 * and the public accessors share that state, so the length of the colour table must match the
 * depth and the pixel count must match width times height. Indexes through the public accessors
 * are checked, while At trusts its caller.
 */
#include "bmp/BMP.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace
{
// Smallest pixel offset a file may state; a 16-bit file with masks needs 12 bytes more, so 66.
constexpr int64_t kHeaderSize = 54; // file header (14) and information header (40)
constexpr int64_t kMasksSize = 12;  // red, green and blue masks of a 16-bit file

constexpr RGBApixel kWhiteTransparent { 255, 255, 255, 0 };

// The format attribute sits on a separate declaration because GCC does not accept it in this
// position on a definition.
void diagnostic(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

void diagnostic(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::fputs("BMP: ", stdout);
    std::vprintf(format, args);
    std::fputc('\n', stdout);
    va_end(args);
}

// Little-endian, byte by byte, so the data needs no alignment: bytes 34 12 (hex) give 0x1234.
uint32_t u16at(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

// The halves are already unsigned 32-bit values, so shifting the upper one by 16 cannot run into a
// sign bit.
uint32_t u32at(const uint8_t* p)
{
    return u16at(p) | u16at(p + 2) << 16;
}

int32_t s32at(const uint8_t* p)
{
    return static_cast<int32_t>(u32at(p));
}

// The number of right shifts that bring a channel mask down to five bits or fewer.
int maskShift(uint32_t mask)
{
    int shift = 0;
    // The mask 0x7C00 needs 10 shifts to reach 31. A six-bit mask such as 0x07E0 needs 6, which
    // drops its lowest bit. A zero mask gives 0, so the loop ends for any input.
    while ((mask >> shift) > 31)
        ++shift;
    return shift;
}
} // namespace

BMP::BMP()
    : pixels(1, kWhiteTransparent)
{
}

int BMP::NumberOfColors() const
{
    return bitDepth <= 8 ? 1 << bitDepth : 0;
}

// Leaves a valid 1 x 1 white transparent image with a two-entry table, so that the accessors still
// work after a refusal. The false result lets callers return it directly.
bool BMP::Refuse(const char* reason)
{
    diagnostic("refused: %s", reason);
    SetBitDepth(1);
    SetSize(1, 1);
    return false;
}

bool BMP::ReadFromMemory(const uint8_t* data, uint64_t length)
{
    // Without the signature the object keeps what it held before, unlike the later refusals, which
    // reset it.
    if (data == nullptr || length < 2 || data[0] != 'B' || data[1] != 'M')
    {
        diagnostic("not a BMP file (no \"BM\" signature)");
        return false;
    }
    if (length < static_cast<uint64_t>(kHeaderSize))
        return Refuse("the data is shorter than the BMP headers");

    // Read as unsigned into 64 bits, so a huge offset stays positive and the sums below cannot
    // wrap.
    const int64_t pixelOffset = u32at(data + 10);
    const int32_t fileWidth = s32at(data + 18);
    const int32_t fileHeight = s32at(data + 22);
    const int depth = static_cast<int>(u16at(data + 28));
    const uint32_t compression = u32at(data + 30);
    xPelsPerMeter = s32at(data + 38);
    yPelsPerMeter = s32at(data + 42);

    if (compression == 1 || compression == 2)
        return Refuse("run-length compressed files are not supported");
    if (compression >= 4)
        return Refuse("unknown compression");
    if (compression == 3 && depth != 16)
        return Refuse("channel masks are supported only with 16 bits per pixel");
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return Refuse("unsupported bit depth");
    if (fileWidth <= 0 || fileHeight <= 0)
        return Refuse("width and height must be positive (top-down files are not supported)");
    // With sides of at most 512 and 32 bits per pixel, the rows take no more than 1 MiB, so the
    // size arithmetic below stays small.
    if (fileWidth > kMaxDimension || fileHeight > kMaxDimension)
        return Refuse("the image is larger than any icon");

    const bool hasMasks = depth == 16 && compression == 3;
    if (pixelOffset < kHeaderSize + (hasMasks ? kMasksSize : 0))
        return Refuse("the pixel data offset lies inside the headers");

    // Lay the file out before touching the object, so that a file whose rows do not fit
    // the data is refused before anything is read. The rows start at the stated offset:
    // past the colour table or the masks, and past any gap behind them.
    const int64_t tableSize = depth <= 8 ? int64_t { 1 } << depth : 0;
    // A file may store fewer colours than its depth allows. With 8 bits and an offset of 454, (454
    // - 54) / 4 gives 100 entries of 256. The count stops at the pixel offset, so the table is
    // inside the data once the rows are known to be.
    const int64_t tableEntries = depth <= 8 ? std::min((pixelOffset - kHeaderSize) / 4, tableSize) : 0;
    // Negative when the table is short: 454 - 54 - 1024 is -624, which reports no gap.
    const int64_t gap = pixelOffset - kHeaderSize - 4 * tableSize - (hasMasks ? kMasksSize : 0);
    const int64_t p = pixelOffset;
    // Rows are padded to whole groups of 32 bits. Three pixels of 24 bits are 72 bits, and (72 +
    // 31) / 32 * 4 gives 12 bytes.
    const int64_t rowBytes = (static_cast<int64_t>(fileWidth) * depth + 31) / 32 * 4;
    if (p + rowBytes * fileHeight > static_cast<int64_t>(length))
        return Refuse("the data ends before the pixel rows that the header describes");

    // Must come before the table is filled, because it replaces the colours with a fresh table of
    // 2^depth entries.
    SetBitDepth(depth);
    SetSize(fileWidth, fileHeight);

    if (depth <= 8)
    {
        for (int64_t i = 0; i < tableEntries; ++i)
        {
            const uint8_t* entry = data + kHeaderSize + 4 * i;
            colours[static_cast<size_t>(i)] = RGBApixel { entry[0], entry[1], entry[2], entry[3] };
        }
        if (tableEntries < tableSize)
        {
            diagnostic("colour table holds %d of %d entries; the rest are white", static_cast<int>(tableEntries),
                       static_cast<int>(tableSize));
            std::fill(colours.begin() + tableEntries, colours.end(), kWhiteTransparent);
        }
    }
    if (gap > 0 && depth != 16)
        diagnostic("skipped %lld bytes before the pixel data", static_cast<long long>(gap));

    const uint8_t* rows = data + p;
    if (depth == 16)
    {
        const uint8_t* m = data + kHeaderSize;
        // Without masks in the file the layout is five bits a channel, red highest. Stored masks
        // are cut to 16 bits because a pixel has no more.
        const uint32_t masks[3] = { hasMasks ? u32at(m) & 0xFFFF : 0x7C00u, hasMasks ? u32at(m + 4) & 0xFFFF : 0x03E0u,
                                    hasMasks ? u32at(m + 8) & 0xFFFF : 0x001Fu };
        const int shifts[3] = { maskShift(masks[0]), maskShift(masks[1]), maskShift(masks[2]) };
        auto channel = [&](uint32_t value, int c) {
            // The shifted value is at most 31, so moving it up by three gives at most 248 and fits
            // a byte. Full intensity therefore reads as 248, not 255.
            return static_cast<uint8_t>(((value & masks[c]) >> shifts[c]) << 3);
        };
        for (int k = 0; k < height; ++k)
        {
            const uint8_t* row = rows + rowBytes * k;
            // The first row in the file is the bottom of the picture, while y = 0 is the top.
            const int y = height - 1 - k;
            for (int x = 0; x < width; ++x)
            {
                const uint32_t v = u16at(row + 2 * x);
                // The masks are ordered red, green, blue and the pixel starts with blue, hence 2,
                // 1, 0.
                At(x, y) = RGBApixel { channel(v, 2), channel(v, 1), channel(v, 0), 0 };
            }
        }
        return true;
    }

    for (int k = 0; k < height; ++k)
    {
        const uint8_t* row = rows + rowBytes * k;
        const int y = height - 1 - k;
        switch (depth)
        {
            // The results can be ignored: the table has been sized for the depth, and rowBytes
            // covers the full width.
            case 1: Read1bitRow(row, static_cast<int>(rowBytes), y); break;
            case 4: Read4bitRow(row, static_cast<int>(rowBytes), y); break;
            case 8:
                // The table has 256 entries at this depth, so no byte value can index past it.
                for (int x = 0; x < width; ++x)
                    At(x, y) = colours[row[x]];
                break;
            case 24:
                for (int x = 0; x < width; ++x)
                    At(x, y) = RGBApixel { row[3 * x], row[3 * x + 1], row[3 * x + 2], 0 };
                break;
            default: // 32
                for (int x = 0; x < width; ++x)
                    At(x, y) = RGBApixel { row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3] };
                break;
        }
    }
    return true;
}

size_t BMP::ClampedIndex(int x, int y) const
{
    if (x < 0 || x >= width || y < 0 || y >= height)
    {
        diagnostic("pixel (%d, %d) is outside the %d x %d image; clamped", x, y, width, height);
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
    }
    // In an image 2 pixels high, pixel (2, 1) lies at 2 * 2 + 1 = 5. At uses the same formula.
    return static_cast<size_t>(x) * static_cast<size_t>(height) + static_cast<size_t>(y);
}

RGBApixel BMP::GetPixel(int x, int y) const
{
    return pixels[ClampedIndex(x, y)];
}

// The reference points into the pixel array, so do not keep it across SetSize or ReadFromMemory.
RGBApixel& BMP::operator()(int x, int y)
{
    return pixels[ClampedIndex(x, y)];
}

bool BMP::SetSize(int newWidth, int newHeight)
{
    if (newWidth < 1 || newHeight < 1)
        return false;
    // Widened before multiplying, so that the product is not computed in int.
    pixels.assign(static_cast<size_t>(newWidth) * static_cast<size_t>(newHeight), kWhiteTransparent);
    width = newWidth;
    height = newHeight;
    return true;
}

// Existing pixels hold colours, not indexes, so they stay as they are when the table changes.
bool BMP::SetBitDepth(int newDepth)
{
    if (newDepth != 1 && newDepth != 4 && newDepth != 8 && newDepth != 16 && newDepth != 24 && newDepth != 32)
        return false;
    bitDepth = newDepth;
    if (newDepth <= 8)
        CreateStandardColorTable();
    else
        colours.clear();
    return true;
}

void BMP::CreateStandardColorTable()
{
    // Reading a file replaces every entry; these only give a fresh object sensible colours.
    colours.assign(static_cast<size_t>(NumberOfColors()), RGBApixel {});
    if (bitDepth == 1)
    {
        colours[1] = RGBApixel { 255, 255, 255, 0 };
        return;
    }
    if (bitDepth == 4)
    {
        // The sixteen colours of the classic 4-bit display palette.
        static const uint8_t kRgb[16][3] = { { 0, 0, 0 },       { 128, 0, 0 },   { 0, 128, 0 },   { 128, 128, 0 },
                                             { 0, 0, 128 },     { 128, 0, 128 }, { 0, 128, 128 }, { 192, 192, 192 },
                                             { 128, 128, 128 }, { 255, 0, 0 },   { 0, 255, 0 },   { 255, 255, 0 },
                                             { 0, 0, 255 },     { 255, 0, 255 }, { 0, 255, 255 }, { 255, 255, 255 } };
        // The table above lists red first, so the outer two channels are swapped here.
        for (size_t i = 0; i < 16; ++i)
            colours[i] = RGBApixel { kRgb[i][2], kRgb[i][1], kRgb[i][0], 0 };
        return;
    }
    // 8 bits: three bits of red, three of green, two of blue.
    for (int i = 0; i < 256; ++i)
        colours[static_cast<size_t>(i)] = RGBApixel { static_cast<uint8_t>((i & 3) * 255 / 3),
                                                      static_cast<uint8_t>(((i >> 2) & 7) * 255 / 7),
                                                      static_cast<uint8_t>((i >> 5) * 255 / 7), 0 };
}

RGBApixel BMP::GetColor(int index) const
{
    // The table is empty above 8 bits, so there any index ends here.
    if (index < 0 || static_cast<size_t>(index) >= colours.size())
    {
        diagnostic("colour %d is not in the colour table", index);
        return kWhiteTransparent;
    }
    return colours[static_cast<size_t>(index)];
}

bool BMP::SetColor(int index, RGBApixel colour)
{
    if (index < 0 || static_cast<size_t>(index) >= colours.size())
    {
        diagnostic("colour %d is not in the colour table", index);
        return false;
    }
    colours[static_cast<size_t>(index)] = colour;
    return true;
}

bool BMP::Read1bitRow(const uint8_t* row, int rowBytes, int y)
{
    if (row == nullptr || y < 0 || y >= height || colours.size() < 2
        || static_cast<int64_t>(rowBytes) * 8 < width)
        return false;
    // Pixel 10 is in byte 1, shifted right by 7 - 2 = 5.
    for (int x = 0; x < width; ++x)
        At(x, y) = colours[(row[x / 8] >> (7 - x % 8)) & 1];
    return true;
}

bool BMP::Read4bitRow(const uint8_t* row, int rowBytes, int y)
{
    if (row == nullptr || y < 0 || y >= height || colours.size() < 16
        || static_cast<int64_t>(rowBytes) * 2 < width)
        return false;
    // Two pixels share a byte, the left one in the high half: pixel 5 is the low half of byte 2.
    for (int x = 0; x < width; ++x)
    {
        const uint8_t byte = row[x / 2];
        At(x, y) = colours[x % 2 == 0 ? byte >> 4 : byte & 0x0F];
    }
    return true;
}
