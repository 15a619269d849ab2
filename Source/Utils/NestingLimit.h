#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// JUCE's JSON and XML parsers (and its SVG reader after them) call themselves once per
// level of nesting, so a downloaded text that nests tens of thousands of levels runs the
// loading thread out of stack. These checks walk a text without recursing and refuse it
// before it reaches those parsers.
namespace NestingLimit
{
// The deepest nesting accepted. A module's parameter texts nest 3 levels, the deepest of
// the 806 SVG files on a desktop system 11, the deepest of 6988 JSON files of all kinds 41;
// JUCE's parsers take a few hundred bytes of stack a level.
inline constexpr int kMaxDepth = 64;

// Whether no part of the JSON text lies inside more than maxDepth arrays and objects.
// Brackets inside strings (in double or single quotes, with backslash escapes) do not count.
bool JsonWithin(const juce::String& text, int maxDepth = kMaxDepth);

// The text, ready for juce::XmlDocument, when it is plain well-formed XML whose elements
// nest at most maxDepth deep; nothing otherwise. Plain means what JUCE reads exactly as
// written: names of ASCII letters, digits and "_:.-", quoted attribute values, complete
// character references, matching end tags, processing instructions only outside the root
// element (inside it JUCE's parser can loop for ever on one). The document type
// declaration is left out of the result: JUCE would expand the entities it declares as
// further markup, which no count on the text can see.
std::optional<juce::String> PlainXml(const juce::String& text, int maxDepth = kMaxDepth);
} // namespace NestingLimit
