// Editing in the name fields ("Rename IR" and the patch group's name): keys, clicks and
// selections act on the letters where they are drawn, also in right-to-left and mixed
// names; left-to-right names edit as in the framework's own field.

#include "GuiFixture.h"
#include "PangoLine.h"
#include "Pixels.h"
#include "IRLibrary/IRPropertiesComponent.h"
#include "PatchLibrary/PatchGroupPropertiesComponent.h"
#include "Text/AppFonts.h"
#include "Text/TextDirection.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace
{
juce::String Utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

using Step = std::function<void(juce::TextEditor&)>;

Step Key(int keyCode, int modifiers = 0)
{
    return [keyCode, modifiers](juce::TextEditor& field) {
        field.keyPressed(juce::KeyPress(keyCode, juce::ModifierKeys(modifiers), 0));
    };
}

Step Keys(int keyCode, int times, int modifiers = 0)
{
    return [keyCode, times, modifiers](juce::TextEditor& field) {
        for (int i = 0; i < times; ++i)
            field.keyPressed(juce::KeyPress(keyCode, juce::ModifierKeys(modifiers), 0));
    };
}

// Types `text` (UTF-8) one character at a time, as the keyboard delivers it.
Step Type(const char* text)
{
    const juce::String typed = Utf8(text);
    return [typed](juce::TextEditor& field) {
        for (auto p = typed.getCharPointer(); !p.isEmpty();)
            field.keyPressed(juce::KeyPress(0, juce::ModifierKeys(), p.getAndAdvance()));
    };
}

juce::MouseEvent MouseAt(juce::TextEditor& field, float x, bool down, int clicks, int modifiers = 0)
{
    const juce::Point<float> at(x, (float) field.getHeight() / 2.0f);
    const auto now = juce::Time::getCurrentTime();
    const auto mods = juce::ModifierKeys(modifiers | (down ? juce::ModifierKeys::leftButtonModifier : 0));
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            &field, &field, now, at, now, clicks, false);
}

// A click at `x` (negative: that far from the field's right edge).
Step Click(float x, int modifiers = 0)
{
    return [x, modifiers](juce::TextEditor& field) {
        const float at = x >= 0.0f ? x : (float) field.getWidth() + x;
        field.mouseDown(MouseAt(field, at, true, 1, modifiers));
        field.mouseUp(MouseAt(field, at, false, 1, modifiers));
    };
}

Step DoubleClick(float x)
{
    return [x](juce::TextEditor& field) {
        const float at = x >= 0.0f ? x : (float) field.getWidth() + x;
        field.mouseDown(MouseAt(field, at, true, 1));
        field.mouseUp(MouseAt(field, at, false, 1));
        field.mouseDown(MouseAt(field, at, true, 2));
        field.mouseDoubleClick(MouseAt(field, at, true, 2));
        field.mouseUp(MouseAt(field, at, false, 2));
    };
}

// Points and clicks at the field's two ends: just inside its left edge, and just inside its
// right edge (past the end of a short name).
constexpr float kLeftEnd = 2.0f;
constexpr float kRightEnd = -4.0f;

constexpr int kShift = juce::ModifierKeys::shiftModifier;
constexpr int kCtrl = juce::ModifierKeys::ctrlModifier;

// Where the two dialogs hold their name field.
struct Dialog
{
    const char* what;
    std::function<std::unique_ptr<juce::Component>(const juce::String& name)> make;
    std::function<juce::TextEditor&(juce::Component&)> field;
};

const Dialog kDialogs[] = {
    { "Rename IR",
      [](const juce::String& name) {
          juce::ValueTree node("IR");
          node.setProperty("name", name, nullptr);
          return std::unique_ptr<juce::Component>(std::make_unique<IRPropertiesComponent>(node));
      },
      [](juce::Component& c) -> juce::TextEditor& { return static_cast<IRPropertiesComponent&>(c).getNameEditor(); } },
    { "Patch Group Properties",
      [](const juce::String& name) {
          juce::ValueTree group("PatchGroup");
          group.setProperty("name", name, nullptr);
          group.appendChild(juce::ValueTree("Patch"), nullptr);
          return std::unique_ptr<juce::Component>(std::make_unique<PatchGroupPropertiesComponent>(group));
      },
      [](juce::Component& c) -> juce::TextEditor& {
          return static_cast<PatchGroupPropertiesComponent&>(c).getNameEditor();
      } },
};

