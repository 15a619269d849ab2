#include "GuiFixture.h"
#include "Shell/AppFonts.h"

#include <atomic>
#include <ostream>
#include <string>
#include <thread>

namespace
{
struct LanguageCase
{
    const char* language; // nullptr: the key is absent
    const char* family;
};

void PrintTo(const LanguageCase& c, std::ostream* out)
{
    *out << (c.language != nullptr ? c.language : "(absent)");
}

class GetAppFontByLanguage : public GuiTest, public ::testing::WithParamInterface<LanguageCase>
{
};

// Draws `text` in `font` into a small image.
juce::Image Draw(const juce::String& text, const juce::Font& font)
{
    juce::Image image(juce::Image::ARGB, 64, 64, true);
    juce::Graphics g(image);
    g.setColour(juce::Colours::white);
    g.setFont(font);
    g.drawSingleLineText(text, 4, 48);
    return image;
}

int InkedPixels(const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt(x, y).getAlpha() > 128 ? 1 : 0;
    return count;
}

bool SamePixels(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}
} // namespace

TEST_P(GetAppFontByLanguage, ChoosesTheFamilyOfTheInterfaceLanguage)
{
    const auto& c = GetParam();
    OpenSettings();
    if (c.language != nullptr)
        GetAppSettings()->getUserSettings()->setValue(PropertyKeys::Language, c.language);

    for (const int style : { (int) juce::Font::plain, (int) juce::Font::bold })
    {
        const juce::Font font = TonewrightLookAndFeel::GetAppFont(17.0f, style);
        EXPECT_EQ(font.getTypefaceName(), c.family);
        EXPECT_FLOAT_EQ(font.getHeight(), 17.0f);
        EXPECT_EQ(font.isBold(), style == juce::Font::bold);
        // The installed family itself draws, not some fallback.
        EXPECT_EQ(font.getTypefacePtr()->getName(), c.family);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, GetAppFontByLanguage,
                         ::testing::Values(LanguageCase { nullptr, "Liberation Sans" },
                                           LanguageCase { "en", "Liberation Sans" },
                                           LanguageCase { "ja", "Noto Sans CJK JP" },
                                           // Only "ja" exactly: another code or case runs untranslated.
                                           LanguageCase { "JA", "Liberation Sans" },
                                           LanguageCase { "de", "Liberation Sans" }),
                         [](const auto& info) {
                             return std::string(info.param.language != nullptr ? info.param.language : "absent");
                         });

TEST_F(GuiTest, GetAppFontFollowsTheSettingAtOnce)
{
    SetLanguage("en");
    EXPECT_EQ(TonewrightLookAndFeel::GetAppFont(12.0f, 0).getTypefaceName(), "Liberation Sans");
    GetAppSettings()->getUserSettings()->setValue(PropertyKeys::Language, "ja");
    EXPECT_EQ(TonewrightLookAndFeel::GetAppFont(12.0f, 0).getTypefaceName(), "Noto Sans CJK JP");
}

TEST_F(GuiTest, GetAppFontWithoutSettingsIsTheEnglishFont)
{
    SetLanguage("ja");
    AppSettings::Close();
    EXPECT_EQ(GetAppSettings(), nullptr);
    EXPECT_EQ(TonewrightLookAndFeel::GetAppFont(12.0f, 1).getTypefaceName(), "Liberation Sans");
    EXPECT_EQ(AppSettings::ReadString(PropertyKeys::Language, "fallback"), "fallback");
    EXPECT_TRUE(AppSettings::ReadBool(PropertyKeys::NewApp, true));
}

TEST_F(GuiTest, SettingsClosingWhileAnotherThreadReadsFonts)
{
    SetLanguage("ja");
    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    std::atomic<int> unexpected { 0 };
    std::thread reader([&] {
        while (!stop.load())
        {
            const auto family = TonewrightLookAndFeel::GetAppFont(14.0f, 0).getTypefaceName();
            if (family != "Noto Sans CJK JP" && family != "Liberation Sans")
                ++unexpected;
            ++reads;
        }
    });
    EXPECT_TRUE(WaitFor([&] { return reads.load() > 100; }));
    AppSettings::Close();
    const int afterClose = reads.load();
    EXPECT_TRUE(WaitFor([&] { return reads.load() > afterClose + 100; }));
    stop = true;
    reader.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(TonewrightLookAndFeel::GetAppFont(14.0f, 0).getTypefaceName(), "Liberation Sans");
}

TEST_F(GuiTest, JapaneseTextDrawsRealGlyphs)
{
    SetLanguage("ja");
    for (const int style : { (int) juce::Font::plain, (int) juce::Font::bold })
    {
        const juce::Font font = TonewrightLookAndFeel::GetAppFont(40.0f, style);
        const juce::Image sun = Draw(juce::String::fromUTF8("日"), font);
        const juce::Image book = Draw(juce::String::fromUTF8("本"), font);
        const juce::Image kana = Draw(juce::String::fromUTF8("あ"), font);
        EXPECT_GT(InkedPixels(sun), 20);
        EXPECT_GT(InkedPixels(book), 20);
        // A missing glyph draws the same box (or nothing) for every character.
        EXPECT_FALSE(SamePixels(sun, book));
        EXPECT_FALSE(SamePixels(book, kana));
    }
}

TEST_F(GuiTest, FrameworkDefaultFontsFollowTheInterfaceLanguage)
{
    struct Case
    {
        const char* language;
        juce::String defaultName;
        const char* family;
    };
    const Case cases[] = {
        { "en", juce::Font::getDefaultSansSerifFontName(), "Liberation Sans" },
        { "en", juce::Font::getDefaultSerifFontName(), "Liberation Serif" },
        { "en", juce::Font::getDefaultMonospacedFontName(), "Liberation Mono" },
        { "ja", juce::Font::getDefaultSansSerifFontName(), "Noto Sans CJK JP" },
        { "ja", juce::Font::getDefaultSerifFontName(), "Noto Sans CJK JP" },
        { "ja", juce::Font::getDefaultMonospacedFontName(), "Noto Sans CJK JP" },
    };
    for (const auto& c : cases)
    {
        SetLanguage(c.language);
        const juce::Font font(c.defaultName, 15.0f, juce::Font::plain);
        EXPECT_EQ(lookAndFeel.getTypefaceForFont(font)->getName(), c.family) << c.language << " " << c.defaultName;
    }
}

TEST(AppFonts, PartsFaceNamesMapToInstalledFamilies)
{
    EXPECT_EQ(AppFonts::InstalledFamily("Arial"), "Liberation Sans");
    EXPECT_EQ(AppFonts::InstalledFamily("Arial Unicode MS"), "Noto Sans CJK JP");
    EXPECT_EQ(AppFonts::InstalledFamily("DejaVu Sans"), "DejaVu Sans");
}
