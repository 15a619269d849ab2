#include "GuiFixture.h"
#include "PangoLine.h"
#include "Pixels.h"
#include "IRLibrary/IRPropertiesComponent.h"
#include "Text/AppFonts.h"
#include "Text/ReadingOrderLayout.h"
#include "Text/TextDirection.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <vector>

namespace
{
// The face that draws `font` with nothing of the program's: the installed face itself,
// which lays every text out left to right as given.
juce::Font PlainFont(const juce::Font& font)
{
    auto face = AppFonts::FindCollectionTypeface(font);
    if (face == nullptr)
        face = juce::Typeface::createSystemTypefaceFor(font);
    return juce::Font(face).withHeight(font.getHeight());
}

// `text` as a pool entry draws a name (one line, cut to its box) and, below a line of its
// own, as a message does (lines centred, broken at spaces).
juce::Image Draw(const juce::String& text, const juce::Font& font)
{
    juce::Image image(juce::Image::ARGB, 400, 120, true);
    juce::Graphics g(image);
    g.setColour(juce::Colours::white);
    g.setFont(font);
    g.drawText(text, 4, 0, 392, 40, juce::Justification::centredLeft, true);
    juce::GlyphArrangement message;
    message.addJustifiedText(font, "Files:\n" + text, 8.0f, 56.0f, 384.0f, juce::Justification::horizontallyCentred,
                             0.0f);
    message.draw(g);
    return image;
}

juce::String Utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

struct ReadingOrderCase
{
    const char* what;
    const char* family; // nullptr: the interface's font
    const char* name; // UTF-8, in the order it is typed
    const char* visual; // UTF-8: the characters a reader sees, from left to right
};

// Hand-written: the visual order and the joined forms a reader of each script sees.
const ReadingOrderCase kReadingOrderCases[] = {
    { "Hebrew", nullptr, "חדר גדול", "לודג רדח" },
    // A name that starts right to left reads right to left as a whole.
    { "Hebrew file name", nullptr, "חדר גדול.wav", "wav.לודג רדח" },
    // Brackets face the way the text runs.
    { "Hebrew, brackets", nullptr, "חדר (2)", "(2) רדח" },
    // A name that starts left to right keeps its Latin part in place.
    { "Latin and Hebrew", nullptr, "Cab חדר 2", "Cab 2 רדח" },
    // Initial, medial, final and isolated forms.
    { "Arabic", "DejaVu Sans", "قاعة كبيرة",
      "\xef\xba\x93\xef\xba\xae\xef\xbb\xb4\xef\xba\x92\xef\xbb\x9b \xef\xba\x94\xef\xbb\x8b\xef\xba\x8e\xef\xbb\x97" },
    // Lam and alef as their ligature.
    { "Arabic, lam-alef", "DejaVu Sans", "سلام", "\xef\xbb\xa1\xef\xbb\xbc\xef\xba\xb3" },
};

juce::Font ProgramFont(const ReadingOrderCase& c, int style)
{
    if (c.family == nullptr)
        return TonewrightLookAndFeel::GetAppFont(19.0f, style);
    return juce::Font(c.family, 19.0f, style);
}
} // namespace

// Each name drawn by the program looks exactly as its visual-order, joined-form characters
// drawn left to right by the installed face.
TEST_F(GuiTest, RightToLeftNamesDrawInReadingOrderWithJoinedLetters)
{
    SetLanguage("en");
    for (const auto& c : kReadingOrderCases)
    {
        for (const int style : { (int) juce::Font::plain, (int) juce::Font::bold })
        {
            const juce::Font font = ProgramFont(c, style);
            ASSERT_EQ(font.getTypefacePtr()->getName(), c.family != nullptr ? c.family : "Liberation Sans") << c.what;
            const juce::String name = Utf8(c.name);
            const juce::String visual = Utf8(c.visual);
            EXPECT_TRUE(TextDirection::NeedsReordering(name)) << c.what;
            EXPECT_EQ(TextDirection::ToVisual(name).removeCharacters(juce::String::charToString(0xFEFF)), visual)
                << c.what;

            // The framework's form: one glyph for each character, one more offset.
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            font.getGlyphPositions(name, glyphs, offsets);
            EXPECT_EQ(glyphs.size(), name.length()) << c.what;
            EXPECT_EQ(offsets.size(), name.length() + 1) << c.what;
            EXPECT_FLOAT_EQ(font.getStringWidthFloat(name), PlainFont(font).getStringWidthFloat(visual)) << c.what;

            const auto drawn = Draw(name, font);
            EXPECT_GT(Pixels::Inked(drawn), 40) << c.what;
            EXPECT_TRUE(Pixels::Same(drawn, Draw(visual, PlainFont(font)))) << c.what << (style != 0 ? ", bold" : "");
        }
    }
}

