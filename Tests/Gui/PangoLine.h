#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// One line of text laid out by Pango, the desktop's text layout, as a GTK text entry lays
// out its text: the oracle for where a caret stands, where a click puts it and where the
// arrow keys move it. Indices are characters of the text (0 to its length), positions are
// x from the line's left end, in pixels.
class PangoLine
{
public:
    // `families` is a Pango family list ("Liberation Sans, Noto Sans CJK JP"); `emSize` the
    // size of the em in pixels. Glyphs are placed at fractional positions.
    PangoLine(const juce::String& text, const juce::String& families, float emSize);
    ~PangoLine();

    int length() const { return count; }
    float width() const;
    bool isRightToLeft() const;

    // Where the strong caret stands at `index`.
    float caretX(int index) const;

    // The caret index a click at `x` gives (Pango's hit test, the trailing half of a
    // character counting as after it).
    int indexAt(float x) const;

    // The caret index one place to the right (`direction` > 0) or left of `index`, as Pango
    // moves the strong caret; `index` itself where the line ends in that direction.
    int step(int index, int direction) const;

    // True when a caret may stand at `index`: not between a letter and the marks on it.
    bool isCaretPlace(int index) const;

    // The x range character `index` is drawn on.
    juce::Range<float> extentOf(int index) const;

    // True when character `index` is drawn right to left.
    bool isDrawnRightToLeft(int index) const;

private:
    int byteOf(int index) const;
    int indexOf(int byte) const;

    struct Layout;
    std::unique_ptr<Layout> layout;
    juce::String text;
    int count = 0;
};
