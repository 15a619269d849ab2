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

// A private-use character: no installed face draws it, so every face draws its
// missing-glyph box (or nothing) for it, as for any other character it lacks.
const juce::String kPrivateUse = juce::String::charToString(0xE000);

// The face a font of the interface draws with when nothing lends it glyphs: the framework's
// scan of single font files, or the collection that holds the CJK family.
juce::Typeface::Ptr OwnFace(const juce::Font& font)
{
    if (auto face = AppFonts::FindCollectionTypeface(font))
        return face;
    return juce::Typeface::createSystemTypefaceFor(font);
}

// Both faces place `text` alike: the same glyphs at the same advances, with the same
// outlines.
void ExpectSameGlyphs(juce::Typeface& drawn, juce::Typeface& own, const juce::String& text)
{
    juce::Array<int> drawnGlyphs, ownGlyphs;
    juce::Array<float> drawnOffsets, ownOffsets;
    drawn.getGlyphPositions(text, drawnGlyphs, drawnOffsets);
    own.getGlyphPositions(text, ownGlyphs, ownOffsets);
    ASSERT_EQ(drawnGlyphs.size(), ownGlyphs.size()) << text;
    EXPECT_EQ(drawnOffsets, ownOffsets) << text;
    for (int i = 0; i < ownGlyphs.size(); ++i)
    {
        juce::Path drawnOutline, ownOutline;
        drawn.getOutlineForGlyph(drawnGlyphs[i], drawnOutline);
        own.getOutlineForGlyph(ownGlyphs[i], ownOutline);
        EXPECT_TRUE(drawnOutline == ownOutline) << text << " glyph " << i;
    }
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

// Names from users and file names come in any script, whatever the interface language: a
// character the interface's family lacks is drawn with the other installed family, never
// as the missing-glyph box. Each character is compared with a private-use character, which
// every face draws as its box.
TEST_F(GuiTest, NamesInOtherScriptsDrawWithGlyphsInBothLanguages)
{
    struct Case
    {
        const char* language;
        const char* what;
        const char* text; // UTF-8
    };
    const Case cases[] = {
        { "en", "Japanese", "日本語の部屋" },
        { "en", "Chinese, simplified", "录音室混响厅" },
        { "en", "Chinese, traditional", "錄音室混響廳" },
        { "en", "Korean", "작은방리버브" },
        { "ja", "Korean", "작은방리버브" },
        { "ja", "Chinese, simplified", "录音室混响厅" },
        // The CJK family lacks most of Latin Extended-A.
        { "ja", "Polish", "Zażółć gęślą jaźń" },
        { "ja", "Czech", "Řečiště" },
    };
    for (const auto& c : cases)
    {
        SetLanguage(c.language);
        for (const int style : { (int) juce::Font::plain, (int) juce::Font::bold })
        {
            const juce::Font font = TonewrightLookAndFeel::GetAppFont(40.0f, style);
            const juce::Image box = Draw(kPrivateUse, font);
            const juce::String text = juce::String::fromUTF8(c.text);
            for (auto p = text.getCharPointer(); !p.isEmpty();)
            {
                const juce::String character = juce::String::charToString(p.getAndAdvance());
                if (character == " " || character.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"))
                    continue;
                const juce::Image drawn = Draw(character, font);
                EXPECT_GT(InkedPixels(drawn), 20) << c.language << " " << c.what << " " << character;
                EXPECT_FALSE(SamePixels(drawn, box)) << c.language << " " << c.what << " " << character << " is a box";
            }
        }
    }
}

// The interface's own texts keep their faces and sizes: the face that lends glyphs changes
// nothing of a text the interface's family has, in either language, nor of the Latin part
// of a name that mixes scripts.
TEST_F(GuiTest, TextsTheFamilyHasDrawExactlyAsItsOwnFaceDrawsThem)
{
    struct Case
    {
        const char* language;
        const char* text; // UTF-8
    };
    const Case cases[] = {
        { "en", "These files could not be added to the IR pool:" },
        { "en", "Rename IR  OK  Cancel  0123456789 AVATAR Wolf" },
        { "en", "Café Üß Мир" },
        { "ja", "これらの IR ファイルを追加できませんでした" },
        { "ja", "Rename IR  OK  Cancel  0123456789" },
    };
    for (const auto& c : cases)
    {
        SetLanguage(c.language);
        for (const int style : { (int) juce::Font::plain, (int) juce::Font::bold })
        {
            const juce::Font font = TonewrightLookAndFeel::GetAppFont(17.0f, style);
            const auto drawn = font.getTypefacePtr();
            const auto own = OwnFace(font);
            ASSERT_NE(own, nullptr) << c.language;
            EXPECT_EQ(drawn->getName(), own->getName());
            EXPECT_EQ(drawn->getAscent(), own->getAscent()) << c.language;
            EXPECT_EQ(drawn->getDescent(), own->getDescent()) << c.language;
            EXPECT_EQ(drawn->getHeightToPointsFactor(), own->getHeightToPointsFactor()) << c.language;
            const juce::String text = juce::String::fromUTF8(c.text);
            EXPECT_EQ(drawn->getStringWidth(text), own->getStringWidth(text)) << text;
            ExpectSameGlyphs(*drawn, *own, text);
        }
    }

    // A mixed name: its Latin words stay where the Latin face puts them, and its width
    // grows by the two lent glyphs only.
    SetLanguage("en");
    const juce::Font font = TonewrightLookAndFeel::GetAppFont(17.0f, juce::Font::bold);
    const auto drawn = font.getTypefacePtr();
    const auto own = OwnFace(font);
    const juce::String name = juce::String::fromUTF8("Cabs 日本 Group");
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    drawn->getGlyphPositions(name, glyphs, offsets);
    ASSERT_EQ(glyphs.size(), name.length());
    juce::Array<int> prefixGlyphs;
    juce::Array<float> prefixOffsets;
    own->getGlyphPositions("Cabs ", prefixGlyphs, prefixOffsets);
    for (int i = 0; i < prefixOffsets.size(); ++i)
        EXPECT_EQ(offsets[i], prefixOffsets[i]) << i;
    const float lentWidth = offsets[7] - offsets[5];
    EXPECT_GT(lentWidth, 0.0f);
    EXPECT_FLOAT_EQ(offsets.getLast() - offsets[7], own->getStringWidth(" Group"));
    EXPECT_FLOAT_EQ(drawn->getStringWidth(name), own->getStringWidth("Cabs ") + lentWidth + own->getStringWidth(" Group"));

    // The lent glyphs stand at the Latin face's size, as tall as its capitals or taller,
    // and within its line.
    juce::Path capital, ideograph;
    ASSERT_TRUE(drawn->getOutlineForGlyph(glyphs[0], capital));
    ASSERT_TRUE(drawn->getOutlineForGlyph(glyphs[5], ideograph));
    const auto capitalBounds = capital.getBounds();
    const auto ideographBounds = ideograph.getBounds();
    EXPECT_GE(ideographBounds.getHeight(), capitalBounds.getHeight());
    EXPECT_GE(ideographBounds.getY(), -drawn->getAscent());
    EXPECT_LE(ideographBounds.getBottom(), drawn->getDescent());
}
