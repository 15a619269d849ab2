#include "Text/TextDirection.h"

#include "Text/BidiCharacters.h"
#include "Text/ReadingOrderLayout.h"

#include <fribidi/fribidi.h>

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

namespace
{
using Chars = std::vector<FriBidiChar>;

Chars charsOf(const juce::String& text)
{
    Chars chars;
    chars.reserve((size_t) text.length());
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        chars.push_back((FriBidiChar) p.getAndAdvance());
    return chars;
}

juce::String toString(const Chars& chars)
{
    juce::String text;
    text.preallocateBytes(chars.size() * 4);
    for (const auto c : chars)
        text += juce::String::charToString((juce::juce_wchar) c);
    return text;
}

// The embedding levels of one paragraph of `length` characters, as the bidirectional
// algorithm resolves them, with the characters' types and the paragraph's direction (that of
// its first strong character, left to right when there is none). False when the library
// fails, which it does only when it cannot allocate.
bool resolveLevels(const FriBidiChar* chars, int length, FriBidiCharType* types, FriBidiLevel* levels,
                   FriBidiParType& direction)
{
    std::vector<FriBidiBracketType> brackets((size_t) length);
    fribidi_get_bidi_types(chars, length, types);
    fribidi_get_bracket_types(chars, length, types, brackets.data());
    direction = FRIBIDI_PAR_ON;
    return fribidi_get_par_embedding_levels_ex(types, brackets.data(), length, &direction, levels) != 0;
}

// Shapes and reorders one paragraph in place. Left as it is when the library fails (it
// fails only when it cannot allocate).
void reorderParagraph(FriBidiChar* chars, int length)
{
    if (length <= 0)
        return;
    const auto n = (size_t) length;
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiLevel> levels(n);
    std::vector<FriBidiArabicProp> joining(n);
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (!resolveLevels(chars, length, types.data(), levels.data(), direction))
        return;

    Chars shaped(chars, chars + length);
    fribidi_get_joining_types(shaped.data(), length, joining.data());
    fribidi_join_arabic(types.data(), length, levels.data(), joining.data());
    // Presentation forms and the lam-alef ligatures keep one character for each: the
    // ligature stands in one place, U+FEFF in the other.
    fribidi_shape(FRIBIDI_FLAG_SHAPE_MIRRORING | FRIBIDI_FLAG_SHAPE_ARAB_PRES | FRIBIDI_FLAG_SHAPE_ARAB_LIGA,
                  levels.data(), length, joining.data(), shaped.data());
    if (fribidi_reorder_line(FRIBIDI_FLAG_REORDER_NSM, types.data(), length, 0, direction, levels.data(), shaped.data(),
                             nullptr)
        == 0)
        return;
    std::copy(shaped.begin(), shaped.end(), chars);
}

// True when the bidirectional algorithm puts a character of the paragraph of `length`
// characters on any level but 0. A paragraph all on level 0 is plain left-to-right text:
// its characters are drawn as typed, left to right, nothing mirrored, nothing joined, and
// every explicit direction character in it is one that changes nothing. Left as typed when
// the library fails, as reorderParagraph leaves it.
bool leavesLevelZero(const FriBidiChar* chars, int length)
{
    if (length <= 0)
        return false;
    std::vector<FriBidiCharType> types((size_t) length);
    std::vector<FriBidiLevel> levels((size_t) length);
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (!resolveLevels(chars, length, types.data(), levels.data(), direction))
        return false;
    return std::any_of(levels.begin(), levels.end(), [](FriBidiLevel level) { return level != 0; });
}

// Each paragraph of `chars` in visual order; the separators stay where they are.
void reorder(Chars& chars)
{
    size_t start = 0;
    for (size_t i = 0; i <= chars.size(); ++i)
    {
        if (i < chars.size() && fribidi_get_bidi_type(chars[i]) != FRIBIDI_TYPE_BS)
            continue;
        reorderParagraph(chars.data() + start, (int) (i - start));
        start = i + 1;
    }
}

using BidiCharacters::IsBlank;
using BidiCharacters::TakesNoRoom;

// `chars` (in visual order) without the characters that take no room.
juce::String shownCharacters(const Chars& visual)
{
    Chars shown;
    shown.reserve(visual.size());
    for (const auto c : visual)
        if (!TakesNoRoom(c))
            shown.push_back(c);
    return toString(shown);
}

// Lays `text` out in visual order with `face` and deals the glyphs out to its characters
// (see TextDirection::InReadingOrder). False, with nothing added, when the face does not
// give one glyph for each character.
bool layOutInReadingOrder(juce::Typeface& face, const juce::String& text, juce::Array<int>& glyphs,
                          juce::Array<float>& xOffsets)
{
    const Chars logical = charsOf(text);
    Chars visual = logical;
    reorder(visual);
    const auto n = visual.size();

    const juce::String shown = shownCharacters(visual);
    juce::Array<int> shownGlyphs;
    juce::Array<float> shownOffsets;
    face.getGlyphPositions(shown, shownGlyphs, shownOffsets);
    if (shownGlyphs.size() != shown.length() || shownOffsets.size() != shown.length() + 1)
        return false;

    // A character that takes no room gets the face's space: a glyph that draws nothing.
    juce::Array<int> spaceGlyphs;
    juce::Array<float> spaceOffsets;
    face.getGlyphPositions(" ", spaceGlyphs, spaceOffsets);
    const int space = spaceGlyphs.isEmpty() ? -1 : spaceGlyphs.getFirst();

    // The visual line: each position's glyph and where it starts; only visible glyphs draw.
    std::vector<int> lineGlyphs(n);
    std::vector<float> lineX(n);
    std::vector<bool> visible(n);
    int k = 0;
    for (size_t j = 0; j < n; ++j)
    {
        lineX[j] = shownOffsets[k];
        if (TakesNoRoom(visual[j]))
        {
            lineGlyphs[j] = space;
            visible[j] = false;
            continue;
        }
        lineGlyphs[j] = shownGlyphs[k++];
        visible[j] = !IsBlank(visual[j]);
    }

    // Deals each paragraph's glyphs out to its characters: a visible glyph to each
    // character that is no space, in visual order; an invisible one to each space, and to a
    // character that is no space when there are more invisible glyphs than spaces, taking
    // whichever comes first in the line, so that the places stay close to their order.
    std::vector<size_t> dealt(n);
    size_t start = 0;
    for (size_t end = 0; end <= n; ++end)
    {
        if (end < n && fribidi_get_bidi_type(logical[end]) != FRIBIDI_TYPE_BS)
            continue;
        std::deque<size_t> visibles, invisibles;
        size_t spaces = 0, others = 0;
        for (size_t j = start; j < end; ++j)
        {
            (visible[j] ? visibles : invisibles).push_back(j);
            (IsBlank(logical[j]) ? spaces : others) += 1;
        }
        for (size_t i = start; i < end; ++i)
        {
            const bool blank = IsBlank(logical[i]);
            (blank ? spaces : others) -= 1;
            bool takeVisible;
            if (visibles.empty() || invisibles.empty())
                takeVisible = !visibles.empty();
            else if (blank)
                takeVisible = false;
            else if (visibles.size() > others)
                takeVisible = true; // every remaining character that is no space needs one
            else if (invisibles.size() <= spaces)
                takeVisible = true; // every remaining invisible glyph is a space's
            else
                takeVisible = visibles.front() < invisibles.front();
            auto& from = takeVisible ? visibles : invisibles;
            dealt[i] = from.front();
            from.pop_front();
        }
        if (end < n)
            dealt[end] = end;
        start = end + 1;
    }

    for (size_t i = 0; i < n; ++i)
    {
        glyphs.add(lineGlyphs[dealt[i]]);
        xOffsets.add(lineX[dealt[i]]);
    }
    xOffsets.add(shownOffsets.getLast());
    return true;
}

// Whether `text` holds a combining mark, which may compose with the letter before it.
bool holdsMark(const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Nothing before the combining diacritical marks is one.
        if (c >= 0x0300 && fribidi_get_bidi_type((FriBidiChar) c) == FRIBIDI_TYPE_NSM)
            return true;
    }
    return false;
}

