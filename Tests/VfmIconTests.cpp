/*
 * Checks how an icon turns its BMP bytes or its SVG file into one image. GetBitmapImage picks the
 * SVG when the installed pedal facts allow it and the drawing is usable, falls back to the BMP,
 * and gives null when neither works. The result is kept in the icon, so nearly every case starts
 * from a new icon. Helpers build the inputs in memory or write them under the temporary home, and
 * single pixels and image widths show which source was drawn.
 */
#include "TempHome.h"
#include "VfmFixture.h"

#include "Utils/VfmHelper.h"
#include "bmp/BMP.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace VfmFixture;

namespace
{
// Copies the bytes into a new array, so copies of the icon that share the old one keep it. It
// leaves icon.image alone, which the caching test relies on.
void setBmp(VfmIcon& icon, const Bytes& bytes)
{
    std::shared_ptr<unsigned char[]> data(new unsigned char[bytes.size()]);
    std::memcpy(data.get(), bytes.data(), bytes.size());
    icon.bmpData = data;
    icon.bmpSize = bytes.size();
}

struct Probe
{
    int x, y;
    int red, green, blue, alpha; // red -1: only alpha is compared (colour of a transparent pixel)
};

void expectPixel(const juce::Image& image, const Probe& p)
{
    SCOPED_TRACE("pixel " + std::to_string(p.x) + "," + std::to_string(p.y));
    const auto c = image.getPixelAt(p.x, p.y);
    // Stored premultiplied: a half-transparent channel may come back one step off.
    EXPECT_LE(std::abs(c.getAlpha() - p.alpha), 1);
    // A fully transparent pixel keeps no colour once it is premultiplied, so there is nothing left
    // to compare.
    if (p.red < 0)
        return;
    // The channels are bytes but are widened to int before the subtraction, so 126 against 127
    // gives -1 and passes instead of wrapping to 255.
    EXPECT_LE(std::abs(c.getRed() - p.red), 1);
    EXPECT_LE(std::abs(c.getGreen() - p.green), 1);
    EXPECT_LE(std::abs(c.getBlue() - p.blue), 1);
}

// At 30 x 20 it cannot be mistaken for the 64 x 64 image that the fallback BMP gives.
const char* const kRedSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\" viewBox=\"0 0 30 20\">"
                            "<rect x=\"0\" y=\"0\" width=\"30\" height=\"20\" fill=\"#ff0000\"/></svg>";
// Claims an image of 100000 x 20 pixels; "1e30" a width no integer holds.
std::string wideSvg(const std::string& width)
{
    // The width goes into the size, the view box and the rectangle alike, so the drawing keeps a
    // scale of one. It is passed as text so that "1e30" arrives unchanged.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"20\" viewBox=\"0 0 " + width
           + " 20\"><rect x=\"0\" y=\"0\" width=\"" + width + "\" height=\"20\" fill=\"#ff0000\"/></svg>";
}

// The red icon inside 20,000 nested groups.
std::string deepSvg()
{
    // Cuts the red icon before its rectangle and before its closing tag, then puts the groups
    // around the rectangle. The result stays well-formed, so its depth is the only unusual thing
    // about it.
    const std::string red(kRedSvg);
    const auto body = red.find("<rect");
    return red.substr(0, body) + repeat("<g>", 20000) + red.substr(body, red.find("</svg>") - body) + repeat("</g>", 20000)
           + "</svg>";
}

// A square 1-bit BMP, every pixel black.
Bytes blackOneBitBmp(int side)
{
    // BMP rows are padded to whole groups of four bytes: a side of 33 needs (33 + 31) / 32 * 4 = 8
    // bytes, and 4096 needs 512.
    const uint32_t rowBytes = static_cast<uint32_t>((side + 31) / 32 * 4);
    // The file header takes 14 bytes and the info header 40. Fields not set below stay zero, which
    // for compression means none.
    Bytes b(54, '\0');
    b[0] = 'B';
    b[1] = 'M';
    // Pixels start after the 54 header bytes and the 8 bytes of the colour table.
    put32(b, 10, 62);
    put32(b, 14, 40);
    put32(b, 18, static_cast<uint32_t>(side));
    put32(b, 22, static_cast<uint32_t>(side));
    b[26] = 1; // planes
    b[28] = 1; // bits per pixel
    // The length is given because the text contains NULs, which would otherwise end it at once.
    // Each entry is four bytes.
    b += Bytes("\0\0\0\0\xff\xff\xff\0", 8); // colour table: black, white
    // Zero bits select the first table entry, black.
    b += Bytes(rowBytes * static_cast<uint32_t>(side), '\0');
    // The file size is written last, when all the parts have been appended.
    put32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}
} // namespace

