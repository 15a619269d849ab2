#pragma once

#include <cstddef>
#include <memory>

namespace juce
{
class Drawable;
}

// Reads a module's colour icon, a downloaded SVG file, into a drawable. JUCE's SVG reader
// trusts its input: it recurses once per nested element and once per reference it follows
// (a "use" element, a clip path), so a small file that nests deeply or refers to itself
// runs it out of stack; it searches the whole document for every id it is given, and
// tries every element of a repeated id, so a small file can keep it busy for hours; and it
// loads "image" elements from any local path or at any size their attributes ask for. A
// file is read only when none of that can happen.
namespace SvgIcon
{
// The drawing, or null when the data is not an SVG file or is refused: when it is not
// plain XML, nests elements or references deeper than NestingLimit::kMaxDepth, refers to
// itself, would cost the reader more than a bounded amount of work, or holds an image
// element.
std::unique_ptr<juce::Drawable> Load(const void* data, size_t size);
} // namespace SvgIcon