// The face that draws `font` with nothing of the program's: the installed face itself,
// which lays every text out left to right as given.
juce::Font PlainFont(const juce::Font& font)
{
    auto face = AppFonts::FindCollectionTypeface(font);
    if (face == nullptr)
        face = juce::Typeface::createSystemTypefaceFor(font);
    return juce::Font(face).withHeight(font.getHeight());
}

// Both images show the same picture: alike in every pixel but for the shading of glyph
// edges. The field draws its line as one, the framework's field word by word, and the
// Arabic face places a few glyphs a fraction of a pixel apart in the two.
bool Alike(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y);
            const auto q = b.getPixelAt(x, y);
            const auto apart = [](juce::uint8 u, juce::uint8 v) { return std::abs((int) u - (int) v) > 40; };
            if (apart(p.getRed(), q.getRed()) || apart(p.getGreen(), q.getGreen()) || apart(p.getBlue(), q.getBlue())
                || apart(p.getAlpha(), q.getAlpha()))
                return false;
        }
    }
    return true;
}

class NameFieldEditing : public GuiTest
{
protected:
    NameFieldEditing() { SetLanguage("en"); }

    // A field as the dialogs lay theirs out, showing `text` in `font`, the caret hidden so
    // that a picture does not depend on its blinking.
    static void Prepare(juce::TextEditor& field, const juce::Font& font, const juce::String& text)
    {
        field.setBounds(0, 0, 208, 26);
        field.setFont(font);
        field.applyFontToAllText(font);
        field.setText(text, false);
        field.setCaretVisible(false);
    }
};

struct EditCase
{
    const char* what;
    const char* name; // UTF-8, in the order it is typed
    std::vector<Step> steps;
    const char* stored; // UTF-8
};
} // namespace

