#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// Paragraphs wrapped by Pango, the desktop's text layout, as a wrapping GTK label wraps
// them: the oracle for where a wrapped text's lines end. Indices are characters of the
// text, widths pixels; glyphs stand at fractional positions.
class PangoParagraph
{
public:
    // Lays out in `families` (a Pango family list), bold or not, the em `emSize` pixels.
    PangoParagraph(const juce::String& families, bool bold, float emSize);
    ~PangoParagraph();

    // The index where each line of `text` starts when it is wrapped at `width` (at the
    // places Pango allows; within a word when the word alone is wider than a line). The
    // first is 0.
    std::vector<int> LineStarts(const juce::String& text, float width) const;

    // The width of `text` as one line.
    float Width(const juce::String& text) const;

    // For each place 0..n of `text`, true where Pango allows a line to end: before the
    // character at that index. Place 0 is never one, place n always.
    static std::vector<bool> Allowed(const juce::String& text);

private:
    struct Fonts;
    std::unique_ptr<Fonts> fonts;
};
