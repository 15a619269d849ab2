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
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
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
        // A number inside a right-to-left run that goes on after it keeps the name's
        // direction: the caret after it stands on its trailing edge, and the arrows pass
        // over the places drawn there as a GTK entry's do.
        { "Latin, an Arabic number inside Arabic, End, Left x2, type", "Amp ١٢ غرفة",
          { Click(kLeftEnd), Key(juce::KeyPress::endKey), Keys(juce::KeyPress::leftKey, 2), Type("X") },
          "Amp ١٢ Xغرفة" },
        { "Latin, a number inside Hebrew, End, Left x4, type", "Cab חדר 2 גדול",
          { Click(kLeftEnd), Key(juce::KeyPress::endKey), Keys(juce::KeyPress::leftKey, 4), Type("X") },
          "Cab חדר 2X גדול" },
        { "Latin, a number inside Hebrew, Home, Right x9, type", "Cab חדר 2 גדול",
          { Click(kLeftEnd), Key(juce::KeyPress::homeKey), Keys(juce::KeyPress::rightKey, 9), Type("X") },
          "Cab חדר X2 גדול" },
        { "Latin, two numbers inside Hebrew, End, Left x4, type", "x ש 1 2 ת y",
          { Click(kLeftEnd), Key(juce::KeyPress::endKey), Keys(juce::KeyPress::leftKey, 4), Type("X") },
          "x ש 1X 2 ת y" },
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
    "Amp ١٢ غرفة", // a number inside a right-to-left run that goes on after it
    "Cab חדר 2 גדול",
    "x ש 1 2 ת y", // two numbers inside it
    "سلام 12", // lam and alef drawn as their ligature
    "Cab لاّل", // the same with a mark on the alef
    // No right-to-left letter: numbers of Arabic-Indic digits with a space or a sign between
    // them stand in each other's place.
    "Amp ١٢ ٣٤",
    "١٢-٣٤",
    "x ١ ٢ y",
};

// Where an arrow takes the caret from `from`: where Pango's strong caret goes, but past the
// last place on one side Pango goes to the text's end, also where that is drawn on the other
// side (a left-to-right name that starts with an Arabic number, Left from a place at its
// left end): an arrow that throws the caret across the line. The field goes to the end of
// the line on the arrow's side.
int StepAsTheFieldTakesIt(const PangoLine& pango, int from, int direction)
{
    const int to = pango.step(from, direction);
    if (direction * (pango.caretX(to) - pango.caretX(from)) < 0.0f)
        return (direction > 0) != pango.isRightToLeft() ? pango.length() : 0;
    return to;
}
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
                            expected = StepAsTheFieldTakesIt(*pango, expected, direction);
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
                    const int expected = StepAsTheFieldTakesIt(*pango, from, direction);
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

namespace
{
// What generated names are made of: words of one script, some letters carrying combining
// marks of that script, numbers of one kind of digit, the signs names carry, and spaces.
struct Script
{
    std::vector<const char*> letters;
    std::vector<const char*> marks;
};
const Script kLatin { { "a", "b", "e", "m", "p", "x", "C", "R", "V" }, { "\xcc\x81", "\xcc\x88", "\xcc\x84" } };
const Script kHebrew { { "א", "ב", "ג", "ד", "ח", "ל", "ר", "ש", "ת" }, { "\xd6\xb8", "\xd6\xbc" } };
const Script kArabic { { "ا", "ب", "ت", "ر", "س", "ع", "غ", "ف", "ة", "ك", "ل", "م", "ي" }, { "\xd9\x8e", "\xd9\x91" } };
const std::vector<const char*> kEuropeanDigits { "0", "1", "2", "3", "7" };
const std::vector<const char*> kArabicIndicDigits { "٠", "١", "٢", "٣", "٧" };
const std::vector<const char*> kSigns { "-", ",", ".", "(", ")", "\"", "%" };

// Draws the names from a seed. The engine's numbers are the same on every platform; the
// standard library's distributions are not, and are not used.
class NameGenerator
{
public:
    explicit NameGenerator(unsigned seed) : random(seed) {}

    enum class Kind
    {
        leftToRight, // its first word is Latin, a Hebrew or Arabic word further on
        rightToLeft, // its first word is Hebrew or Arabic
        noRightToLeftLetter, // Latin words or none, and numbers of Arabic-Indic digits
    };