// Only text the bidirectional algorithm lifts off the level of plain left-to-right text
// takes the new path: right-to-left text, Arabic numbers, embeddings; every other text,
// mixed names among them, lays out exactly as the face behind it lays it out.
TEST_F(GuiTest, OnlyTextLiftedOffTheLeftToRightLevelIsReordered)
{
    struct Case
    {
        const char* text; // UTF-8
        bool reorders;
    };
    const Case cases[] = {
        { "These files could not be added to the IR pool:", false },
        { "Cab 日本 Hall", false },
        { "これらの IR ファイルを追加できませんでした", false },
        { "Café Üß Мир (1)", false },
        // Arabic-Indic digits are Arabic numbers, on a level of their own: alone they are
        // drawn as typed (see ArabicIndicNumbersStandWhereTheDesktopDrawsThemWhereverANameIsDrawn).
        { "Take ١٢٣", true },
        { "Amp ١٢ ٣٤", true },
        { "١٢-٣٤", true },
        // A left-to-right embedding or override lifts its text off level 0.
        { "Cab \xe2\x80\xaa" "2\xe2\x80\xac", true },
        { "", false },
        { "Cab חדר", true },
        { "غرفة", true },
        // A right-to-left mark alone turns the paragraph.
        { "Cab\xe2\x80\x8f (1)", true },
    };
    SetLanguage("en");
    const juce::Font font = TonewrightLookAndFeel::GetAppFont(17.0f, juce::Font::bold);
    const auto drawn = font.getTypefacePtr();
    const auto behind = AppFonts::WithFallback(PlainFont(font).getTypefacePtr(), true);
    for (const auto& c : cases)
    {
        const juce::String text = Utf8(c.text);
        EXPECT_EQ(TextDirection::NeedsReordering(text), c.reorders) << c.text;
        if (c.reorders)
            continue;
        EXPECT_EQ(TextDirection::ToVisual(text), text) << c.text;
        juce::Array<int> glyphs, behindGlyphs;
        juce::Array<float> offsets, behindOffsets;
        drawn->getGlyphPositions(text, glyphs, offsets);
        behind->getGlyphPositions(text, behindGlyphs, behindOffsets);
        EXPECT_EQ(glyphs, behindGlyphs) << c.text;
        EXPECT_EQ(offsets, behindOffsets) << c.text;
        EXPECT_EQ(drawn->getStringWidth(text), behind->getStringWidth(text)) << c.text;
    }
}

class NameField : public GuiTest
{
protected:
    // A one-line field like the "Rename IR" window's, its text selected or not; the caret
    // is no part of the picture.
    static juce::Image Field(juce::TextEditor& editor, const juce::Font& font, const juce::String& text, bool selected)
    {
        editor.setBounds(0, 0, 208, 26);
        editor.setFont(font);
        editor.applyFontToAllText(font);
        editor.setText(text, false);
        editor.setCaretVisible(false);
        editor.setHighlightedRegion(selected ? juce::Range<int>(0, text.length()) : juce::Range<int>());
        return Render(editor);
    }
};

// The field lays its text out word by word; a right-to-left name still reads in order, and
// looks as a plain field showing its visual-order characters with the installed face.
TEST_F(NameField, ShowsRightToLeftNamesInReadingOrder)
{
    SetLanguage("en");
    const juce::Font font = TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::plain);
    for (const bool selected : { false, true })
    {
        for (const auto& c : kReadingOrderCases)
        {
            if (c.family != nullptr)
                continue;
            TextDirection::ReadingOrderTextEditor field;
            juce::TextEditor plain;
            const auto shown = Field(field, font, Utf8(c.name), selected);
            EXPECT_GT(Pixels::Inked(shown), 40) << c.what;
            EXPECT_TRUE(Pixels::Same(shown, Field(plain, PlainFont(font), Utf8(c.visual), selected)))
                << c.what << (selected ? ", selected" : "");
        }
    }
}

// Left-to-right text in the field draws exactly as in the framework's field, also after a
// right-to-left name was shown and gone, and a right-to-left word typed after Latin text
// turns at once.
TEST_F(NameField, DrawsLeftToRightTextAsTheFrameworksField)
{
    SetLanguage("en");
    const juce::Font font = TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::plain);
    TextDirection::ReadingOrderTextEditor field;
    juce::TextEditor plain;
    for (const char* text : { "Cab 日本 Hall", "Marshall 4x12 V30" })
    {
        for (const bool selected : { false, true })
        {
            EXPECT_TRUE(Pixels::Same(Field(field, font, Utf8(text), selected), Field(plain, font, Utf8(text), selected)))
                << text;
            Field(field, font, Utf8("חדר גדול"), selected);
            EXPECT_TRUE(Pixels::Same(Field(field, font, Utf8(text), selected), Field(plain, font, Utf8(text), selected)))
                << text << " after a Hebrew name";
        }
    }

    Field(field, font, "Cab ", false);
    field.moveCaretToEnd();
    field.insertTextAtCaret(Utf8("חדר"));
    EXPECT_EQ(field.getText(), Utf8("Cab חדר"));
    juce::TextEditor reference;
    reference.setBounds(0, 0, 208, 26);
    reference.setFont(PlainFont(font));
    reference.setText(Utf8("Cab רדח"), false);
    reference.setCaretVisible(false);
    field.setCaretVisible(false);
    EXPECT_TRUE(Pixels::Same(Render(field), Render(reference)));
}

// A name whose letters were written as a letter and separate marks (as some systems and
// archives write "é") shows in the field, and in any text the framework draws, as the same
// name written with precomposed letters, in both interfaces; the caret after it stands
// where it stands after the precomposed name.
TEST_F(NameField, LettersWithCombiningMarksDrawAsTheirPrecomposedLetters)
{
    struct Case
    {
        const char* decomposed; // UTF-8
        const char* precomposed; // UTF-8
    };
    const Case cases[] = {
        { "Cafe\xcc\x81 Re\xcc\x81sume\xcc\x81", "Caf\xc3\xa9 R\xc3\xa9sum\xc3\xa9" },
        { "Bru\xcc\x88" "cke n\xcc\x83", "Br\xc3\xbc" "cke \xc3\xb1" },
        { "a\xcc\xa3\xcc\x82 Vie\xcc\xa3\xcc\x82t", "\xe1\xba\xad Vi\xe1\xbb\x87t" },
    };
    for (const char* language : { "en", "ja" })
    {
        SetLanguage(language);
        const juce::Font font = TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::plain);
        for (const auto& c : cases)
        {
            const auto decomposed = Utf8(c.decomposed);
            const auto precomposed = Utf8(c.precomposed);
            for (const bool selected : { false, true })
            {
                TextDirection::ReadingOrderTextEditor field, reference;
                const auto shown = Field(field, font, decomposed, selected);
                EXPECT_GT(Pixels::Inked(shown), 40) << language << ", " << c.precomposed;
                EXPECT_TRUE(Pixels::Same(shown, Field(reference, font, precomposed, selected)))
                    << language << ", " << c.precomposed << (selected ? ", selected" : "");
                field.moveCaretToEnd();
                reference.moveCaretToEnd();
                EXPECT_EQ(field.getCaretRectangle().getX(), reference.getCaretRectangle().getX())
                    << language << ", " << c.precomposed;
                EXPECT_EQ(field.getText(), decomposed) << "the name itself stays as it was written";
            }
            juce::Label label, labelReference;
            for (auto* l : { &label, &labelReference })
            {
                l->setBounds(0, 0, 208, 26);
                l->setFont(font);
            }
            label.setText(decomposed, juce::dontSendNotification);
            labelReference.setText(precomposed, juce::dontSendNotification);
            EXPECT_TRUE(Pixels::Same(Render(label), Render(labelReference))) << language << ", label, " << c.precomposed;
        }
    }
}

