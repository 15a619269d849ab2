#include "GuiFixture.h"
#include "Pixels.h"
#include "Text/AppFonts.h"

#include <fontconfig/fontconfig.h>

#include <atomic>
#include <cmath>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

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
        EXPECT_GT(Pixels::Inked(sun), 20);
        EXPECT_GT(Pixels::Inked(book), 20);
        // A missing glyph draws the same box (or nothing) for every character.
        EXPECT_FALSE(Pixels::Same(sun, book));
        EXPECT_FALSE(Pixels::Same(book, kana));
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
// character the interface's family lacks is drawn with the other installed family of the
// pair, or with the installed face fontconfig's fallback order offers, never as the
// missing-glyph box. Each character is compared with a private-use character, which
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
        // Neither family of the pair has these: the next face in fontconfig's fallback
        // order does (DejaVu Sans).
        { "en", "Arabic", "غرفة كبيرة" },
        { "en", "Armenian", "Մեծ սենյակ" },
        { "en", "Georgian", "დიდი ოთახი" },
        { "ja", "Arabic", "غرفة كبيرة" },
        { "ja", "Armenian", "Մեծ սենյակ" },
        { "ja", "Georgian", "დიდი ოთახი" },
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
                EXPECT_GT(Pixels::Inked(drawn), 20) << c.language << " " << c.what << " " << character;
                EXPECT_FALSE(Pixels::Same(drawn, box)) << c.language << " " << c.what << " " << character << " is a box";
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

namespace
{
// fontconfig's file and face index of `family` in this weight; an empty file when it is not
// installed.
std::pair<juce::File, int> InstalledFontFile(const juce::String& family, bool bold)
{
    std::pair<juce::File, int> found { juce::File(), -1 };
    // A configuration of the test's own: fontconfig's shared one is never released.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr)
        return found;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.toRawUTF8()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result))
    {
        FcChar8* matched = nullptr;
        FcChar8* file = nullptr;
        int index = -1;
        if (FcPatternGetString(match, FC_FAMILY, 0, &matched) == FcResultMatch
            && family == juce::String::fromUTF8(reinterpret_cast<const char*>(matched))
            && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch
            && FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch)
            found = { juce::File(juce::String::fromUTF8(reinterpret_cast<const char*>(file))), index };
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return found;
}

// The process's proportional set size, in kB: its own memory, and its share of the pages
// it maps (a font file's, say).
long ProportionalKb()
{
    const auto rollup = juce::File("/proc/self/smaps_rollup").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines(rollup))
        if (line.startsWith("Pss:"))
            return line.fromFirstOccurrenceOf(":", false, false).trim().getLargeIntValue();
    return -1;
}

// Asks `face` for the outline of each glyph of `text`.
void DrawOutlines(juce::Typeface& face, const juce::String& text)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face.getGlyphPositions(text, glyphs, offsets);
    for (const int glyph : glyphs)
    {
        juce::Path outline;
        face.getOutlineForGlyph(glyph, outline);
    }
}
} // namespace

// A face read from its file draws as the framework's face of the same font: the same
// glyphs, advances, kerning and outlines, for a family the framework's scan finds itself
// and for the CJK collection, which the framework loaded from a copy in memory.
// Suites of their own: each runs in a process of its own.
class FaceFiles : public GuiTest
{
};

class AppFontMemory : public GuiTest
{
};

TEST_F(FaceFiles, FaceReadFromItsFileDrawsAsTheFrameworksFace)
{
    struct Case
    {
        const char* family;
        bool bold;
        const char* text; // UTF-8
    };
    const Case cases[] = {
        { "Liberation Sans", false, "AVATAR Wolf To Ty 0123 Café Łąka" },
        { "Liberation Sans", true, "AVATAR Wolf To Ty 0123 Café Łąka" },
        { "DejaVu Sans", false, "Մեծ սենյակ დიდი ოთახი غرفة" },
        { "Noto Sans CJK JP", false, "日本語の部屋 录音室混响 작은방 Hall" },
        { "Noto Sans CJK JP", true, "日本語の部屋 录音室混响 작은방 Hall" },
    };
    for (const auto& c : cases)
    {
        const auto [file, index] = InstalledFontFile(c.family, c.bold);
        ASSERT_TRUE(file.existsAsFile()) << c.family << " is not installed (scripts/setup.sh installs it)";
        const auto read = AppFonts::ReadFace(file, index);
        ASSERT_NE(read, nullptr) << file.getFullPathName();
        EXPECT_EQ(read->getName(), c.family);

        juce::Typeface::Ptr framework;
        juce::MemoryBlock data;
        if (file.hasFileExtension("ttc"))
        {
            // The framework reads a collection's first face only, and only from memory.
            ASSERT_EQ(index, 0);
            ASSERT_TRUE(file.loadFileAsData(data));
            framework = juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
        }
        else
        {
            framework = juce::Typeface::createSystemTypefaceFor(
                juce::Font(c.family, 12.0f, c.bold ? juce::Font::bold : juce::Font::plain));
        }
        ASSERT_NE(framework, nullptr);
        ASSERT_EQ(framework->getName(), c.family);
        EXPECT_EQ(read->getAscent(), framework->getAscent()) << c.family;
        EXPECT_EQ(read->getDescent(), framework->getDescent()) << c.family;
        const juce::String text = juce::String::fromUTF8(c.text);
        EXPECT_EQ(read->getStringWidth(text), framework->getStringWidth(text)) << c.family << " " << text;
        ExpectSameGlyphs(*read, *framework, text);
    }
}

