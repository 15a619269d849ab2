#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Right-to-left text (Hebrew, Arabic names of files and pool entries) in reading order.
//
// The framework lays every text out left to right, character by character, with the
// characters' own glyphs. A text that holds right-to-left characters is put in visual order
// here instead, paragraph by paragraph, by the Unicode bidirectional algorithm (each
// paragraph takes the direction of its first strong character, as the desktop's own text
// does), its Arabic letters in their joined presentation forms (lam-alef as its ligature)
// and its brackets mirrored within right-to-left runs. Every other text, the interface's
// own among them, takes none of this: it is laid out exactly as before.
namespace TextDirection
{
// True when `text` holds a character of a right-to-left script or an explicit
// right-to-left mark, embedding or isolate: only such a text is reordered.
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
// Null stays null.
juce::Typeface::Ptr InReadingOrder(juce::Typeface::Ptr face);

// The face behind one made by InReadingOrder, which lays every text out as given, left to
// right (a layout that puts text in visual order itself draws with it); any other face is
// returned as it is.
juce::Typeface::Ptr FaceBehind(const juce::Typeface::Ptr& face);

// A one-line text field that shows right-to-left text in reading order. The framework's
// field lays its text out word by word, left to right, so the words of a right-to-left
// name would stand in reverse order; while its text needs reordering, this field draws the
// whole line itself (through its font, see InReadingOrder), in its text colours, in the
// place where the framework's field puts the line, and hides the framework's own drawing of
// it. A text that needs no reordering, and a field of several lines, draw as the
// framework's field draws them. The caret and the selection keep the framework's
// left-to-right positions.
class ReadingOrderTextEditor : public juce::TextEditor
{
public:
    using juce::TextEditor::TextEditor;

    void paint(juce::Graphics&) override;
    void paintOverChildren(juce::Graphics&) override;

private:
    // Hides or shows the framework's drawing of the text when the text starts or stops
    // needing reordering; true when the field draws the line itself.
    bool drawsLineItself();

    bool hidingText = false;
    juce::Colour textColour;
    juce::Colour highlightedTextColour;
};
} // namespace TextDirection
