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
// order. A caret stands where the desktop's text layout puts its "strong" caret, at the
// place where a letter of its paragraph's direction typed there appears: on the trailing
// edge of the letter before it or on the leading edge of the letter after it (the
// paragraph's start or end edge where there is none). Direction decides first: the letter
// before holds the caret when it runs the paragraph's way and the next one does not, or when
// the next one runs against the paragraph and the one before does not; between letters of
// one direction their embedding levels decide (a number inside a right-to-left run in a
// left-to-right name runs the name's way, two levels deeper than the name). The
// arrows step to the next place as drawn; places drawn at one x are passed over together.
// A click means what the desktop's hit test makes of it: the trailing half of a letter the
// place after it, the leading half the place before it, and a point beside the paragraph
// its start or its end, whichever is drawn on that side. A caret never stands between a
// letter and the combining marks on it.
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
    // drawn: past the places that stand where `index` does, to the next one; the index at
    // the line's end on that side when there is none.
    int step(int index, int direction) const;

    // The caret index a click at line position `x` means.
    int indexAt(float x) const;

    // The line positions the characters of `range` cover, left to right, each span as wide
    // as the letters it holds (a mixed selection may fall apart into several).
    std::vector<juce::Range<float>> spans(juce::Range<int> range) const;

    // The character drawn at line position `x` (the text's index), or -1 where none is.
    int characterAt(float x) const;

private:
    struct Paragraph
    {
        int start, end; // characters [start, end); a separator at `end` belongs to none
        int level; // its embedding level: 1 when it runs right to left, otherwise 0
        float leftX, rightX; // where the paragraph is drawn

        bool rightToLeft() const { return level == 1; }
    };

    const Paragraph& paragraphOf(int index) const;
    // The characters from the caret stop before `index` up to it, or from it up to the next.
    juce::Range<int> clusterBefore(int index) const;
    juce::Range<int> clusterAfter(int index) const;
    // The letter with the marks on it that `character` belongs to.
    juce::Range<int> clusterAround(int character) const;
    // True when character `character` is drawn right to left.
    bool drawnRightToLeft(int character) const;
    juce::Range<float> extentOf(juce::Range<int> cluster) const;

    std::vector<int> visualOf; // logical index -> visual position
    std::vector<int> levelOf; // per logical character: its embedding level
    std::vector<bool> stop; // per caret index: a caret may stand there
    std::vector<float> left; // per visual position: its left end; one more for the line's end
    std::vector<Paragraph> paragraphs;
    std::vector<int> placesInOrder; // the caret indices a caret stops at, left to right as drawn
    std::vector<float> placeX; // where each of them stands
};
