#include "GuiFixture.h"
#include "Pixels.h"
#include "Shell/AppFonts.h"
#include "Shell/TextDirection.h"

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

// Only right-to-left text takes the new path; every other text, mixed names among them,
// lays out exactly as the face behind it lays it out.
TEST_F(GuiTest, OnlyRightToLeftTextIsReordered)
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
        // Arabic-Indic digits run left to right.
        { "Take ١٢٣", false },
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
