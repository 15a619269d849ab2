/*
 * Checks what TonewrightLookAndFeel shows in place of content for each device state. Most tests
 * ask layoutDeviceStateInfo for the texts, fonts, areas and icon corner as plain data, so that
 * they compare exactly without reading pixels. The two drawing tests paint through
 * drawDeviceStateInfo into a transparent image and look only at alpha, which tells whether
 * anything was painted there.
 */
#include "GuiFixture.h"

#include <vector>

namespace
{
using Layout = TonewrightLookAndFeel::DeviceStateInfo;

// Keeps the layout's order, so one vector comparison covers the number, wording and sequence of
// the texts.
std::vector<juce::String> Texts(const Layout& layout)
{
    std::vector<juce::String> texts;
    for (const auto& t : layout.texts)
        texts.push_back(t.text);
    return texts;
}

const char* const kCheckCable = "1. Please check that a compatible VELK device is connected to this computer via USB cable.";
const char* const kPowerCycle = "2. Please turn the VELK device OFF and then ON";
} // namespace

TEST_F(GuiTest, DeviceStateInfoTextsPerState)
{
    struct Case
    {
        DeviceState state;
        std::vector<juce::String> texts;
        bool icon;
    };
    // An empty list with no icon means that the state shows nothing at all. A state without a row
    // here goes unchecked.
    const Case cases[] = {
        { Offline, { "No Device Found", kCheckCable, kPowerCycle }, true },
        { Loading, { "Device Found, Loading..." }, false },
        { UpgradingFx, {}, false },
        { Connected, {}, false },
        { Disconnected, { "No Device Found", kCheckCable, kPowerCycle }, true },
        { Unloading, {}, false },
        { Error, { "Error" }, false },
        { AllInitializing, { "ALL Initialize, Processing..." }, false },
        { FirmwareUpdating, {}, false },
    };
    for (const auto& c : cases)
    {
        const Layout layout = TonewrightLookAndFeel::layoutDeviceStateInfo(1000, 600, c.state);
        EXPECT_EQ(Texts(layout), c.texts) << DeviceStateName(c.state);
        EXPECT_EQ(layout.showsAlertIcon, c.icon) << DeviceStateName(c.state);
    }
}

TEST_F(GuiTest, DeviceStateInfoPlacesTextsBesideTheIcon)
{
    struct Case
    {
        int width;
        int textX;
    };
    // The texts keep to a 720-pixel column in the middle; narrower areas start it at 0.
    for (const Case c : { Case { 700, 120 }, Case { 720, 120 }, Case { 1000, 260 } })
    {
        // At width 1000 the column starts at (1000 - 720) / 2 = 140: the icon sits there and the
        // texts 120 further right, at 260. At 700 the margin would be negative, so it stays 0 and
        // the texts start at 120.
        const Layout layout = TonewrightLookAndFeel::layoutDeviceStateInfo(c.width, 500, Offline);
        ASSERT_EQ(layout.texts.size(), 3u);
        // The texts run to the right edge of the whole area, not of the column: 1000 - 260 = 740
        // wide.
        EXPECT_EQ(layout.texts[0].area, juce::Rectangle<int>(c.textX, 210, c.width - c.textX, 60));
        EXPECT_EQ(layout.texts[1].area, juce::Rectangle<int>(c.textX, 250, c.width - c.textX, 20));
        EXPECT_EQ(layout.texts[2].area, juce::Rectangle<int>(c.textX, 275, c.width - c.textX, 20));
        EXPECT_EQ(layout.alertIconTopLeft, juce::Point<int>(c.textX - 120, 200));
        EXPECT_FLOAT_EQ(layout.texts[0].font.getHeight(), 32.0f);
        EXPECT_TRUE(layout.texts[0].font.isBold());
        EXPECT_FLOAT_EQ(layout.texts[1].font.getHeight(), 16.0f);
    }
}

TEST_F(GuiTest, DeviceStateInfoDrawsNothingWhileConnected)
{
    for (const DeviceState state : { UpgradingFx, Connected, Unloading, FirmwareUpdating })
    {
        // The image starts cleared, so a non-zero alpha can only come from the call below.
        juce::Image image(juce::Image::ARGB, 1000, 500, true);
        juce::Graphics g(image);
        TonewrightLookAndFeel::drawDeviceStateInfo(g, 1000, 500, state);
        bool drawn = false;
        for (int y = 0; y < 500 && !drawn; y += 2)
            for (int x = 0; x < 1000 && !drawn; x += 2)
                drawn = image.getPixelAt(x, y).getAlpha() != 0;
        EXPECT_FALSE(drawn) << DeviceStateName(state);
    }
}

TEST_F(GuiTest, DeviceStateInfoDrawsTheAlertIconAtItsCorner)
{
    juce::Image image(juce::Image::ARGB, 1000, 500, true);
    {
        juce::Graphics g(image);
        TonewrightLookAndFeel::drawDeviceStateInfo(g, 1000, 500, Disconnected);
    }
    // The icon (100 × 100 at half scale) starts at (140, 200); nothing is left of it.
    bool leftOfIcon = false;
    for (int y = 0; y < 500; y += 2)
        for (int x = 0; x < 140; ++x)
            leftOfIcon = leftOfIcon || image.getPixelAt(x, y).getAlpha() != 0;
    EXPECT_FALSE(leftOfIcon);
    // Without this second check, a picture left blank would pass the one above.
    bool inIcon = false;
    for (int y = 200; y < 300; ++y)
        for (int x = 140; x < 240; ++x)
            inIcon = inIcon || image.getPixelAt(x, y).getAlpha() != 0;
    EXPECT_TRUE(inIcon);
}

TEST_F(GuiTest, DeviceStateInfoTextsAreTranslated)
{
    // The layout holds texts already translated, so the language must be in place before it is
    // made.
    SetLanguage("ja");
    UseJapaneseTranslation();
    const Layout offline = TonewrightLookAndFeel::layoutDeviceStateInfo(1000, 600, Offline);
    ASSERT_EQ(offline.texts.size(), 3u);
    EXPECT_EQ(offline.texts[0].text, juce::String::fromUTF8("デバイスが見つかりません"));
    EXPECT_EQ(offline.texts[0].font.getTypefaceName(), "Noto Sans CJK JP");
    const Layout error = TonewrightLookAndFeel::layoutDeviceStateInfo(1000, 600, Error);
    // With no size check before it, at() throws on an empty list instead of reading past its end.
    EXPECT_EQ(error.texts.at(0).text, juce::String::fromUTF8("エラー"));
}