// The stored text after each edit: what the letters the user pointed at or moved over
// mean, in both dialogs' fields.
TEST_F(NameFieldEditing, EditsActOnTheLettersWhereTheyAreDrawn)
{
    const std::vector<EditCase> cases = {
        // Home is where the name begins, its right end; there is nothing further right to
        // select, and Delete takes the first letter, drawn just left of the caret.
        { "Home, Shift+Right x3, Delete", "חדר גדול",
          { Key(juce::KeyPress::homeKey), Keys(juce::KeyPress::rightKey, 3, kShift), Key(juce::KeyPress::deleteKey) },
          "דר גדול" },
        // The three letters drawn rightmost are the first word.
        { "Home, Shift+Left x3, Delete", "חדר גדול",
          { Key(juce::KeyPress::homeKey), Keys(juce::KeyPress::leftKey, 3, kShift), Key(juce::KeyPress::deleteKey) },
          " גדול" },
        // The three letters drawn leftmost are the end of the last word.
        { "End, Shift+Right x3, Delete", "חדר גדול",
          { Key(juce::KeyPress::endKey), Keys(juce::KeyPress::rightKey, 3, kShift), Key(juce::KeyPress::deleteKey) },
          "חדר ג" },
        // Two steps left of the right end, Backspace takes the letter to the caret's right.
        { "Home, Left x2, Backspace", "חדר גדול",
          { Key(juce::KeyPress::homeKey), Keys(juce::KeyPress::leftKey, 2), Key(juce::KeyPress::backspaceKey) },
          "חר גדול" },
        // Right with a selection and no Shift leaves the caret at the selection's right end.
        { "Home, Shift+Left x3, Right, Backspace", "חדר גדול",
          { Key(juce::KeyPress::homeKey), Keys(juce::KeyPress::leftKey, 3, kShift), Key(juce::KeyPress::rightKey),
            Key(juce::KeyPress::backspaceKey) },
          "חדר גדול" },
        { "Home, Shift+Left x3, Left, Backspace", "חדר גדול",
          { Key(juce::KeyPress::homeKey), Keys(juce::KeyPress::leftKey, 3, kShift), Key(juce::KeyPress::leftKey),
            Key(juce::KeyPress::backspaceKey) },
          "חד גדול" },
        // The left end of a right-to-left name is its end: typing adds there, and the name
        // stays right to left.
        { "click at the left end, type XY", "غرفة كبيرة 2 (ستوديو)!",
          { Click(kLeftEnd), Click(kLeftEnd), Type("XY") }, "غرفة كبيرة 2 (ستوديو)!XY" },
        { "click right of the name, type", "חדר גדול", { Click(kRightEnd), Click(kRightEnd), Type("א") },
          "אחדר גדול" },
        // Shift+click selects from the caret to the letters clicked.
        { "End, Shift+click at the right end, Delete", "חדר גדול",
          { Click(kLeftEnd), Key(juce::KeyPress::endKey), Click(kRightEnd, kShift), Key(juce::KeyPress::deleteKey) },
          "" },
        // A double click selects the word drawn under the pointer.
        { "double click on the left word, type", "חדר גדול", { DoubleClick(kLeftEnd + 6.0f), Type("ים") },
          "חדר ים" },
        // Ctrl with an arrow steps a word on in the direction the words are drawn, to the
        // start of the next word, as the framework's field does in left-to-right text.
        { "Home, Ctrl+Left, Delete", "חדר גדול",
          { Key(juce::KeyPress::homeKey), Key(juce::KeyPress::leftKey, kCtrl), Key(juce::KeyPress::deleteKey) },
          "חדר דול" },
        // A left-to-right name with a right-to-left word: the right end is the name's end.
        { "Latin and Hebrew, click at the right end, type", "Cab חדר",
          { Click(kRightEnd), Click(kRightEnd), Type("X") }, "Cab חדרX" },
        // Also when a number follows the right-to-left word, drawn left of it.
        { "Latin, Hebrew and a number, click at the right end, type", "Cab חדר 12",
          { Click(kRightEnd), Click(kRightEnd), Type("X") }, "Cab חדר 12X" },
        { "Latin, Arabic and a number, click at the right end, type", "Amp غرفة 3",
          { Click(kRightEnd), Click(kRightEnd), Type("X") }, "Amp غرفة 3X" },
        { "Latin, Hebrew and a number, End, type", "Cab חדר 12", { Click(kLeftEnd), Key(juce::KeyPress::endKey), Type("X") },
          "Cab חדר 12X" },
    };
    for (const auto& dialog : kDialogs)
    {
        for (const auto& c : cases)
        {
            auto content = dialog.make(Utf8(c.name));
            content->setSize(420, 160);
            auto& field = dialog.field(*content);
            ASSERT_EQ(field.getText(), Utf8(c.name)) << dialog.what << ": " << c.what;
            for (const auto& step : c.steps)
                step(field);
            EXPECT_EQ(field.getText(), Utf8(c.stored)) << dialog.what << ": " << c.what;
        }
    }
}

namespace
{
struct DrawnCase
{
    const char* what;
    const char* name; // UTF-8, in the order it is typed
    const char* visual; // UTF-8: the characters a reader sees, from left to right
    std::vector<Step> steps;
    juce::Range<int> selected; // in `visual`
    int caret; // in `visual`
};
} // namespace

