#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

// The one place where the interface's font names meet the fonts a Linux machine has.
// The interface asks for the faces "Arial" and "Arial Unicode MS"; neither is installed
// here, so each stands for a family of the set-up's font packages:
//
//   "Arial"            -> "Liberation Sans"   (fonts-liberation2, metric-compatible)
//   "Arial Unicode MS" -> "Noto Sans CJK JP"  (fonts-noto-cjk, Japanese and Latin)
//
// The framework's default families (the fonts of its own widgets) follow the language as
// well: all three are "Arial Unicode MS" in the Japanese interface, otherwise "Lucida
// Grande", "Times New Roman" and "Menlo", which stand for Liberation Sans, Serif and Mono.
namespace AppFonts
{
inline constexpr const char* kLatinFace = "Arial";
inline constexpr const char* kJapaneseFace = "Arial Unicode MS";

// The installed family that stands for `faceName`; any other name is returned unchanged.
juce::String InstalledFamily(const juce::String& faceName);

// The installed family a font of this name is drawn with: the framework's default names
// ("<Sans-Serif>", "<Serif>", "<Monospaced>") become the default family of the interface
// language (the Japanese family when `japaneseInterface`; the look-and-feel tells it from
// the "language" setting), every other name goes through InstalledFamily.
juce::String ResolveFamily(const juce::String& typefaceName, bool japaneseInterface);

// The face that draws a font of `face`'s family: `face` itself for every character it has,
// and for each one it lacks (a name in another script, from the user or a file name) the
// other family of the pair, when that one has it: the CJK family for every other face, and
// Liberation Sans for the CJK family; when that one lacks it too, the first installed face
// in fontconfig's fallback order for `face`'s family and weight that has it, as the
// desktop's other applications draw it. A letter and the combining marks written after it
// are drawn by one face, so that the marks stand where that face's positioning puts them
// on its letter (see PlaceMarks): when `face` lacks one of them, the whole letter goes to
// the first face of that order that has them all (the diaeresis, which the CJK family
// lacks, brings its "q" from Liberation Sans); only when no face has them all is each
// drawn by a face that has it. The framework draws no such fallback by itself: a
// face draws its missing-glyph box for a character it lacks. Texts the face has draw
// exactly as before (same glyphs, advances and line metrics); a character no installed
// face has keeps `face`'s box. The lent glyphs are drawn at `face`'s em size, as a system's
// own fallback draws them. Each lending face is read once, from its file (ReadFace), and
// kept for the rest of the run. When fontconfig does not know `face`'s family, every
// character stays with `face`.
juce::Typeface::Ptr WithFallback(juce::Typeface::Ptr face, bool bold);

// The framework's font scan reads single font files only and skips font collections
// (".ttc"), which is how the CJK family is packaged. For a font of such a family this
// gives the face from the collection (located through fontconfig, read with ReadFace) and
// keeps it for the rest of the run; for every other font, or when the collection is not
// installed, it gives null and the framework's own lookup applies. The look-and-feel calls
// it from its typeface lookup.
juce::Typeface::Ptr FindCollectionTypeface(const juce::Font& font);

// Where a letter's combining marks stand on it.
struct MarkPlaces
{
    float letterAdvance = 0.0f; // the letter's advance
    // Each character's glyph origin from the letter's (x to the right, y downwards), the
    // letter's first.
    std::vector<juce::Point<float>> origins;
};

// The places the face's own positioning gives the combining marks on a letter (its anchors
// for marks on letters and marks on marks, as HarfBuzz reads them from the face's file, or
// HarfBuzz's placement by the glyphs' extents when the face has none): `characters` are a
// letter and the marks on it in the order they are written, `glyphs` their glyphs as
// `face`'s getGlyphPositions numbers them. The places are in units of the font's height, as
// `face`'s glyphs are drawn; the file is the one each glyph is drawn from (the framework's
// scanned faces' files as fontconfig knows them, lent glyphs' from their lenders). Nothing
// when the glyphs are not all drawn from one known file, or the face's shaping does not give
// one glyph for each character: the caller then places the marks itself.
std::optional<MarkPlaces> PlaceMarks(juce::Typeface& face, const std::vector<juce::juce_wchar>& characters,
                                     const std::vector<int>& glyphs);

// The face at `faceIndex` in the font file `file` (a collection holds several), read by
// FreeType from the file where it needs it: the file's pages stay in the system's page
// cache, shared with every other process that reads the font, and only the tables FreeType
// extracts and the glyphs drawn are the process's own; the file is neither copied into
// memory nor mapped. It draws as the framework's face of the same file. Null when the file
// is no regular file or holds no such face with outlines.
juce::Typeface::Ptr ReadFace(const juce::File& file, int faceIndex);
} // namespace AppFonts