TEST(VfmIcon, BmpBecomesWhiteStrokesEnlargedByEightThirds)
{
    struct Case
    {
        const char* fixture;
        int width, height;
        std::vector<Probe> probes;
    };
    // Sizes grow by 8/3: 24 becomes 64, 6 becomes 16 and 3 becomes 8. The last row has no probes
    // and checks the size and format alone.
    const std::vector<Case> cases = {
        // Black gives opaque white, white gives full transparency.
        { "vfm/black24.bmp", 64, 64, { { 32, 32, 255, 255, 255, 255 }, { 10, 50, 255, 255, 255, 255 } } },
        { "vfm/white24.bmp", 64, 64, { { 32, 32, -1, 0, 0, 0 }, { 50, 10, -1, 0, 0, 0 } } },
        // Green 128: grey and alpha are both 127.
        { "vfm/green6.bmp", 16, 16, { { 8, 8, 127, 127, 127, 127 } } },
        // The black square at 10..13 lands around 27..37; the field stays clear.
        { "vfm/icon24.bmp", 64, 64, { { 32, 32, 255, 255, 255, 255 }, { 55, 55, -1, 0, 0, 0 } } },
        { "vfm/icon3_1bit.bmp", 8, 8, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fixture);
        VfmIcon icon;
        setBmp(icon, readFixture(c.fixture));
        const auto image = icon.GetBitmapImage();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->getWidth(), c.width);
        EXPECT_EQ(image->getHeight(), c.height);
        // The strokes are carried by the alpha channel, so a format without one would lose the
        // shape.
        EXPECT_EQ(image->getFormat(), juce::Image::ARGB);
        for (const auto& p : c.probes)
            expectPixel(*image, p);
    }
}

TEST(VfmIcon, ImageIsMadeOnceAndKept)
{
    VfmIcon icon;
    setBmp(icon, readFixture("vfm/black24.bmp"));
    const auto first = icon.GetBitmapImage();
    ASSERT_NE(first, nullptr);
    // These bytes would give a 16 x 16 image, so getting the first pointer back proves that the
    // BMP was not read again.
    setBmp(icon, readFixture("vfm/green6.bmp"));
    EXPECT_EQ(icon.GetBitmapImage(), first);
    // Copies of the icon share the BMP bytes and the image.
    VfmIcon copy = icon;
    EXPECT_EQ(copy.bmpData.get(), icon.bmpData.get());
    EXPECT_EQ(copy.GetBitmapImage(), first);
}

TEST(VfmIcon, NothingToShowGivesNull)
{
    VfmIcon none;
    EXPECT_EQ(none.GetBitmapImage(), nullptr);

    // A BMP the reader refuses (run-length compressed) gives null and caches nothing.
    Bytes refused = readFixture("vfm/black24.bmp");
    // Byte 30 begins the compression field of the info header; the rest of the file stays as it
    // was.
    refused[30] = 1;
    VfmIcon icon;
    setBmp(icon, refused);
    EXPECT_EQ(icon.GetBitmapImage(), nullptr);
    EXPECT_EQ(icon.image, nullptr);
    // The same icon is used again on purpose: a failure that had been remembered would block this
    // good BMP.
    setBmp(icon, readFixture("vfm/black24.bmp"));
    EXPECT_NE(icon.GetBitmapImage(), nullptr);
}