// The caret and the highlight stand where a plain field showing the name's visual-order
// letters has them for the same letters.
TEST_F(NameFieldEditing, TheCaretAndTheHighlightStandOnTheLettersMeant)
{
    const std::vector<DrawnCase> cases = {
        { "Home", "חדר גדול", "לודג רדח", { Key(juce::KeyPress::homeKey) }, { 8, 8 }, 8 },
        { "End", "חדר גדול", "לודג רדח", { Key(juce::KeyPress::endKey) }, { 0, 0 }, 0 },
        { "Home, Shift+Left x3", "חדר גדול", "לודג רדח",
          { Key(juce::KeyPress::homeKey), Keys(juce::KeyPress::leftKey, 3, kShift) }, { 5, 8 }, 5 },
        { "End, Shift+Right x3", "חדר גדול", "לודג רדח",
          { Key(juce::KeyPress::endKey), Keys(juce::KeyPress::rightKey, 3, kShift) }, { 0, 3 }, 3 },
        { "Home, Left x5", "חדר גדול", "לודג רדח", { Key(juce::KeyPress::homeKey), Keys(juce::KeyPress::leftKey, 5) },
          { 3, 3 }, 3 },
        { "click at the left end", "חדר (2)", "(2) רדח", { Click(kLeftEnd) }, { 0, 0 }, 0 },
    };
    const juce::Font font = TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::plain);
    for (const auto& c : cases)
    {
        TextDirection::ReadingOrderTextEditor field;
        juce::TextEditor plain;
        Prepare(field, font, Utf8(c.name));
        Prepare(plain, PlainFont(font), Utf8(c.visual));
        for (const auto& step : c.steps)
            step(field);
        plain.setHighlightedRegion(c.selected);
        if (c.selected.isEmpty())
            plain.setCaretPosition(c.caret);
        EXPECT_EQ(field.getCaretRectangle().toString(), plain.getCaretRectangle().toString()) << c.what;
        EXPECT_TRUE(Pixels::Same(Render(field), Render(plain))) << c.what;
    }
}

// Home shows where a long right-to-left name begins, its right end, and End where it ends.
TEST_F(NameFieldEditing, HomeShowsTheFirstWordOfALongName)
{
    // "سلام" and "قاعة كبيرة" five times; the visual line ends with the first word on the
    // right.
    const juce::String greeting = Utf8("\xef\xbb\xa1\xef\xbb\xbc\xef\xba\xb3"); // سلام, joined
    const juce::String hall = Utf8("\xef\xba\x94\xef\xbb\x8b\xef\xba\x8e\xef\xbb\x97"); // قاعة, joined
    const juce::String large = Utf8("\xef\xba\x93\xef\xba\xae\xef\xbb\xb4\xef\xba\x92\xef\xbb\x9b"); // كبيرة, joined
    juce::String name = Utf8("سلام");
    juce::String visual;
    for (int i = 0; i < 5; ++i)
    {
        name += Utf8(" قاعة كبيرة");
        visual += large + " " + hall + " ";
    }
    visual += greeting;

    const juce::Font font("DejaVu Sans", 15.0f, juce::Font::plain);
    ASSERT_GT(font.getStringWidthFloat(name), 300.0f);
    struct Case
    {
        const char* what;
        int fieldKeys[2];
        int plainKeys[2]; // for the field showing the visual line
    };
    const Case cases[] = {
        // The name's start is the visual line's end.
        { "Home", { juce::KeyPress::endKey, juce::KeyPress::homeKey }, { juce::KeyPress::homeKey, juce::KeyPress::endKey } },
        { "End", { juce::KeyPress::homeKey, juce::KeyPress::endKey }, { juce::KeyPress::endKey, juce::KeyPress::homeKey } },
    };
    for (const auto& c : cases)
    {
        TextDirection::ReadingOrderTextEditor field;
        juce::TextEditor plain;
        Prepare(field, font, name);
        Prepare(plain, PlainFont(font), visual);
        for (const int key : c.fieldKeys)
            field.keyPressed(juce::KeyPress(key));
        for (const int key : c.plainKeys)
            plain.keyPressed(juce::KeyPress(key));
        EXPECT_GT(Pixels::Inked(Render(field)), 200) << c.what;
        EXPECT_TRUE(Alike(Render(field), Render(plain))) << c.what;
    }
}