// A right-to-left name too long for its box is cut as the framework cuts any text: the part
// that fits stays drawn, with the ellipsis, inside the box.
TEST_F(GuiTest, ALongRightToLeftNameIsCutToItsBox)
{
    SetLanguage("en");
    const juce::Font font = TonewrightLookAndFeel::GetAppFont(18.0f, juce::Font::bold);
    const juce::String name = Utf8("חדר הקלטות גדול מאוד עם הדהוד ארוך");
    ASSERT_GT(font.getStringWidthFloat(name), 200.0f);
    juce::Image image(juce::Image::ARGB, 300, 30, true);
    {
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        g.setFont(font);
        g.drawText(name, 4, 0, 150, 30, juce::Justification::centredLeft, true);
    }
    EXPECT_GT(Pixels::Inked(image), 100);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 4 + 150 + 2; x < image.getWidth(); ++x)
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0) << x << ", " << y;
}

// Marks, overrides, embeddings left open, line breaks and lone combining marks: every text
// keeps one glyph for each character, placed within its width.
TEST_F(GuiTest, DirectionMarksAndBrokenEmbeddingsKeepTheFrameworksForm)
{
    const char* texts[] = {
        "\xe2\x80\x8f", // a right-to-left mark alone
        "\xe2\x80\xae" "abc", // a right-to-left override never closed
        "a\xe2\x80\xab" "b\xe2\x80\xa9" "c", // an embedding ended by a paragraph separator
        "\r\nחדר\n\nגדול\r",
        "\xd6\xb8חדר \xd9\x8e", // combining marks with nothing to sit on
        "لا لا لا",
        " \t חדר\xc2\xa0גדול  ",
    };
    SetLanguage("en");
    for (const juce::String family : { "Liberation Sans", "DejaVu Sans" })
    {
        const auto face = juce::Font(family, 20.0f, juce::Font::plain).getTypefacePtr();
        for (const char* utf8 : texts)
        {
            const juce::String text = Utf8(utf8);
            EXPECT_TRUE(TextDirection::NeedsReordering(text)) << utf8;
            EXPECT_EQ(TextDirection::ToVisual(text).length(), text.length()) << utf8;
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            face->getGlyphPositions(text, glyphs, offsets);
            ASSERT_EQ(glyphs.size(), text.length()) << utf8;
            ASSERT_EQ(offsets.size(), text.length() + 1) << utf8;
            const float width = face->getStringWidth(text);
            EXPECT_FLOAT_EQ(offsets.getLast(), width) << utf8;
            for (const float x : offsets)
            {
                EXPECT_GE(x, 0.0f) << utf8;
                EXPECT_LE(x, width) << utf8;
            }
        }
    }
}

namespace
{
// `glyphs` drawn in white on a transparent image of `width` by 60.
juce::Image DrawGlyphs(juce::GlyphArrangement& glyphs, int width = 400)
{
    juce::Image image(juce::Image::ARGB, width, 60, true);
    juce::Graphics g(image);
    g.setColour(juce::Colours::white);
    glyphs.draw(g);
    return image;
}
} // namespace

// Texts with neither right-to-left script nor combining marks keep the framework's layout:
// the same glyphs at the same places, in lines and cut to a box.
TEST_F(GuiTest, TextsWithoutRightToLeftScriptOrMarksKeepTheFrameworksLayout)
{
    SetLanguage("en");
    const juce::Font font = TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::bold);
    for (const char* utf8 : { "These files could not be added to the IR pool:\nMarshall 4x12 V30.wav, Room.wav",
                              "Caf\xc3\xa9 \xd0\x91\xd0\xbe\xd0\xbb\xd1\x8c\xd1\x88\xd0\xbe\xd0\xb9 \xe5\xa4\xa7",
                              "" })
    {
        const auto text = juce::String::fromUTF8(utf8);
        EXPECT_FALSE(TextDirection::NeedsOwnLayout(text)) << utf8;
        juce::GlyphArrangement ours, theirs;
        TextDirection::AddJustifiedText(ours, font, text, 8.0f, 20.0f, 120.0f, juce::Justification::horizontallyCentred);
        theirs.addJustifiedText(font, text, 8.0f, 20.0f, 120.0f, juce::Justification::horizontallyCentred);
        ASSERT_EQ(ours.getNumGlyphs(), theirs.getNumGlyphs()) << utf8;
        for (int i = 0; i < ours.getNumGlyphs(); ++i)
        {
            EXPECT_EQ(ours.getGlyph(i).getCharacter(), theirs.getGlyph(i).getCharacter()) << utf8;
            EXPECT_EQ(ours.getGlyph(i).getBounds(), theirs.getGlyph(i).getBounds()) << utf8;
        }
        juce::GlyphArrangement cutOurs, cutTheirs;
        TextDirection::AddLineInArea(cutOurs, font, text, { 4.0f, 0.0f, 90.0f, 24.0f }, juce::Justification::centredLeft,
                                     true);
        cutTheirs.addCurtailedLineOfText(font, text, 0.0f, 0.0f, 90.0f, true);
        cutTheirs.justifyGlyphs(0, cutTheirs.getNumGlyphs(), 4.0f, 0.0f, 90.0f, 24.0f, juce::Justification::centredLeft);
        EXPECT_TRUE(Pixels::Same(DrawGlyphs(cutOurs), DrawGlyphs(cutTheirs))) << utf8;
    }
}

