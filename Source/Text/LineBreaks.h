#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Where a paragraph may be broken into lines, and the lines a width makes of it: the one
// place every wrapped text of the interface (message boxes, question boxes, wrapped labels)
// takes its line ends from.
//
// The places are the Unicode line-breaking algorithm's (UAX #14), as ICU's line break
// iterator finds them: after spaces, between most Japanese and Chinese characters (not
// before 、。」ー and small kana, not after 「), after hyphens, never inside a number or
// before a combining mark. Small kana and the prolonged sound mark keep to the kana
// before them, as the algorithm's own default has it and as the desktop's labels (Pango)
// break: ICU's Japanese tailoring would let them start a line.
namespace LineBreaks
{
// For each place 0..n of the `n` characters of `paragraph` (Unicode code points, without
// paragraph separators), true where a line may end: before the character at that index.
// Place 0 is never one, place n always.
std::vector<bool> Allowed(const std::vector<uint32_t>& paragraph);

// The lines of a paragraph, each [start, end) of its characters, filled greedily: a line
// ends at its last allowed place that leaves what it holds within `maxWidth`, spaces at its
// end not counted (they hang); a run with no allowed place that is alone wider than a line
// is broken before its first character that passes the width, but never before a
// character that takes no room (a combining mark stays with its letter). A line holds at
// least one character. `advances` is each character's room in a line, its kerning with the
// character after it included; `ownAdvances` its room when it ends a line, without that
// kerning, so that a line is measured as it is drawn. `blank` tells the spaces. A
// character whose right edge reaches `maxWidth` (less a ten-thousandth of a pixel) passes
// it, as in the framework's own layout.
std::vector<std::pair<size_t, size_t>> Fill(const std::vector<bool>& allowed, const std::vector<float>& advances,
                                            const std::vector<float>& ownAdvances, const std::vector<bool>& blank,
                                            float maxWidth);
} // namespace LineBreaks