// Left-to-right names: every edit leaves the text, the caret, the selection and the
// picture exactly as the framework's own field does.
TEST_F(NameFieldEditing, LeftToRightNamesEditAsInTheFrameworksField)
{
    const std::vector<std::vector<Step>> sequences = {
        { Key(juce::KeyPress::homeKey), Keys(juce::KeyPress::rightKey, 3, kShift), Key(juce::KeyPress::deleteKey) },
        { Key(juce::KeyPress::endKey), Keys(juce::KeyPress::leftKey, 2), Key(juce::KeyPress::backspaceKey),
          Type("ab") },
        { Key(juce::KeyPress::homeKey), Keys(juce::KeyPress::leftKey, 2, kShift), Key(juce::KeyPress::rightKey) },
        { Key(juce::KeyPress::endKey), Key(juce::KeyPress::leftKey, kCtrl), Key(juce::KeyPress::leftKey, kCtrl | kShift) },
        { Key(juce::KeyPress::homeKey), Key(juce::KeyPress::rightKey, kCtrl), Key(juce::KeyPress::endKey, kShift) },
        { Click(kLeftEnd), Click(40.0f), Type("Z") },
        { Click(kRightEnd), Click(60.0f, kShift), Key(juce::KeyPress::deleteKey) },
        { DoubleClick(30.0f), Type("x") },
        { Click(kLeftEnd), Key(juce::KeyPress::endKey), Type(" 2") },
    };
    const juce::Font font = TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::plain);
    for (const char* name : { "Marshall 4x12 V30", "Cab 日本 Hall", "A much longer cabinet name that scrolls" })
    {
        for (size_t s = 0; s < sequences.size(); ++s)
        {
            TextDirection::ReadingOrderTextEditor field;
            juce::TextEditor framework;
            Prepare(field, font, Utf8(name));
            Prepare(framework, font, Utf8(name));
            for (const auto& step : sequences[s])
            {
                step(field);
                step(framework);
                EXPECT_EQ(field.getText(), framework.getText()) << name << ", sequence " << s;
                EXPECT_EQ(field.getCaretPosition(), framework.getCaretPosition()) << name << ", sequence " << s;
                EXPECT_EQ(field.getHighlightedRegion(), framework.getHighlightedRegion()) << name << ", sequence " << s;
                EXPECT_EQ(field.getCaretRectangle().toString(), framework.getCaretRectangle().toString()) << name << ", sequence " << s;
                EXPECT_TRUE(Pixels::Same(Render(field), Render(framework))) << name << ", sequence " << s;
            }
        }
    }
}