// A combining mark that has no precomposed letter with its base takes no room: the letters
// around it stand where they stand without it, and its ink stands over its own letter, as
// the face places it.
TEST_F(GuiTest, AMarkWithNoPrecomposedLetterSitsOnItsLetterAndTakesNoRoom)
{
    struct Case
    {
        const char* with; // UTF-8
        const char* without; // UTF-8: the same letters without their marks
        int letter; // the index, in `without`, of the letter that carries the marks
    };
    const Case cases[] = {
        { "xq\xcc\x81x", "xqx", 1 },
        { "xg\xcc\x88\xcc\x84x", "xgx", 1 },
        // Hebrew points: the word reads right to left, its letters keep their places.
        { "\xd7\xa9\xd7\x81\xd6\xb8x", "\xd7\xa9x", 0 },
    };
    SetLanguage("en");
    const juce::Font font = TonewrightLookAndFeel::GetAppFont(30.0f, juce::Font::plain);
    for (const auto& c : cases)
    {
        juce::GlyphArrangement with, without;
        const juce::Rectangle<float> area(10.0f, 0.0f, 380.0f, 60.0f);
        TextDirection::AddLineInArea(with, font, juce::String::fromUTF8(c.with), area, juce::Justification::centredLeft,
                                     true);
        TextDirection::AddLineInArea(without, font, juce::String::fromUTF8(c.without), area,
                                     juce::Justification::centredLeft, true);
        // The letter with its marks: where the plain letters put it.
        juce::Rectangle<float> letter;
        for (int i = 0; i < without.getNumGlyphs(); ++i)
            if (without.getGlyph(i).getCharacter() == juce::String::fromUTF8(c.without)[c.letter])
                letter = without.getGlyph(i).getBounds();
        ASSERT_FALSE(letter.isEmpty()) << c.with;

        const auto withImage = DrawGlyphs(with);
        const auto withoutImage = DrawGlyphs(without);
        // The letters on either side stand where they stood: the marks took no room.
        ASSERT_EQ(with.getNumGlyphs(), without.getNumGlyphs() + (int) (juce::String::fromUTF8(c.with).length()
                                                                      - juce::String::fromUTF8(c.without).length()));
        const auto& last = with.getGlyph(with.getNumGlyphs() - 1);
        const auto& lastWithout = without.getGlyph(without.getNumGlyphs() - 1);
        if (last.getCharacter() == lastWithout.getCharacter())
        {
            EXPECT_FLOAT_EQ(last.getLeft(), lastWithout.getLeft()) << c.with;
        }
        // The marks' ink (what the marks add) has its middle over the letter.
        int marked = 0;
        float sumX = 0.0f;
        for (int y = 0; y < withImage.getHeight(); ++y)
            for (int x = 0; x < withImage.getWidth(); ++x)
            {
                const bool inked = withImage.getPixelAt(x, y).getAlpha() > 0;
                if (inked == (withoutImage.getPixelAt(x, y).getAlpha() > 0))
                    continue;
                ++marked;
                sumX += (float) x;
            }
        ASSERT_GT(marked, 0) << c.with;
        const float middle = sumX / (float) marked;
        EXPECT_TRUE(middle >= letter.getX() && middle <= letter.getRight())
            << c.with << ": the marks' ink is centred at x = " << middle << ", its letter spans " << letter.getX()
            << " to " << letter.getRight();
        EXPECT_GT(marked, 10) << c.with << ": no mark drawn";
    }
}

namespace
{
// The box of `glyph`'s ink as drawn (pixels more opaque than not), in an image of `size`.
juce::Rectangle<int> InkOf(const juce::PositionedGlyph& glyph, juce::Rectangle<int> size)
{
    juce::Image image(juce::Image::ARGB, size.getWidth(), size.getHeight(), true);
    {
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        glyph.draw(g);
    }
    juce::Rectangle<int> ink;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 128)
                ink = ink.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : ink.getUnion({ x, y, 1, 1 });
    return ink;
}
} // namespace