    // A name of a few words, numbers and signs, of the kind `kind`.
    juce::String next(Kind kind)
    {
        if (kind == Kind::noRightToLeftLetter)
            return withoutRightToLeftLetter();
        const bool rightToLeft = kind == Kind::rightToLeft;
        std::vector<juce::String> tokens;
        int firstWord = -1;
        const int count = 1 + pick(6);
        for (int t = 0; t < count; ++t)
        {
            if (t > 0 && pick(5) < 3)
                tokens.push_back(pick(6) == 0 ? "  " : " ");
            switch (pick(6))
            {
            case 0:
            case 1:
            case 2:
                if (firstWord < 0)
                    firstWord = (int) tokens.size();
                tokens.push_back(word(pick(3) == 0 ? kLatin : pick(2) == 0 ? kHebrew : kArabic));
                break;
            case 3:
            case 4:
                tokens.push_back(number(pick(2) == 0 ? kEuropeanDigits : kArabicIndicDigits));
                break;
            default:
                tokens.push_back(Utf8(one(kSigns)));
                break;
            }
        }
        // The first word sets the name's direction, wherever it stands among the numbers
        // and signs. A left-to-right name has a right-to-left word further on.
        const juce::String first = word(rightToLeft ? (pick(2) == 0 ? kHebrew : kArabic) : kLatin);
        if (firstWord < 0)
        {
            firstWord = pick((int) tokens.size() + 1);
            tokens.insert(tokens.begin() + firstWord, first);
        }
        else
            tokens[(size_t) firstWord] = first;
        if (!rightToLeft)
            tokens.insert(tokens.begin() + firstWord + 1 + pick((int) tokens.size() - firstWord),
                          (pick(2) == 0 ? " " : "") + word(pick(2) == 0 ? kHebrew : kArabic));
        juce::String name;
        for (const auto& token : tokens)
            name += token;
        return name;
    }

private:
    // Latin words, numbers of both kinds of digit, signs and spaces, and a number of
    // Arabic-Indic digits among them: such numbers with only spaces and signs between them
    // form a right-to-left run of their own.
    juce::String withoutRightToLeftLetter()
    {
        std::vector<juce::String> tokens;
        const int count = 1 + pick(6);
        for (int t = 0; t < count; ++t)
        {
            if (t > 0 && pick(5) < 3)
                tokens.push_back(pick(6) == 0 ? "  " : " ");
            switch (pick(6))
            {
            case 0:
                tokens.push_back(word(kLatin));
                break;
            case 1:
                tokens.push_back(number(kEuropeanDigits));
                break;
            case 2:
            case 3:
                tokens.push_back(number(kArabicIndicDigits));
                break;
            default:
                tokens.push_back(Utf8(one(kSigns)));
                break;
            }
        }
        tokens.insert(tokens.begin() + pick((int) tokens.size() + 1), number(kArabicIndicDigits));
        juce::String name;
        for (const auto& token : tokens)
            name += token;
        return name;
    }

    int pick(int n) { return (int) (random() % (unsigned) n); }
    const char* one(const std::vector<const char*>& from) { return from[(size_t) pick((int) from.size())]; }

    juce::String word(const Script& script)
    {
        juce::String result;
        for (int n = 1 + pick(4); n > 0; --n)
        {
            const char* letter = one(script.letters);
            result += Utf8(letter);
            // The field draws a lam with a mark on it and an alef after it as two letters,
            // where Pango draws their ligature; no mark goes on a lam.
            if (pick(6) == 0 && std::strcmp(letter, "ل") != 0)
                result += Utf8(one(script.marks));
        }
        return result;
    }

    juce::String number(const std::vector<const char*>& digits)
    {
        juce::String result;
        for (int n = 1 + pick(3); n > 0; --n)
            result += Utf8(one(digits));
        return result;
    }