namespace
{
// The desktop's layout of the text the field shows, in the field's font: the face the
// field's font resolves to, then the other face of the pair, which lends the glyphs the
// first lacks, then fontconfig's fallback order, as the field draws it (AppFonts).
std::unique_ptr<PangoLine> LaidOutByPango(const juce::TextEditor& field)
{
    const juce::Font font = field.getFont();
    const juce::String family = TonewrightLookAndFeel::ResolveFamily(font.getTypefaceName());
    const juce::String latin = AppFonts::InstalledFamily(AppFonts::kLatinFace);
    const juce::String japanese = AppFonts::InstalledFamily(AppFonts::kJapaneseFace);
    const juce::String families = family + ", " + (family == japanese ? latin : japanese);
    // The size of the field's em: the framework sizes a font by its line height, Pango by its
    // em. Latin letters and digits take the same widths in both.
    const juce::String sample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const float em = 100.0f * font.getStringWidthFloat(sample) / PangoLine(sample, families, 100.0f).width();
    return std::make_unique<PangoLine>(field.getText(), families, em);
}

// Where the field's line starts: the left end of the text as drawn.
int LineLeft(juce::TextEditor& field)
{
    return field.getTextBounds({ 0, field.getTotalNumChars() }).getBounds().getX();
}

// The field's caret and letter boxes stand on whole pixels.
constexpr float kPositionTolerance = 1.5f;

// A letter Pango draws a box of its own for: no mark drawn on the letter before it.
bool HasOwnBox(const PangoLine& pango, int index)
{
    const auto drawn = pango.extentOf(index);
    return drawn.getLength() >= 1.0f && (index == 0 || drawn != pango.extentOf(index - 1));
}

// Where the field has the letter edge Pango has at `x`. The glyphs lent by other faces may
// differ a little in width between the two; the edges of the same letters do not.
float FieldX(juce::TextEditor& field, const PangoLine& pango, float x)
{
    for (int i = 0; i < pango.length(); ++i)
    {
        if (!HasOwnBox(pango, i))
            continue;
        const auto drawn = pango.extentOf(i);
        const auto box = field.getTextBounds({ i, i + 1 }).getBounds();
        if (std::abs(drawn.getStart() - x) < 0.01f)
            return (float) box.getX();
        if (std::abs(drawn.getEnd() - x) < 0.01f)
            return (float) box.getRight();
    }
    ADD_FAILURE() << "Pango has no letter edge at " << x;
    return 0.0f;
}

std::string RangeText(juce::Range<int> range)
{
    return "[" + std::to_string(range.getStart()) + ", " + std::to_string(range.getEnd()) + ")";
}

// Names that mix the directions, numbers and scripts, each in the order it is typed.
const char* const kMixedNames[] = {
    "Cab חדר 12", // a European number after a right-to-left word, in a left-to-right name
    "Amp غرفة 3", // the same in Arabic, where the number is an Arabic one
    "Amp غرفة ٣", // Arabic-Indic digits
    "Cab חדר 12 V30", // Latin after the number
    "Room חדר", // a right-to-left word last
    "חדר Cab 12", // a right-to-left word first: the name runs right to left, Latin inside
    "חדר גדול 2", // a right-to-left name with a trailing number
    "غرفة كبيرة", // Arabic only
    "חדר", // a single right-to-left word
    "Cafe\xcc\x81 חדר 7", // a letter with a separate combining mark
};
} // namespace

// Home, End and the arrows, with Shift and without, in names of both directions and both
// interface languages: the caret goes to the text position Pango's strong caret goes to
// and stands where Pango draws it, and Shift selects from where the selection began.
TEST_F(NameFieldEditing, KeysMoveTheCaretAsTheDesktopsLayoutDoes)
{
    const auto& dialog = kDialogs[0];
    for (const char* language : { "en", "ja" })
    {
        SetLanguage(language);
        for (const char* name : kMixedNames)
        {
            auto content = dialog.make(Utf8(name));
            content->setSize(420, 160);
            auto& field = dialog.field(*content);
            const auto pango = LaidOutByPango(field);
            const int length = pango->length();
            const auto where = [&](const juce::String& what) {
                return juce::String(language) + ", \"" + Utf8(name) + "\", " + what;
            };
            const auto expectCaret = [&](int index, juce::Range<int> selected, const juce::String& what) {
                EXPECT_EQ(field.getCaretPosition(), index) << where(what);
                EXPECT_EQ(RangeText(field.getHighlightedRegion()), RangeText(selected)) << where(what);
                EXPECT_NEAR((float) field.getCaretRectangle().getX(), FieldX(field, *pango, pango->caretX(index)),
                            kPositionTolerance)
                    << where(what) << " (caret at " << index << ")";
            };

            for (const bool fromEnd : { false, true })
            {
                for (const int direction : { -1, 1 })
                {
                    for (const bool shift : { false, true })
                    {
                        const int start = fromEnd ? length : 0;
                        const juce::String steps = juce::String(fromEnd ? "End" : "Home") + ", "
                                                   + (shift ? "Shift+" : "") + (direction > 0 ? "Right" : "Left");
                        Click(kLeftEnd)(field);
                        Key(fromEnd ? juce::KeyPress::endKey : juce::KeyPress::homeKey)(field);
                        expectCaret(start, { start, start }, fromEnd ? "End" : "Home");
                        int expected = start;
                        for (int i = 1; i <= length + 1; ++i)
                        {
                            Key(direction > 0 ? juce::KeyPress::rightKey : juce::KeyPress::leftKey,
                                shift ? kShift : 0)(field);
                            expected = pango->step(expected, direction);
                            const auto selected = shift ? juce::Range<int>::between(start, expected)
                                                        : juce::Range<int>(expected, expected);
                            expectCaret(expected, selected, steps + " x" + juce::String(i));
                        }
                    }
                }
            }

            // From every place between letters, also those the arrows pass over (a click
            // reaches them), one step either way.
            for (int from = 0; from <= length; ++from)
            {
                if (!pango->isCaretPlace(from))
                    continue;
                for (const int direction : { -1, 1 })
                {
                    field.setCaretPosition(from);
                    Key(direction > 0 ? juce::KeyPress::rightKey : juce::KeyPress::leftKey)(field);
                    const int expected = pango->step(from, direction);
                    expectCaret(expected, { expected, expected },
                                juce::String(direction > 0 ? "Right" : "Left") + " from " + juce::String(from));
                }
            }
        }
    }
}