// A letter's combining marks with no precomposed form stand on the letter: each mark's ink
// is centred over the letter's ink and touches neither the letter nor another mark, and of
// two marks on the same side of the letter the later stands further out (above the one
// before it, or below it). The letters around keep their places (see the test above). The
// marks stand so in both languages: the Japanese interface draws Latin letters and some
// marks from the CJK family, and lends it the marks it lacks (the diaeresis, the dot below).
TEST_F(GuiTest, MarksWithNoPrecomposedLetterStandCentredOnItAndAboveOneAnother)
{
    const char* const texts[] = {
        "xq\xcc\x81x",
        "xq\xcc\x88\xcc\x84x",
        "xq\xcc\x81\xcc\x84x",
        // One mark below the letter and one above.
        "xx\xcc\xa3\xcc\x81x",
        "q q\xcc\x88\xcc\x84 q",
        "q\xcc\x81 x\xcc\xa3\xcc\x81 q\xcc\x88\xcc\x84 abc",
    };
    const juce::Rectangle<int> size(0, 0, 300, 90);
    for (const char* language : { "en", "ja" })
    {
        SetLanguage(language);
        const juce::Font font = TonewrightLookAndFeel::GetAppFont(30.0f, juce::Font::plain);
        const float tolerance = 0.06f * font.getHeight();
        for (const char* utf8 : texts)
        {
            const auto text = juce::String::fromUTF8(utf8);
            const auto what = juce::String(language) + " \"" + text + "\"";
            juce::GlyphArrangement line;
            TextDirection::AddLineInArea(line, font, text, size.toFloat().reduced(10.0f, 0.0f),
                                         juce::Justification::centredLeft, true);
            ASSERT_EQ(line.getNumGlyphs(), text.length()) << what;
            int letters = 0;
            for (int k = 0; k < line.getNumGlyphs();)
            {
                int end = k + 1;
                while (end < line.getNumGlyphs() && text[end] >= 0x0300 && text[end] < 0x0370)
                    ++end;
                if (end == k + 1)
                {
                    k = end;
                    continue;
                }
                ++letters;
                ASSERT_EQ(line.getGlyph(k).getCharacter(), text[k]) << what;
                const auto letter = InkOf(line.getGlyph(k), size);
                ASSERT_FALSE(letter.isEmpty()) << what;
                std::vector<juce::Rectangle<int>> marks;
                for (int m = k + 1; m < end; ++m)
                    marks.push_back(InkOf(line.getGlyph(m), size));
                for (size_t m = 0; m < marks.size(); ++m)
                {
                    const auto& mark = marks[m];
                    const auto which = what + ", mark " + juce::String((int) m) + " of letter " + juce::String(k);
                    ASSERT_FALSE(mark.isEmpty()) << which << " not drawn";
                    EXPECT_NEAR(mark.toFloat().getCentreX(), letter.toFloat().getCentreX(), tolerance)
                        << which << " at " << mark.toString() << ", its letter at " << letter.toString();
                    EXPECT_FALSE(mark.intersects(letter))
                        << which << " at " << mark.toString() << " on its letter at " << letter.toString();
                    const bool above = mark.getCentreY() < letter.getCentreY();
                    for (size_t other = 0; other < m; ++other)
                    {
                        EXPECT_FALSE(mark.intersects(marks[other]))
                            << which << " at " << mark.toString() << " on mark " << other << " at "
                            << marks[other].toString();
                        if (above && marks[other].getCentreY() < letter.getCentreY())
                        {
                            EXPECT_LE(mark.getBottom(), marks[other].getY())
                                << which << " at " << mark.toString() << " is not above mark " << other << " at "
                                << marks[other].toString();
                        }
                        else if (!above && marks[other].getCentreY() >= letter.getCentreY())
                        {
                            EXPECT_GE(mark.getY(), marks[other].getBottom())
                                << which << " at " << mark.toString() << " is not below mark " << other << " at "
                                << marks[other].toString();
                        }
                    }
                }
                k = end;
            }
            EXPECT_GT(letters, 0) << what;
        }
    }
}

// The framework's question boxes name pool entries and effects: a name written with
// separate marks shows as its precomposed letters there too, in its title and its message.
TEST_F(GuiTest, AQuestionBoxDrawsLettersWithMarksAsTheirPrecomposedLetters)
{
    struct Case
    {
        const char* decomposed; // UTF-8
        const char* precomposed; // UTF-8
    };
    const Case cases[] = {
        { "Cafe\xcc\x81 Re\xcc\x81sume\xcc\x81", "Caf\xc3\xa9 R\xc3\xa9sum\xc3\xa9" },
        { "a\xcc\xa3\xcc\x82 Vie\xcc\xa3\xcc\x82t", "\xe1\xba\xad Vi\xe1\xbb\x87t" },
    };
    const auto box = [](const juce::String& name) {
        juce::AlertWindow window(name, "Delete " + name + "?", juce::MessageBoxIconType::NoIcon);
        window.addButton("OK", 1);
        return Render(window);
    };
    for (const char* language : { "en", "ja" })
    {
        SetLanguage(language);
        for (const auto& c : cases)
        {
            const auto decomposed = box(juce::String::fromUTF8(c.decomposed));
            const auto precomposed = box(juce::String::fromUTF8(c.precomposed));
            EXPECT_GT(Pixels::Inked(precomposed), 0) << language << ", " << c.precomposed;
            EXPECT_TRUE(Pixels::Same(decomposed, precomposed)) << language << ", " << c.precomposed;
        }
    }
}

namespace
{
// A drawing context that draws into an image as the framework's own does, and keeps each
// glyph it draws: its font, its number and where its origin stands.
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Drawn
    {
        juce::Font font;
        int glyph = 0;
        juce::Point<float> at;
    };

    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void drawGlyph(int glyph, const juce::AffineTransform& transform) override
    {
        drawn.push_back({ getFont(), glyph, { transform.getTranslationX(), transform.getTranslationY() } });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph(glyph, transform);
    }

    std::vector<Drawn> drawn;
};

// The lines `component` draws itself (without its children) of the characters in
// `alphabet`, from top to bottom, each read from right to left: which character a glyph
// is, is what its font draws that character with. Glyphs of other characters are left out.
std::vector<juce::String> LinesReadRightToLeft(juce::Component& component, const juce::String& alphabet)
{
    juce::Image image(juce::Image::ARGB, std::max(1, component.getWidth()), std::max(1, component.getHeight()), true);
    GlyphRecorder recorder(image);
    {
        juce::Graphics g(recorder);
        component.paint(g);
    }
    std::map<float, std::vector<std::pair<float, juce::juce_wchar>>> lines; // by baseline
    for (const auto& drawn : recorder.drawn)
        for (auto p = alphabet.getCharPointer(); !p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            drawn.font.getGlyphPositions(juce::String::charToString(c), glyphs, offsets);
            if (glyphs.size() == 1 && glyphs[0] == drawn.glyph)
            {
                lines[drawn.at.y].emplace_back(drawn.at.x, c);
                break;
            }
        }
    std::vector<juce::String> read;
    for (auto& [baseline, glyphs] : lines)
    {
        std::sort(glyphs.begin(), glyphs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        juce::String line;
        for (const auto& glyph : glyphs)
            line += juce::String::charToString(glyph.second);
        read.push_back(line);
    }
    return read;
}
} // namespace

