#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

// Where a caret stands, and where it goes, in one line of text drawn in visual order (see
// TextDirection::ToVisual): the geometry a text field needs to edit a right-to-left or mixed
// name on the letters where they are drawn, as the desktop's own text entries do.
//
// A caret index is a logical position in the text (0 to its length), as the text field
// stores it; a line position is an x from the line's left end. Each paragraph takes the
// direction of its first strong character, and the paragraphs stand side by side in their
// order. A caret stands at the place where a character of its paragraph's direction typed
// there appears (the "strong" caret of the desktop's text layout): within a run of one
// direction next to the letters it stands between, at a change of direction by the letter
// of the paragraph's direction. A caret never stands between a letter and the combining
// marks on it.
class VisualCaretLine
{
public:
    // `measure` gives the width of characters drawn left to right as given, in the font of
    // the line (it is handed the visual-order characters of a part of the line).
    VisualCaretLine(const juce::String& text, const std::function<float(const juce::String& visual)>& measure);

    int length() const { return (int) visualOf.size(); }
    float width() const { return left.empty() ? 0.0f : left.back(); }

    // True when the paragraph that holds caret index `index` runs right to left.
    bool isRightToLeftAt(int index) const;

    // The line position where the caret stands at `index`.
    float caretX(int index) const;

    // The caret index one step to the right (`direction` > 0) or the left of `index`, as
    // drawn; `index` itself at the line's end in that direction.
    int step(int index, int direction) const;

    // The caret index whose caret stands nearest to line position `x`.
    int indexNearest(float x) const;

    // The line positions the characters of `range` cover, left to right, each span as wide
    // as the letters it holds (a mixed selection may fall apart into several).
    std::vector<juce::Range<float>> spans(juce::Range<int> range) const;

    // The character drawn at line position `x` (the text's index), or -1 where none is.
    int characterAt(float x) const;

private:
    struct Paragraph
    {
        int start, end; // characters [start, end); a separator at `end` belongs to none
        bool rightToLeft;
        float leftX, rightX; // where the paragraph is drawn
    };

    const Paragraph& paragraphOf(int index) const;
    // The characters from the caret stop before `index` up to it, or from it up to the next.
    juce::Range<int> clusterBefore(int index) const;
    juce::Range<int> clusterAfter(int index) const;
    juce::Range<float> extentOf(juce::Range<int> cluster) const;

    std::vector<int> visualOf; // logical index -> visual position
    std::vector<bool> rightToLeft; // per logical character: drawn right to left
    std::vector<bool> stop; // per caret index: a caret may stand there
    std::vector<float> left; // per visual position: its left end; one more for the line's end
    std::vector<Paragraph> paragraphs;
};