    std::mt19937 random;
};

// The seed of this run's names: QUORVA_NAME_SEED when set (to replay a run that failed),
// otherwise a new one each run.
// The letters Pango draws, each with the marks on it: its characters, and the box Pango
// draws them in (Pango gives each character of a letter with marks a share of the box).
struct DrawnLetter
{
    juce::Range<int> characters;
    juce::Range<float> drawn;
};

std::vector<DrawnLetter> LettersDrawnBy(const PangoLine& pango)
{
    std::vector<DrawnLetter> letters;
    for (int i = 0; i < pango.length();)
    {
        int end = i + 1;
        while (end < pango.length() && !pango.isCaretPlace(end))
            ++end;
        auto drawn = pango.extentOf(i);
        for (int k = i + 1; k < end; ++k)
            drawn = drawn.getUnionWith(pango.extentOf(k));
        letters.push_back({ { i, end }, drawn });
        i = end;
    }
    return letters;
}

// Where the field has the edge of a letter Pango has at `x`; not a number when Pango has no
// letter edge there.
float FieldEdgeX(juce::TextEditor& field, const std::vector<DrawnLetter>& letters, float x)
{
    for (const auto& letter : letters)
    {
        const auto box = field.getTextBounds(letter.characters).getBounds();
        if (std::abs(letter.drawn.getStart() - x) < 0.01f)
            return (float) box.getX();
        if (std::abs(letter.drawn.getEnd() - x) < 0.01f)
            return (float) box.getRight();
    }
    return std::numeric_limits<float>::quiet_NaN();
}

unsigned NameSeed()
{
    if (const char* given = std::getenv("QUORVA_NAME_SEED"))
        return (unsigned) std::strtoul(given, nullptr, 10);
    return (unsigned) juce::Time::currentTimeMillis();
}
} // namespace