// A question box's title and message in right-to-left script read from right to left, line
// by line from the top, in the order they are written: the words of a line stand in reading
// order, and a message too long for one line is broken between words, its first words on
// its first line.
TEST_F(GuiTest, AQuestionBoxDrawsRightToLeftTextInReadingOrderLineByLine)
{
    const auto title = Utf8("\xd7\x97\xd7\x93\xd7\xa8 \xd7\x92\xd7\x93\xd7\x95\xd7\x9c \xd7\xa9\xd7\x9c\xd7\x99");
    // "The response Big Room will be deleted from the pool, and it cannot be brought back
    // after the program closes. Go on?"
    const auto message = Utf8(
        "\xd7\x94\xd7\xaa\xd7\x92\xd7\x95\xd7\x91\xd7\x94 \xd7\x97\xd7\x93\xd7\xa8 "
        "\xd7\x92\xd7\x93\xd7\x95\xd7\x9c \xd7\xaa\xd7\x99\xd7\x9e\xd7\x97\xd7\xa7 "
        "\xd7\x9e\xd7\x94\xd7\x9e\xd7\x90\xd7\x92\xd7\xa8 \xd7\x95\xd7\x9c\xd7\x90 "
        "\xd7\xa0\xd7\x99\xd7\xaa\xd7\x9f \xd7\x99\xd7\x94\xd7\x99\xd7\x94 "
        "\xd7\x9c\xd7\xa9\xd7\x97\xd7\x96\xd7\xa8 \xd7\x90\xd7\x95\xd7\xaa\xd7\x94 "
        "\xd7\x90\xd7\x97\xd7\xa8\xd7\x99 \xd7\xa9\xd7\x94\xd7\xaa\xd7\x95\xd7\x9b\xd7\xa0\xd7\x94 "
        "\xd7\xaa\xd7\x99\xd7\xa1\xd7\x92\xd7\xa8 \xd7\x94\xd7\x90\xd7\x9d "
        "\xd7\x9c\xd7\x94\xd7\x9e\xd7\xa9\xd7\x99\xd7\x9a?");
    const juce::String alphabet = (title + message).removeCharacters(" ");
    // Where a line may end: after a whole word of the title or the message.
    std::set<int> wordEnds;
    int written = 0;
    for (const auto& text : { title, message })
    {
        juce::StringArray words;
        words.addTokens(text, " ", "");
        for (const auto& word : words)
            wordEnds.insert(written += word.length());
    }
    for (const char* language : { "en", "ja" })
    {
        SetLanguage(language);
        for (const auto icon : { juce::MessageBoxIconType::NoIcon, juce::MessageBoxIconType::QuestionIcon })
        {
            const auto what = juce::String(language) + (icon == juce::MessageBoxIconType::NoIcon ? ", no icon" : ", icon");
            juce::AlertWindow window(title, message, icon);
            window.addButton("OK", 1);
            window.addButton("Cancel", 0);
            // The box's own drawing: its children are its buttons and a label of the message
            // for screen readers, drawn in no colour.
            const auto lines = LinesReadRightToLeft(window, alphabet);
            // The title's line and at least two of the message.
            ASSERT_GE(lines.size(), 3u) << what;
            juce::String read;
            for (const auto& line : lines)
            {
                read += line;
                EXPECT_EQ(wordEnds.count(read.length()), 1u) << what << ": a line ends within a word: " << line;
            }
            EXPECT_EQ(read, alphabet) << what;
            EXPECT_EQ(lines.front(), title.removeCharacters(" ")) << what;
        }
    }
}

// Inputs that carry no ordinary name still lay out without a fault: marks with nothing to
// sit on, separators alone, boxes with no room, widths that are no number.
TEST_F(GuiTest, TheLayoutInReadingOrderTakesOddTextsAndBoxes)
{
    SetLanguage("en");
    const juce::Font font = TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::bold);
    const char* texts[] = {
        "\xcc\x81", "\xcc\x81\xcc\x81 \xd6\xb8", "\n\n\xd7\x90\r\n", "\xe2\x80\xa9\xd7\x90", "\xd7\x90\n",
        "\xd9\x84\xd8\xa7\xd9\x84\xd8\xa7", "\xe2\x80\xae\xd7\x90 b\xcc\x81",
    };
    for (const char* utf8 : texts)
    {
        const auto text = juce::String::fromUTF8(utf8);
        ASSERT_TRUE(TextDirection::NeedsOwnLayout(text)) << utf8;
        for (const float width : { 0.0f, 1.0f, 10.0f, 300.0f, std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity() })
        {
            juce::GlyphArrangement lines, line;
            TextDirection::AddJustifiedText(lines, font, text, 0.0f, 20.0f, width, juce::Justification::centred);
            TextDirection::AddLineInArea(line, font, text, { 0.0f, 0.0f, width, 20.0f },
                                         juce::Justification::centredLeft, true);
            if (std::isfinite(width))
            {
                for (int i = 0; i < line.getNumGlyphs(); ++i)
                    EXPECT_LE(line.getGlyph(i).getLeft(), std::max(width, 0.0f) + 1.0f) << utf8;
            }
        }
    }
}

namespace
{
// The box of all that `image` draws.
juce::Rectangle<int> InkBox(const juce::Image& image)
{
    juce::Rectangle<int> ink;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 0)
                ink = ink.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : ink.getUnion({ x, y, 1, 1 });
    return ink;
}

