#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// Paragraphs wrapped by Pango, the desktop's text layout, as a wrapping GTK label wraps
// them: the oracle for where a wrapped text's lines end. Indices are characters of the
// text, widths pixels; glyphs stand at fractional positions, kerned where the interface
// kerns them.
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

    // The lines of `paragraph` from its character `from` on, as if a line of the whole
    // paragraph ended there: where each starts, the first being `from`. A line ends only
    // where Pango allows one to end in the whole paragraph, with what stands before
    // `from` (a "/" after a digit ends no line, though it would start a text of its own).
    std::vector<int> LineStarts(const juce::String& paragraph, int from, float width) const;

    // The width of `text` as one line.
    float Width(const juce::String& text) const;

    // For each place 0..n of `text`, true where Pango allows a line to end: before the
    // character at that index. Place 0 is never one, place n always.
    static std::vector<bool> Allowed(const juce::String& text);

private:
    struct Fonts;
    std::unique_ptr<Fonts> fonts;
};