// `text` laid out with `face` with each letter and the marks that compose with it drawn as
// the precomposed letter (TextDirection::ComposedForDisplay): the letter's character takes
// the precomposed glyph, and each mark it took a glyph that draws nothing and no room, at
// the letter's end, so that a caret after the mark stands after the letter. False, with
// nothing added, when nothing composes or the face does not give one glyph for each
// character.
bool layOutComposed(juce::Typeface& face, const juce::String& text, juce::Array<int>& glyphs,
                    juce::Array<float>& xOffsets, float* width = nullptr)
{
    if (!holdsMark(text))
        return false;
    const Chars logical = charsOf(text);
    std::vector<size_t> shownAt;
    const Chars shown = TextDirection::ComposedForDisplay(logical, &shownAt);
    if (shown.size() == logical.size() || shownAt.size() != logical.size())
        return false;
    juce::Array<int> shownGlyphs;
    juce::Array<float> shownOffsets;
    face.getGlyphPositions(toString(shown), shownGlyphs, shownOffsets);
    if (shownGlyphs.size() != (int) shown.size() || shownOffsets.size() != shownGlyphs.size() + 1)
        return false;
    if (width != nullptr)
    {
        *width = shownOffsets.getLast();
        return true;
    }
    juce::Array<int> spaceGlyphs;
    juce::Array<float> spaceOffsets;
    face.getGlyphPositions(" ", spaceGlyphs, spaceOffsets);
    const int space = spaceGlyphs.isEmpty() ? -1 : spaceGlyphs.getFirst();

    std::vector<bool> drawn(shown.size(), false);
    float x = 0.0f;
    for (const auto k : shownAt)
    {
        if (!drawn[k])
        {
            drawn[k] = true;
            glyphs.add(shownGlyphs[(int) k]);
            x = std::max(x, shownOffsets[(int) k]);
        }
        else
        {
            glyphs.add(space);
            x = std::max(x, shownOffsets[(int) k + 1]);
        }
        xOffsets.add(x);
    }
    xOffsets.add(std::max(x, shownOffsets.getLast()));
    return true;
}