// A character the interface's family lacks and the other family of the pair has is drawn
// with that family's glyph, as before, even when a face earlier in fontconfig's order has
// it too.
TEST_F(GuiTest, ThePairsOtherFamilyLendsFirst)
{
    struct Case
    {
        const char* language;
        const char* character; // UTF-8
        const char* lender;
        const char* other; // has the character too, after the lender in fontconfig's order
    };
    const Case cases[] = {
        { "en", "★", "Noto Sans CJK JP", "DejaVu Sans" },
        { "ja", "Ł", "Liberation Sans", "DejaVu Sans" },
        { "ja", "ř", "Liberation Sans", "DejaVu Sans" },
    };
    for (const auto& c : cases)
    {
        SetLanguage(c.language);
        for (const bool bold : { false, true })
        {
            const juce::Font font = TonewrightLookAndFeel::GetAppFont(17.0f, bold ? juce::Font::bold : juce::Font::plain);
            const auto drawn = font.getTypefacePtr();
            const juce::String character = juce::String::fromUTF8(c.character);
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            drawn->getGlyphPositions(character, glyphs, offsets);
            ASSERT_EQ(glyphs.size(), 1);
            juce::Path outline;
            ASSERT_TRUE(drawn->getOutlineForGlyph(glyphs[0], outline));
            const float width = drawn->getStringWidth(character);
            ASSERT_GT(width, 0.0f);

            // Each candidate's glyph, brought to the drawn glyph's advance.
            const auto scaledOutline = [&](const char* family) {
                const auto [file, index] = InstalledFontFile(family, bold);
                const auto face = AppFonts::ReadFace(file, index);
                juce::Path path;
                if (face == nullptr)
                    return path;
                juce::Array<int> ownGlyphs;
                juce::Array<float> ownOffsets;
                face->getGlyphPositions(character, ownGlyphs, ownOffsets);
                if (ownGlyphs.size() == 1 && face->getOutlineForGlyph(ownGlyphs[0], path))
                    path.applyTransform(juce::AffineTransform::scale(width / face->getStringWidth(character)));
                return path;
            };
            const auto near = [](juce::Rectangle<float> a, juce::Rectangle<float> b) {
                return std::abs(a.getX() - b.getX()) < 1e-4f && std::abs(a.getY() - b.getY()) < 1e-4f
                       && std::abs(a.getWidth() - b.getWidth()) < 1e-4f && std::abs(a.getHeight() - b.getHeight()) < 1e-4f;
            };
            const auto lender = scaledOutline(c.lender);
            const auto other = scaledOutline(c.other);
            ASSERT_FALSE(lender.isEmpty()) << c.lender;
            ASSERT_FALSE(other.isEmpty()) << c.other;
            EXPECT_TRUE(near(outline.getBounds(), lender.getBounds())) << c.language << " " << c.character;
            EXPECT_FALSE(near(outline.getBounds(), other.getBounds())) << c.language << " " << c.character;
        }
    }
}

// The CJK collection (some 20 MB a weight) is read from its file where it is needed, not
// copied into the process's memory: drawing with both weights grows the process's
// proportional set size (its own memory and its share of what it maps) by less than one
// copy; the collection's copy and the framework's own copy of it took two per weight. The
// suite runs in a process of its own, where nothing read the faces before; faces read
// afresh count the same way in any process.
TEST_F(AppFontMemory, CollectionFacesAreReadFromTheirFilesNotCopiedIntoMemory)
{
    const auto regular = InstalledFontFile("Noto Sans CJK JP", false);
    const auto bold = InstalledFontFile("Noto Sans CJK JP", true);
    ASSERT_TRUE(regular.first.existsAsFile());
    ASSERT_TRUE(bold.first.existsAsFile());
    const long oneCopyKb = (long) (regular.first.getSize() / 1024);
    const juce::String text = juce::String::fromUTF8("日本語の部屋 录音室混响 작은방");

    // fontconfig's configuration and caches, which the lookups load first, are no face.
    SetLanguage("en");
    EXPECT_GT(TonewrightLookAndFeel::GetAppFont(17.0f, juce::Font::plain).getTypefacePtr()->getStringWidth(
                  juce::String::fromUTF8("Café")),
              0.0f);

    long before = ProportionalKb();
    ASSERT_GT(before, 0);
    for (const auto& style : { juce::Font::plain, juce::Font::bold })
    {
        const auto face = AppFonts::FindCollectionTypeface(juce::Font("Noto Sans CJK JP", 40.0f, style));
        ASSERT_NE(face, nullptr);
        DrawOutlines(*face, text);
    }
    long grown = ProportionalKb() - before;
    EXPECT_LT(grown, oneCopyKb) << "the interface's faces grew the proportional set size by " << grown
                                << " kB, a copy of the collection is " << oneCopyKb << " kB";

    before = ProportionalKb();
    juce::Array<juce::Typeface::Ptr> fresh;
    for (const auto& [file, index] : { regular, bold })
    {
        fresh.add(AppFonts::ReadFace(file, index));
        ASSERT_NE(fresh.getLast(), nullptr);
        DrawOutlines(*fresh.getLast(), text);
    }
    grown = ProportionalKb() - before;
    EXPECT_LT(grown, oneCopyKb) << "faces read afresh grew the proportional set size by " << grown
                                << " kB, a copy of the collection is " << oneCopyKb << " kB";
}
