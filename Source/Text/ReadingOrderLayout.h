#pragma once

#include <juce_graphics/juce_graphics.h>

#include <fribidi/fribidi.h>

#include <cstddef>
#include <vector>

// Names and messages laid out as their readers expect where the framework's layout cannot:
// texts that hold right-to-left script or combining marks.
//
// The framework breaks a text into lines after its glyphs are placed, and cuts a text that
// is too long at its last glyphs; with right-to-left text in visual order that breaks lines
// between the wrong words and cuts a name's start. Here each paragraph is analysed in
// logical order (direction levels, Arabic joining, mirroring), broken into lines in logical
// order (LineBreaks), and each line is then put in visual order on its own, as the
// desktop's own text does. A name cut to its box keeps its start, and the ellipsis stands
// at its logical end: on the left of a right-to-left name. A letter written with separate
// combining marks is drawn in its precomposed form when Unicode has one (only the drawing:
// the text stays as it is), and a mark with no such form stands on its letter where the
// face's own positioning puts it (see AppFonts::PlaceMarks), taking no room of its own.
//
// Every other text takes the framework's own glyphs at the framework's own places; only
// its lines end where LineBreaks says, which the framework's wrapping (at spaces alone)
// cannot do for Japanese.
namespace TextDirection
{
// True when `text` needs reordering (see TextDirection::NeedsReordering) or holds a
// combining mark: only such a text takes this layout.
bool NeedsOwnLayout(const juce::String& text);

// `chars` as they are drawn: each letter and the combining marks after it composed where
// Unicode has a precomposed character for them (canonical composition: a mark composes with
// the letter before it unless a mark of the same or no combining class stands between
// them), the way the desktop shows an "e" followed by U+0301: as the face's "e" with acute.
// Only the drawing takes it; the text stays as it was written. `shownAt`, when given, gets
// for each character of `chars` the index of the character it is drawn as.
std::vector<FriBidiChar> ComposedForDisplay(const std::vector<FriBidiChar>& chars,
                                            std::vector<size_t>* shownAt = nullptr);

// As juce::GlyphArrangement::addJustifiedText: `text` in lines no wider than
// `maxLineWidth`, broken where LineBreaks allows (and within a run that has no such place
// only when it alone is wider than a line), each placed between `x` and `x + maxLineWidth`
// as `justification` says (a justified line as a left one), the first line's baseline at
// `y` and each next one lower by the font's height plus `leading`. Each paragraph takes the
// direction of its first strong character. Every text of the interface that is wrapped to a
// width is wrapped here. `lines`, when given, gets the characters of `text` that each line
// holds, [start, end) from the first line down (a line's paragraph separator included).
void AddJustifiedText(juce::GlyphArrangement& glyphs, const juce::Font& font, const juce::String& text, float x,
                      float y, float maxLineWidth, juce::Justification justification, float leading = 0.0f,
                      std::vector<juce::Range<int>>* lines = nullptr);

// As juce::GlyphArrangement::addCurtailedLineOfText followed by justifyGlyphs: `text` as
// one line (paragraph separators drawn as spaces) placed in `area`. When it is wider than
// the area and `useEllipsis` is set, it keeps as much of its start as fits with an
// ellipsis after it in reading order.
void AddLineInArea(juce::GlyphArrangement& glyphs, const juce::Font& font, const juce::String& text,
                   juce::Rectangle<float> area, juce::Justification justification, bool useEllipsis);

// `visual`, the characters of one line in visual order (as TextDirection::ToVisual gives
// them), drawn left to right as given from `x` on the baseline `baseline`, with the marks as
// the lines above draw them: a letter and its marks composed where Unicode composes them, a
// mark with no such form on its letter, taking no room; characters that take no room are
// left out. A text field that puts its line in visual order itself draws it so.
void AddVisualLine(juce::GlyphArrangement& glyphs, const juce::Font& font, const juce::String& visual, float x,
                   float baseline);

// The width AddVisualLine gives `visual`.
float VisualLineWidth(const juce::Font& font, const juce::String& visual);

// As juce::Graphics::drawFittedText, with the graphics context's current font, but a text
// that is wrapped is wrapped by AddJustifiedText: a text with line breaks, and one that
// does not fit on one line even squashed to `minimumHorizontalScale` (0: the framework's
// default) when `maximumLines` lines hold its lines; those lines are then made as even as
// they can be, as the framework's fitting makes them. Any other text is fitted as the
// framework fits it: one line squashed or cut, or a smaller font.
void DrawFittedText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                    juce::Justification justification, int maximumLines, float minimumHorizontalScale = 0.0f);

// As juce::Graphics::drawText, with the graphics context's current font.
void DrawText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
              juce::Justification justification, bool useEllipsesIfTooBig);
} // namespace TextDirection