// The face that puts right-to-left text in reading order and draws letters written with
// separate marks as their precomposed letters; everything else is `inner`'s.
class ReadingOrderFace : public juce::Typeface
{
public:
    explicit ReadingOrderFace(juce::Typeface::Ptr innerFace)
        : juce::Typeface(innerFace->getName(), innerFace->getStyle())
        , inner(std::move(innerFace))
    {
    }

    float getAscent() const override { return inner->getAscent(); }
    float getDescent() const override { return inner->getDescent(); }
    float getHeightToPointsFactor() const override { return inner->getHeightToPointsFactor(); }
    bool isHinted() const override { return inner->isHinted(); }

    float getStringWidth(const juce::String& text) override
    {
        if (!TextDirection::NeedsReordering(text))
        {
            juce::Array<int> unused;
            juce::Array<float> unusedOffsets;
            float width = 0.0f;
            if (layOutComposed(*inner, text, unused, unusedOffsets, &width))
                return width;
            return inner->getStringWidth(text);
        }
        Chars visual = charsOf(text);
        reorder(visual);
        return inner->getStringWidth(shownCharacters(visual));
    }

    void getGlyphPositions(const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        if (TextDirection::NeedsReordering(text) ? layOutInReadingOrder(*inner, text, glyphs, xOffsets)
                                                 : layOutComposed(*inner, text, glyphs, xOffsets))
            return;
        inner->getGlyphPositions(text, glyphs, xOffsets);
    }

    bool getOutlineForGlyph(int glyph, juce::Path& path) override { return inner->getOutlineForGlyph(glyph, path); }

    juce::EdgeTable* getEdgeTableForGlyph(int glyph, const juce::AffineTransform& transform, float fontHeight) override
    {
        return inner->getEdgeTableForGlyph(glyph, transform, fontHeight);
    }

    juce::Typeface::Ptr Inner() const { return inner; }

private:
    const juce::Typeface::Ptr inner;
};
} // namespace