// Clicks left of the name, right of it, and on either half of each letter, in names of both
// directions and both interface languages: the caret goes to the text position Pango's hit
// test gives, Shift+click selects from Home to there, and a letter typed there goes into
// the stored name at that position.
TEST_F(NameFieldEditing, ClicksPlaceTheCaretAsTheDesktopsLayoutDoes)
{
    const auto& dialog = kDialogs[0];
    for (const char* language : { "en", "ja" })
    {
        SetLanguage(language);
        for (const char* name : kMixedNames)
        {
            auto content = dialog.make(Utf8(name));
            content->setSize(420, 160);
            auto& field = dialog.field(*content);
            const juce::String text = Utf8(name);
            const auto pango = LaidOutByPango(field);
            const int lineLeft = LineLeft(field);
            const auto where = [&](const juce::String& what) {
                return juce::String(language) + ", \"" + text + "\", " + what;
            };

            // A click at the same part of the same letter means the same to both; Pango is
            // asked at the place it draws that part of the letter.
            struct Point
            {
                juce::String what;
                int x; // in the field
                float pangoX;
            };
            const auto lineRight = field.getTextBounds({ 0, text.length() }).getBounds().getRight();
            std::vector<Point> points = {
                { "left of the name", (int) kLeftEnd, -4.0f },
                { "right of the name", field.getWidth() + (int) kRightEnd, pango->width() + 4.0f },
            };
            ASSERT_LT(points[0].x, lineLeft) << where("");
            ASSERT_GT(points[1].x, lineRight + 2) << where("");
            for (int i = 0; i < pango->length(); ++i)
            {
                // Letters wide enough that a quarter of them is clear of the middle and the
                // edges, on whole pixels.
                const auto drawn = pango->extentOf(i);
                const auto box = field.getTextBounds({ i, i + 1 }).getBounds();
                if (!HasOwnBox(*pango, i) || drawn.getLength() < 6.0f)
                    continue;
                for (const float part : { 0.25f, 0.75f })
                    points.push_back({ "letter " + juce::String(i) + " at " + juce::String(part),
                                       juce::roundToInt((float) box.getX() + part * (float) box.getWidth()),
                                       drawn.getStart() + part * drawn.getLength() });
            }

            for (const auto& point : points)
            {
                const int expected = pango->indexAt(point.pangoX);
                field.setText(text, false);
                Click((float) point.x)(field);
                Click((float) point.x)(field);
                EXPECT_EQ(field.getCaretPosition(), expected) << where("click " + point.what);
                EXPECT_TRUE(field.getHighlightedRegion().isEmpty()) << where("click " + point.what);

                Key(juce::KeyPress::homeKey)(field);
                Click((float) point.x, kShift)(field);
                EXPECT_EQ(field.getCaretPosition(), expected) << where("Home, Shift+click " + point.what);
                EXPECT_EQ(RangeText(field.getHighlightedRegion()), RangeText(juce::Range<int>::between(0, expected)))
                    << where("Home, Shift+click " + point.what);

                Click((float) point.x)(field);
                Type("X")(field);
                EXPECT_EQ(field.getText(), text.substring(0, expected) + "X" + text.substring(expected))
                    << where("click " + point.what + ", type X");
            }
        }
    }
}