// What `image` draws, cut to the box of its ink: two pictures of one text drawn in different
// places compare alike.
juce::Image InkOnly(const juce::Image& image)
{
    const auto box = InkBox(image);
    if (box.isEmpty())
        return {};
    return image.getClippedImage(box).createCopy();
}

// `text` laid out as a pool's row lays out a name (TextDirection::DrawText), the line moved
// onto whole pixels as a field puts its line, and where that line's end is from its start.
juce::GlyphArrangement AsAPoolRowLaysItOut(const juce::String& text, const juce::Font& font)
{
    juce::GlyphArrangement line;
    TextDirection::AddLineInArea(line, font, text, { 4.0f, 0.0f, 600.0f, 30.0f }, juce::Justification::centredLeft,
                                 true);
    if (line.getNumGlyphs() > 0)
    {
        const auto& first = line.getGlyph(0);
        line.moveRangeOfGlyphs(0, -1, std::round(first.getLeft()) - first.getLeft(),
                               std::round(first.getBaselineY()) - first.getBaselineY());
    }
    return line;
}

// Checks that `field` draws its text as a pool's row draws it, and that the caret at its end
// stands where the row's line ends.
void ExpectDrawnAsAPoolRowDrawsIt(juce::TextEditor& field, const juce::String& what)
{
    juce::Image shown(juce::Image::ARGB, field.getWidth(), field.getHeight(), true);
    {
        juce::Graphics g(shown);
        field.paintEntireComponent(g, true);
    }
    const juce::String text = field.getText();
    const juce::Font font = field.getFont();
    juce::Image row(juce::Image::ARGB, 640, 40, true);
    {
        juce::Graphics g(row);
        g.setColour(juce::Colours::white);
        AsAPoolRowLaysItOut(text, font).draw(g);
    }
    ASSERT_GT(Pixels::Inked(row), 5) << what;
    EXPECT_TRUE(Pixels::Same(InkOnly(shown), InkOnly(row)))
        << what << ": the field's ink stands in " << InkBox(shown).toString() << ", the row's is "
        << InkBox(row).getWidth() << " x " << InkBox(row).getHeight();

    // The row's line with a letter after it: where that letter starts, the name ends.
    auto longer = AsAPoolRowLaysItOut(text + "x", font);
    const float end = longer.getGlyph(longer.getNumGlyphs() - 1).getLeft() - longer.getGlyph(0).getLeft();
    field.moveCaretToEnd();
    const int lineLeft = field.getTextBounds({ 0, field.getTotalNumChars() }).getBounds().getX();
    EXPECT_NEAR((float) (field.getCaretRectangle().getX() - lineLeft), end, 1.5f) << what << ": the caret at the end";
}
} // namespace

// The "Rename IR" window's name field draws a letter's combining marks as the pool's rows
// draw them: each on its letter, stacked, taking no room, as the face's own positioning puts
// them; in both interfaces, in a name the field puts in reading order too, and while the
// name is typed, a mark at a time; the caret after the marks stands at the end of the name
// as drawn.
TEST_F(GuiTest, TheRenameFieldDrawsMarksOnTheirLettersAsThePoolsRowsDo)
{
    const char* const names[] = {
        "q\xcc\x88\xcc\x84", // two marks above, no precomposed letter for either
        "q\xcc\x81 x",
        // The dot below composes with the letter, the mark above stands on what it made.
        "e\xcc\xa3\xcc\x81 o\xcc\xa3\xcc\x80",
        "\xe1\xba\xb9\xcc\x81 \xe1\xbb\x8d\xcc\x80",
        "Cab q\xcc\x88\xcc\x84 \xd7\x97\xd7\x93\xd7\xa8",
    };
    for (const char* language : { "en", "ja" })
    {
        SetLanguage(language);
        for (const char* utf8 : names)
        {
            const auto name = Utf8(utf8);
            const auto what = juce::String(language) + " \"" + name + "\"";
            IRPropertiesComponent dialog(juce::ValueTree("IR"));
            dialog.setSize(330, 120);
            auto& field = dialog.getNameEditor();
            // Only the text is drawn.
            for (const auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                                   juce::TextEditor::focusedOutlineColourId })
                field.setColour(id, juce::Colours::transparentBlack);
            field.setColour(juce::TextEditor::textColourId, juce::Colours::white);
            field.setCaretVisible(false);

            field.setText(name, false);
            ExpectDrawnAsAPoolRowDrawsIt(field, what);

            field.clear();
            for (auto p = name.getCharPointer(); !p.isEmpty();)
            {
                field.keyPressed(juce::KeyPress(0, juce::ModifierKeys(), p.getAndAdvance()));
                ExpectDrawnAsAPoolRowDrawsIt(field, what + ", typed as far as \"" + field.getText() + "\"");
            }
            EXPECT_EQ(field.getText(), name) << what;

            // Left from the end of a left-to-right name stops before each letter, never
            // between a letter and its marks, as the desktop's entries step.
            if (TextDirection::NeedsReordering(name))
                continue;
            std::vector<int> expected, stops;
            for (int i = name.length(); --i >= 0;)
                if (!(name[i] >= 0x0300 && name[i] < 0x0370))
                    expected.push_back(i);
            field.moveCaretToEnd();
            for (size_t i = 0; i < expected.size(); ++i)
            {
                field.keyPressed(juce::KeyPress(juce::KeyPress::leftKey));
                stops.push_back(field.getCaretPosition());
            }
            EXPECT_EQ(stops, expected) << what;
        }
    }
}

namespace
{
// The characters of `text` as Pango draws them, from left to right.
juce::String DrawnByPango(const juce::String& text)
{
    const PangoLine pango(text, "Liberation Sans", 15.0f);
    std::vector<int> order((size_t) text.length());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&pango](int a, int b) {
        return pango.extentOf(a).getStart() < pango.extentOf(b).getStart();
    });
    juce::String drawn;
    for (const int i : order)
        drawn += juce::String::charToString(text[i]);
    return drawn;
}