namespace TextDirection
{
bool NeedsReordering(const juce::String& text)
{
    // Only a right-to-left letter or mark, an Arabic number, or an explicit embedding,
    // override or isolate can lift a character off level 0, and nothing before the Hebrew
    // block is one: the interface's own texts hold none and are not analysed further.
    bool mayLift = false;
    for (auto p = text.getCharPointer(); !p.isEmpty() && !mayLift;)
    {
        const auto c = p.getAndAdvance();
        if (c < 0x0590)
            continue;
        const auto type = fribidi_get_bidi_type((FriBidiChar) c);
        mayLift = FRIBIDI_IS_RTL(type) || FRIBIDI_IS_ARABIC(type) || FRIBIDI_IS_EXPLICIT(type)
                  || FRIBIDI_IS_ISOLATE(type);
    }
    if (!mayLift)
        return false;

    // The levels decide, paragraph by paragraph, as ToVisual orders them.
    const Chars chars = charsOf(text);
    size_t start = 0;
    for (size_t i = 0; i <= chars.size(); ++i)
    {
        if (i < chars.size() && !BidiCharacters::EndsParagraph(chars[i]))
            continue;
        if (leavesLevelZero(chars.data() + start, (int) (i - start)))
            return true;
        start = i + 1;
    }
    return false;
}

juce::String ToVisual(const juce::String& text)
{
    if (!NeedsReordering(text))
        return text;
    Chars chars = charsOf(text);
    reorder(chars);
    return toString(chars);
}

juce::Typeface::Ptr InReadingOrder(juce::Typeface::Ptr face)
{
    if (face == nullptr)
        return face;
    return new ReadingOrderFace(std::move(face));
}

juce::Typeface::Ptr FaceBehind(const juce::Typeface::Ptr& face)
{
    if (auto* reordering = dynamic_cast<ReadingOrderFace*>(face.get()))
        return reordering->Inner();
    return face;
}

//==============================================================================
bool ReadingOrderTextEditor::drawsLineItself()
{
    const bool wanted = !isMultiLine() && getPasswordCharacter() == 0 && NeedsOwnLayout(getText());
    if (!wanted && !hidingText)
        return false;

    const auto invisible = juce::Colours::transparentBlack;
    if (!wanted)
    {
        hidingText = false;
        setColour(highlightedTextColourId, highlightedTextColour);
        applyColourToAllText(textColour, true);
        return false;
    }
    // A colour set while the text is hidden is the text's new colour; text typed since came
    // in with the hidden colour already.
    if (!hidingText || findColour(textColourId) != invisible)
        textColour = findColour(textColourId);
    if (!hidingText || findColour(highlightedTextColourId) != invisible)
        highlightedTextColour = findColour(highlightedTextColourId);
    hidingText = true;
    setColour(highlightedTextColourId, invisible);
    applyColourToAllText(invisible, true);
    return true;
}

void ReadingOrderTextEditor::paint(juce::Graphics& g)
{
    // Before the framework's text is drawn, which happens after this.
    drawsLineItself();
    juce::TextEditor::paint(g);
}

void ReadingOrderTextEditor::paintOverChildren(juce::Graphics& g)
{
    const juce::String text = getText();
    if (drawsLineItself() && text.isNotEmpty())
    {
        // The line where the framework's field puts it: the text's first position, and the
        // baseline as high above the line's foot as the font's descent.
        const juce::Font font = getFont();
        const auto line = getTextBounds({ 0, text.length() }).getBounds();
        const float x = (float) line.getX();
        const float baseline = (float) (line.getY() + juce::roundToInt(font.getHeight() - font.getDescent()));
        juce::GlyphArrangement glyphs;
        AddVisualLine(glyphs, font, ToVisual(text), x, baseline);

        // The selected letters take the highlighted text's colour.
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(getBorder().subtractedFrom(getLocalBounds()));
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        {
            const auto& glyph = glyphs.getGlyph(i);
            g.setColour(isSelectedAt(glyph.getLeft() + 0.5f) ? highlightedTextColour : textColour);
            glyph.draw(g);
        }
    }
    juce::TextEditor::paintOverChildren(g);
}
} // namespace TextDirection