// Drawables are components: they are made on the message thread, as the pages do.
class VfmIconSvg : public TempHomeTest
{
protected:
    // As a member of the fixture it is set up before the test body and outlives every icon made
    // there.
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F(VfmIconSvg, ColourIconWhenThePedalTakesThem)
{
    enum class Shown
    {
        svg,
        bmp,
        nothing
    };
    struct Case
    {
        const char* what;
        std::optional<uint32_t> pedalFlags; // none: no controller installed
        std::optional<Bytes> svg;           // none: no file at the icon's path
        bool bmp;
        Shown shown;
        // Whether the path in the icon, and the file if there was one, should still be there
        // afterwards.
        bool svgKept;
    };
    // Flags 0x4 and 0x8 each let the SVG through, while 0x2 or no installed facts lead to the BMP.
    // An SVG that cannot be drawn also gives way to the BMP but is kept; only an empty file is
    // deleted and its path cleared.
    const std::vector<Case> cases = {
        { "colour pedal, SVG and BMP", 0x4, Bytes(kRedSvg), true, Shown::svg, true },
        { "colour pedal, SVG only", 0x8, Bytes(kRedSvg), false, Shown::svg, true },
        { "older pedal", 0x2, Bytes(kRedSvg), true, Shown::bmp, true },
        { "no pedal facts", std::nullopt, Bytes(kRedSvg), true, Shown::bmp, true },
        { "empty SVG file", 0x4, Bytes(), true, Shown::bmp, false },
        { "empty SVG file and no BMP", 0x4, Bytes(), false, Shown::nothing, false },
        { "SVG that is no drawing", 0x4, Bytes("not an svg"), true, Shown::bmp, true },
        { "SVG path to no file", 0x4, std::nullopt, true, Shown::bmp, true },
        { "SVG of a size no icon has", 0x4, wideSvg("100000"), true, Shown::bmp, true },
        { "SVG wider than any integer", 0x4, wideSvg("1e30"), true, Shown::bmp, true },
        { "SVG nested 20,000 groups deep", 0x4, deepSvg(), true, Shown::bmp, true },
        { "SVG that uses itself", 0x4,
          Bytes("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
                "<use id=\"a\" xlink:href=\"#a\"/></svg>"),
          true, Shown::bmp, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Lives inside the loop, so one case's facts are uninstalled before the next case begins.
        std::optional<ScopedDeviceFacts> facts;
        if (c.pedalFlags)
            facts.emplace(*c.pedalFlags);
        const auto file = home.folder().getChildFile("SVG").getChildFile("icon.svg");
        // Removes what the previous case left, without which the row with no file would find an
        // old drawing.
        file.deleteFile();
        if (c.svg)
            writeFile(file, *c.svg);

        VfmIcon icon;
        icon.svgPath = file.getFullPathName().toStdString();
        if (c.bmp)
            setBmp(icon, readFixture("vfm/black24.bmp"));
        const auto image = icon.GetBitmapImage();
        // The width tells the sources apart: the SVG keeps its own 30 pixels, the BMP arrives as
        // 24 * 8 / 3 = 64.
        switch (c.shown)
        {
            case Shown::svg:
                ASSERT_NE(image, nullptr);
                EXPECT_EQ(image->getWidth(), 30);
                EXPECT_EQ(image->getHeight(), 20);
                expectPixel(*image, { 15, 10, 255, 0, 0, 255 });
                break;
            case Shown::bmp:
                ASSERT_NE(image, nullptr);
                EXPECT_EQ(image->getWidth(), 64);
                expectPixel(*image, { 32, 32, 255, 255, 255, 255 });
                break;
            case Shown::nothing:
                EXPECT_EQ(image, nullptr);
                break;
        }
        EXPECT_EQ(icon.svgPath.empty(), !c.svgKept);
        // With no file written there is none to look for, and svgKept then speaks of the path
        // alone.
        if (c.svg)
        {
            EXPECT_EQ(file.existsAsFile(), c.svgKept);
        }
    }
}

TEST_F(VfmIconSvg, IconsAreHeldToTheSizeLimit)
{
    // One limit for both kinds: the BMP is enlarged by 8/3 afterwards, the SVG drawn as it is.
    constexpr int kLimit = BMP::kMaxDimension;
    // Installed for every row so that an SVG is allowed; the rows without one leave the icon's
    // path empty.
    ScopedDeviceFacts colourPedal(0x4);
    const struct
    {
        const char* what;
        Bytes bmp;
        std::optional<Bytes> svg;
        int width; // 0: nothing shown
    } cases[] = {
        { "BMP at the limit", blackOneBitBmp(kLimit), std::nullopt, static_cast<int>(kLimit * 8 / 3) },
        { "BMP one past it", blackOneBitBmp(kLimit + 1), std::nullopt, 0 },
        // 2 MB of file for an image of 10922 x 10922 pixels (477 MB) before the limit.
        { "BMP of 4096 x 4096 at one bit", blackOneBitBmp(4096), std::nullopt, 0 },
        { "SVG at the limit", readFixture("vfm/black24.bmp"), wideSvg(std::to_string(kLimit)), kLimit },
        { "SVG one past it", readFixture("vfm/black24.bmp"), wideSvg(std::to_string(kLimit + 1)), 64 },
    };
    // An oversized BMP has nothing to fall back on and gives null, while an oversized SVG falls
    // back to the small BMP, hence the width of 64. The SVGs are only 20 high, so their width
    // alone crosses the limit.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VfmIcon icon;
        setBmp(icon, c.bmp);
        if (c.svg)
        {
            const auto file = home.folder().getChildFile("SVG").getChildFile("wide.svg");
            writeFile(file, *c.svg);
            icon.svgPath = file.getFullPathName().toStdString();
        }
        const auto image = icon.GetBitmapImage();
        if (c.width == 0)
        {
            EXPECT_EQ(image, nullptr);
            continue;
        }
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->getWidth(), c.width);
    }
}