// `font` as it draws a text given in visual order: its face without the program's
// reordering, which lays every text out left to right as given.
juce::Font AsGiven(const juce::Font& font)
{
    return juce::Font(TextDirection::FaceBehind(font.getTypefacePtr()))
        .withHeight(font.getHeight())
        .withHorizontalScale(font.getHorizontalScale())
        .withExtraKerningFactor(font.getExtraKerningFactor());
}

// What `draw` draws in white with `font` on a transparent image.
juce::Image Drawn(const juce::Font& font, const std::function<void(juce::Graphics&)>& draw)
{
    juce::Image image(juce::Image::ARGB, 400, 60, true);
    juce::Graphics g(image);
    g.setColour(juce::Colours::white);
    g.setFont(font);
    draw(g);
    return image;
}
} // namespace

// Names with numbers of Arabic-Indic digits and no right-to-left letter: two such numbers
// with a space or a sign between them stand in each other's place, as the desktop draws
// them. A pool's row, a message, a label and the "Rename IR" field draw the name so, in both
// interfaces, each as it draws the characters in that order given left to right; the field
// keeps the name as it was typed.
TEST_F(GuiTest, ArabicIndicNumbersStandWhereTheDesktopDrawsThemWhereverANameIsDrawn)
{
    struct Case
    {
        const char* name; // UTF-8, in the order it is typed
        const char* visual; // UTF-8: the characters a reader sees, from left to right
    };
    const Case cases[] = {
        { "Amp ١٢ ٣٤", "Amp ٣٤ ١٢" },
        { "١٢-٣٤", "٣٤-١٢" },
        { "x ١ ٢ y", "x ٢ ١ y" },
    };
    for (const char* language : { "en", "ja" })
    {
        SetLanguage(language);
        const juce::Font font = TonewrightLookAndFeel::GetAppFont(17.0f, juce::Font::bold);
        const juce::Font asGiven = AsGiven(font);
        for (const auto& c : cases)
        {
            const auto name = Utf8(c.name);
            const auto visual = Utf8(c.visual);
            const auto what = juce::String(language) + " \"" + name + "\"";
            ASSERT_EQ(DrawnByPango(name), visual) << what << ": the desktop's order";
            EXPECT_EQ(TextDirection::ToVisual(name), visual) << what;

            const juce::Rectangle<int> row(4, 0, 380, 30);
            const auto rowShown = Drawn(font, [&](juce::Graphics& g) {
                TextDirection::DrawText(g, name, row, juce::Justification::centredLeft, true);
            });
            EXPECT_GT(Pixels::Inked(rowShown), 20) << what;
            EXPECT_TRUE(Pixels::Same(rowShown, Drawn(asGiven, [&](juce::Graphics& g) {
                                         g.drawText(visual, row, juce::Justification::centredLeft, true);
                                     })))
                << what << ": a pool's row";

            const auto message = [](const juce::Font& f, const juce::String& text) {
                return Drawn(f, [&](juce::Graphics& g) {
                    juce::GlyphArrangement lines;
                    if (f.getTypefacePtr() == TextDirection::FaceBehind(f.getTypefacePtr()))
                        lines.addJustifiedText(f, "Files:\n" + text, 8.0f, 20.0f, 384.0f,
                                               juce::Justification::horizontallyCentred);
                    else
                        TextDirection::AddJustifiedText(lines, f, "Files:\n" + text, 8.0f, 20.0f, 384.0f,
                                                        juce::Justification::horizontallyCentred);
                    lines.draw(g);
                });
            };
            EXPECT_TRUE(Pixels::Same(message(font, name), message(asGiven, visual))) << what << ": a message";

            juce::Label label, labelAsGiven;
            label.setFont(font);
            label.setText(name, juce::dontSendNotification);
            labelAsGiven.setFont(asGiven);
            labelAsGiven.setText(visual, juce::dontSendNotification);
            for (auto* l : { &label, &labelAsGiven })
            {
                l->setBounds(0, 0, 300, 30);
                l->setColour(juce::Label::textColourId, juce::Colours::white);
            }
            EXPECT_TRUE(Pixels::Same(Render(label), Render(labelAsGiven))) << what << ": a label";

            // The field, the name typed a character at a time: only its text is drawn.
            IRPropertiesComponent dialog(juce::ValueTree("IR"));
            dialog.setSize(330, 120);
            auto& field = dialog.getNameEditor();
            for (const auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                                   juce::TextEditor::focusedOutlineColourId })
                field.setColour(id, juce::Colours::transparentBlack);
            field.setColour(juce::TextEditor::textColourId, juce::Colours::white);
            field.setCaretVisible(false);
            field.clear();
            for (auto p = name.getCharPointer(); !p.isEmpty();)
                field.keyPressed(juce::KeyPress(0, juce::ModifierKeys(), p.getAndAdvance()));
            EXPECT_EQ(field.getText(), name) << what << ": the name stays as it was typed";
            juce::Image shown(juce::Image::ARGB, field.getWidth(), field.getHeight(), true);
            {
                juce::Graphics g(shown);
                field.paintEntireComponent(g, true);
            }
            const auto fieldFont = field.getFont();
            const auto line = Drawn(AsGiven(fieldFont), [&](juce::Graphics& g) {
                juce::GlyphArrangement glyphs;
                glyphs.addLineOfText(AsGiven(fieldFont), visual, 4.0f, 30.0f);
                glyphs.draw(g);
            });
            EXPECT_TRUE(Pixels::Same(InkOnly(shown), InkOnly(line)))
                << what << ": the field's ink stands in " << InkBox(shown).toString() << ", the name's is "
                << InkBox(line).toString();
        }
    }
}
