#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One pixel or colour-table entry, in the byte order of a BMP colour table.
struct RGBApixel
{
    uint8_t Blue = 0;
    uint8_t Green = 0;
    uint8_t Red = 0;
    uint8_t Alpha = 0;
};

// Decodes uncompressed Windows BMP files held in memory (the icons inside effect-module
// files): 1, 4 and 8 bits with a colour table, 16 bits with optional channel masks, 24 and
// 32 bits. The data is outside input: a file whose header does not fit the data, or
// whose size is beyond any icon, is refused without reading past the data.
class BMP
{
public:
    // Icons are drawn 24 to 64 pixels square; a side longer than this is refused before
    // anything is allocated. The colour icons (SVG) are held to the same size.
    static constexpr int kMaxDimension = 512;

    BMP();

    bool ReadFromMemory(const uint8_t* data, uint64_t length);

    int TellWidth() const { return width; }
    int TellHeight() const { return height; }
    int TellBitDepth() const { return bitDepth; }

    // Coordinates outside the image are clamped into it.
    RGBApixel GetPixel(int x, int y) const;
    RGBApixel& operator()(int x, int y);

    // width x height pixels, all white and transparent; false and no change below 1 x 1.
    bool SetSize(int newWidth, int newHeight);
    // 1, 4, 8, 16, 24 or 32. The palette depths get a fresh standard colour table, the
    // others none.
    bool SetBitDepth(int newDepth);

    RGBApixel GetColor(int index) const;
    bool SetColor(int index, RGBApixel colour);

    // One row of colour-table indexes, most significant bits first. False, and nothing
    // written, when the row holds fewer than width indexes or y is not a row.
    bool Read1bitRow(const uint8_t* row, int rowBytes, int y);
    bool Read4bitRow(const uint8_t* row, int rowBytes, int y);

private:
    int bitDepth = 24;
    int width = 1;
    int height = 1;
    std::vector<RGBApixel> pixels;  // column-major: pixel (x, y) at x * height + y, y = 0 on top
    std::vector<RGBApixel> colours; // 2^depth entries for depths 1, 4 and 8, else empty
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;

    void CreateStandardColorTable();
    bool Refuse(const char* reason);
    int NumberOfColors() const;
    size_t ClampedIndex(int x, int y) const;
    RGBApixel& At(int x, int y) { return pixels[static_cast<size_t>(x) * static_cast<size_t>(height) + static_cast<size_t>(y)]; }
};