// Names drawn from a seed, in both directions and with Arabic-Indic numbers but no
// right-to-left letter, in both interface languages, compared with Pango: the caret at every place, one arrow either way from every place, Home and End, and
// clicks beside the name and on each letter. Every difference of a name is told with the
// seed that makes it again.
TEST_F(NameFieldEditing, GeneratedNamesEditAsTheDesktopsLayoutDoes)
{
    constexpr int kNamesPerLanguage = 100;
    const unsigned seed = NameSeed();
    SCOPED_TRACE("names from seed " + std::to_string(seed) + " (QUORVA_NAME_SEED=" + std::to_string(seed)
                 + " draws them again)");
    NameGenerator names(seed);
    const auto& dialog = kDialogs[0];
    int compared = 0;
    int mismatched = 0;
    std::map<std::string, int> differences; // by kind of check: how many names differed in it
    for (const char* language : { "en", "ja" })
    {
        SetLanguage(language);
        auto content = dialog.make("");
        content->setSize(420, 160);
        auto& field = dialog.field(*content);
        for (int n = 0; n < kNamesPerLanguage; ++n)
        {
            const juce::String name = names.next(static_cast<NameGenerator::Kind>(n % 3));
            field.setText(name, false);
            Click(kLeftEnd)(field);
            const auto pango = LaidOutByPango(field);
            const int length = pango->length();
            // Names too long for the field scroll, and a click would not land where it aims.
            if (field.getTextBounds({ 0, length }).getBounds().getRight() > field.getWidth() + (int) kRightEnd - 4)
                continue;
            ++compared;

            std::set<std::string> kinds;
            juce::StringArray told;
            const auto differ = [&](const std::string& kind, const juce::String& what) {
                kinds.insert(kind);
                told.add(what);
            };
            const auto letters = LettersDrawnBy(*pango);
            const auto leftX = [&](int index) { return FieldEdgeX(field, letters, pango->caretX(index)); };

            for (int index = 0; index <= length; ++index)
            {
                if (!pango->isCaretPlace(index))
                    continue;
                field.setCaretPosition(index);
                const float x = (float) field.getCaretRectangle().getX();
                if (!(std::abs(x - leftX(index)) <= kPositionTolerance))
                    differ("caret", "caret at " + juce::String(index) + " drawn at " + juce::String(x) + ", Pango's at "
                                        + juce::String(leftX(index)));
            }

            for (int from = 0; from <= length; ++from)
            {
                if (!pango->isCaretPlace(from))
                    continue;
                for (const int direction : { -1, 1 })
                {
                    const int expected = StepAsTheFieldTakesIt(*pango, from, direction);
                    field.setCaretPosition(from);
                    Key(direction > 0 ? juce::KeyPress::rightKey : juce::KeyPress::leftKey)(field);
                    if (field.getCaretPosition() != expected)
                        differ("step", juce::String(direction > 0 ? "Right" : "Left") + " from "
                                           + juce::String(from) + " goes to " + juce::String(field.getCaretPosition())
                                           + ", Pango's to " + juce::String(expected));
                }
            }

            for (const auto& [key, index] : { std::pair<int, int>(juce::KeyPress::homeKey, 0),
                                              std::pair<int, int>(juce::KeyPress::endKey, length) })
            {
                Key(key)(field);
                const float x = (float) field.getCaretRectangle().getX();
                if (field.getCaretPosition() != index || !(std::abs(x - leftX(index)) <= kPositionTolerance))
                    differ("Home/End", juce::String(key == juce::KeyPress::homeKey ? "Home" : "End") + " goes to "
                                           + juce::String(field.getCaretPosition()) + " drawn at " + juce::String(x)
                                           + ", Pango's to " + juce::String(index) + " at "
                                           + juce::String(leftX(index)));
            }

            // Clicks beside the name, and a quarter of the way into each letter from either
            // edge, as Pango's hit test takes them.
            struct Point
            {
                juce::String what;
                int x; // in the field
                float pangoX;
            };
            std::vector<Point> points = {
                { "left of the name", (int) kLeftEnd, -4.0f },
                { "right of the name", field.getWidth() + (int) kRightEnd, pango->width() + 4.0f },
            };
            for (const auto& letter : letters)
            {
                if (letter.characters.getLength() > 1 || letter.drawn.getLength() < 6.0f)
                    continue;
                const auto box = field.getTextBounds(letter.characters).getBounds();
                for (const float part : { 0.25f, 0.75f })
                    points.push_back({ "letter " + juce::String(letter.characters.getStart()) + " at " + juce::String(part),
                                       juce::roundToInt((float) box.getX() + part * (float) box.getWidth()),
                                       letter.drawn.getStart() + part * letter.drawn.getLength() });
            }
            for (const auto& point : points)
            {
                Click((float) point.x)(field);
                const int expected = pango->indexAt(point.pangoX);
                if (field.getCaretPosition() != expected)
                    differ("click", "click " + point.what + " goes to " + juce::String(field.getCaretPosition())
                                        + ", Pango's to " + juce::String(expected));
            }

            // A letter carrying marks: Pango cuts its box in shares, one for each character
            // or for each glyph, as the face draws it (a letter drawn as one glyph with its
            // mark: its first three quarters mean the place before it; a letter and a mark
            // drawn apart: all of the letter). The field cuts it in the middle, as it does
            // every other letter: short of the middle on the side it is read from, the place
            // before the letter, past it the place after its marks.
            for (const auto& letter : letters)
            {
                if (letter.characters.getLength() < 2 || letter.drawn.getLength() < 6.0f)
                    continue;
                const bool readLeftToRight = !pango->isDrawnRightToLeft(letter.characters.getStart());
                const auto box = field.getTextBounds(letter.characters).getBounds();
                for (const bool past : { false, true })
                {
                    const float part = past == readLeftToRight ? 0.62f : 0.38f;
                    const int x = juce::roundToInt((float) box.getX() + part * (float) box.getWidth());
                    const int expected = past ? letter.characters.getEnd() : letter.characters.getStart();
                    Click((float) x)(field);
                    if (field.getCaretPosition() != expected)
                        differ("click on a letter with marks",
                               "click " + juce::String(past ? "past" : "short of") + " the middle of letter "
                                   + juce::String(letter.characters.getStart()) + " goes to "
                                   + juce::String(field.getCaretPosition()) + ", not to " + juce::String(expected));
                }
            }

            if (!told.isEmpty())
            {
                ++mismatched;
                for (const auto& kind : kinds)
                    ++differences[kind];
                ADD_FAILURE() << language << ", name " << n << " \"" << name << "\": " << told.joinIntoString("; ");
            }
        }
    }
    std::string summary;
    for (const auto& [kind, count] : differences)
        summary += " " + kind + ": " + std::to_string(count) + ";";
    EXPECT_EQ(mismatched, 0) << "of " << compared << " names compared, by kind of check:" << summary;
    EXPECT_GT(compared, kNamesPerLanguage) << "most names fit the field";
}
