#pragma once

#include "Text/VisualCaretLine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Right-to-left text (Hebrew, Arabic names of files and pool entries) in reading order.
//
// The framework lays every text out left to right, character by character, with the
// characters' own glyphs. A text that holds right-to-left characters or Arabic numbers
// (see NeedsReordering) is put in visual order here instead, paragraph by paragraph, by the
// Unicode bidirectional algorithm (each paragraph takes the direction of its first strong
// character, as the desktop's own text does), its Arabic letters in their joined
// presentation forms (lam-alef as its ligature) and its brackets mirrored within
// right-to-left runs. Every other text, the interface's own among them, takes none of this:
// it is laid out exactly as before.
namespace TextDirection
{
// True when the bidirectional algorithm lifts a character of one of `text`'s paragraphs
// off level 0, the level of plain left-to-right text: a right-to-left letter or mark does,
// an Arabic letter, an explicit embedding, override or isolate, and a number of
// Arabic-Indic digits, in a name with no right-to-left letter too. Numbers of such digits
// with a space or a sign between them change places ("Amp 12 34" written in them is drawn
// "Amp 34 12"), as the desktop draws them. Only such a text is reordered; every other one
// is drawn as typed, left to right.
bool NeedsReordering(const juce::String& text);

// `text` in visual order, left to right, one character for each of `text`'s: shaped
// Arabic letters, mirrored brackets, and U+FEFF in the place of a letter taken into a
// ligature. Paragraph separators stay where they are. `text` itself when it needs no
// reordering.
juce::String ToVisual(const juce::String& text);

// `face` for every text that needs no reordering; a text that does is laid out in visual
// order by `face` (see TextDirection::ToVisual) and handed back in the framework's form:
// one glyph for each character of the text. The framework pairs glyph i with character i
// (it draws no glyph it pairs with a space and breaks lines at spaces), so the glyphs are
// dealt out to keep that working: each character that is no space carries one of the
// visible glyphs, in visual order, and each space one of the invisible ones (spaces,
// letters taken into a ligature, direction marks), each at its place in the visual line.
// A text in which a letter is written with separate combining marks that Unicode composes
// ("e" and U+0301) takes the precomposed letter's glyph on the letter's character and a
// glyph that draws nothing, and takes no room, on each mark it took (see
// ComposedForDisplay), so that the framework's labels and fields draw it as the desktop
// does and a caret after the mark stands after the letter. Null stays null.
juce::Typeface::Ptr InReadingOrder(juce::Typeface::Ptr face);

// The face behind one made by InReadingOrder, which lays every text out as given, left to
// right (a layout that puts text in visual order itself draws with it); any other face is
// returned as it is.
juce::Typeface::Ptr FaceBehind(const juce::Typeface::Ptr& face);

// A one-line text field that shows right-to-left text in reading order and combining marks
// on their letters. The framework's field lays its text out word by word, left to right,
// one glyph after another, so the words of a right-to-left name would stand in reverse
// order and marks beside their letters; while its text needs the program's own layout
// (NeedsOwnLayout), this field draws the whole line itself as the lists draw a name (see
// AddVisualLine), in its text colours, in the place where the framework's field puts the
// line, and hides the framework's own drawing of it. Any other text, and a field of several
// lines, draw as the framework's field draws them.
//
// While it draws the line itself, the field also edits it where it is drawn (see
// VisualCaretLine): the caret stands, and the selection is highlighted, on the letters the
// text positions mean; Left and Right move the caret one place left or right as drawn (with
// Ctrl, one word back or on in the paragraph's reading direction); a click on a letter puts
// the caret before or after it by the half clicked on, a click beside the name at the start
// or end drawn on that side, as the desktop's text entries do; a drag or Shift selects from
// where the selection began to there, a double click selects the word under the pointer;
// Home and End go to the text's start and end, wherever they are drawn, and the field
// scrolls to show them. The text stays in reading order: typing, Backspace and Delete act at
// the caret's text position. Any other text edits exactly as in the framework's field.
class ReadingOrderTextEditor : public juce::TextEditor
{
public:
    using juce::TextEditor::TextEditor;

    void paint(juce::Graphics&) override;
    void paintOverChildren(juce::Graphics&) override;

    juce::Rectangle<int> getCaretRectangleForCharIndex(int index) const override;
    juce::RectangleList<int> getTextBounds(juce::Range<int> textRange) const override;
    bool keyPressed(const juce::KeyPress&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;

private:
    // The caret geometry of the line while the field draws it itself; null while the
    // framework lays the text out.
    const VisualCaretLine* visualLine() const;
    // The caret index nearest to the field's x position `x`.
    int indexAt(const VisualCaretLine&, int x) const;
    // True when the glyph drawn from the field's x position `x` on is a selected letter's.
    bool isSelectedAt(float x) const;
    // The end of the selection the caret is not at.
    int anchor() const;
    // Selects from `from` to `to`, the caret at `to`, and scrolls no more than needed to
    // show the caret.
    void select(int from, int to);

    mutable std::unique_ptr<VisualCaretLine> line;
    mutable juce::String lineText;
    mutable juce::Font lineFont;
    // A press that placed the caret on the line, and the selection's fixed end.
    bool selectingWithMouse = false;
    int mouseAnchor = 0;

    // Hides or shows the framework's drawing of the text when the text starts or stops
    // needing reordering; true when the field draws the line itself.
    bool drawsLineItself();

    bool hidingText = false;
    juce::Colour textColour;
    juce::Colour highlightedTextColour;
};
} // namespace TextDirection
