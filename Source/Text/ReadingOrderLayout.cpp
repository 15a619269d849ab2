#include "Text/ReadingOrderLayout.h"

#include "Text/AppFonts.h"
#include "Text/BidiCharacters.h"
#include "Text/LineBreaks.h"
#include "Text/TextDirection.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{
using BidiCharacters::EndsParagraph;
using BidiCharacters::IsBlank;
using BidiCharacters::TakesNoRoom;
using Chars = std::vector<FriBidiChar>;

bool isMark(FriBidiChar c)
{
    return fribidi_get_bidi_type(c) == FRIBIDI_TYPE_NSM;
}

juce::String toString(const Chars& chars, size_t start, size_t end)
{
    juce::String text;
    text.preallocateBytes((end - start) * 4);
    for (size_t i = start; i < end; ++i)
        text += juce::String::charToString((juce::juce_wchar) chars[i]);
    return text;
}

// One paragraph, analysed in logical order.
struct Paragraph
{
    Chars chars; // as shown: composed, before joining
    Chars shaped; // joined Arabic forms, mirrored brackets; U+FEFF where a ligature took a letter
    std::vector<FriBidiCharType> types;
    std::vector<FriBidiLevel> levels;
    FriBidiParType direction = FRIBIDI_PAR_LTR;
    std::vector<float> widths; // each character's room in a line; marks and U+FEFF take none
    float width = 0.0f;
};

// The face's advance of each of `shaped`'s characters, in logical order.
std::vector<float> advancesOf(const juce::Font& face, const Chars& shaped)
{
    Chars shown;
    shown.reserve(shaped.size());
    for (const auto c : shaped)
        if (!TakesNoRoom(c))
            shown.push_back(c);
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face.getGlyphPositions(toString(shown, 0, shown.size()), glyphs, offsets);

    std::vector<float> widths(shaped.size(), 0.0f);
    int k = 0;
    for (size_t i = 0; i < shaped.size(); ++i)
    {
        if (TakesNoRoom(shaped[i]))
            continue;
        if (k + 1 < offsets.size() && !isMark(shaped[i]))
            widths[i] = offsets[k + 1] - offsets[k];
        ++k;
    }
    return widths;
}

// The advance each of `chars` takes when it ends a line: its own, drawn alone, without its
// kerning with the character after it that `advances` (their advances within the line)
// holds. A character that takes no room in the line takes none there either.
std::vector<float> ownAdvancesOf(const juce::Font& face, const Chars& chars, const std::vector<float>& advances)
{
    std::vector<float> own(chars.size(), 0.0f);
    std::map<FriBidiChar, float> measured;
    for (size_t i = 0; i < chars.size(); ++i)
    {
        if (advances[i] == 0.0f)
            continue;
        auto found = measured.find(chars[i]);
        if (found == measured.end())
            found = measured.emplace(chars[i], face.getStringWidthFloat(toString(chars, i, i + 1))).first;
        own[i] = found->second;
    }
    return own;
}

// `chars` analysed as one paragraph of direction `direction` (FRIBIDI_PAR_ON: that of its
// first strong character, left to right when there is none), measured with `face`.
Paragraph analyse(Chars chars, const juce::Font& face, FriBidiParType direction = FRIBIDI_PAR_ON)
{
    Paragraph p;
    const auto n = chars.size();
    const int length = (int) n;
    p.types.resize(n);
    p.levels.assign(n, 0);
    p.shaped = chars;
    p.direction = FRIBIDI_PAR_LTR;
    if (n > 0)
    {
        std::vector<FriBidiBracketType> brackets(n);
        std::vector<FriBidiArabicProp> joining(n);
        fribidi_get_bidi_types(chars.data(), length, p.types.data());
        fribidi_get_bracket_types(chars.data(), length, p.types.data(), brackets.data());
        // The library fails only when it cannot allocate: the paragraph then stays as given.
        if (fribidi_get_par_embedding_levels_ex(p.types.data(), brackets.data(), length, &direction, p.levels.data())
            != 0)
        {
            p.direction = direction;
            fribidi_get_joining_types(chars.data(), length, joining.data());
            fribidi_join_arabic(p.types.data(), length, p.levels.data(), joining.data());
            fribidi_shape(FRIBIDI_FLAG_SHAPE_MIRRORING | FRIBIDI_FLAG_SHAPE_ARAB_PRES | FRIBIDI_FLAG_SHAPE_ARAB_LIGA,
                          p.levels.data(), length, joining.data(), p.shaped.data());
        }
        else
        {
            std::fill(p.levels.begin(), p.levels.end(), (FriBidiLevel) 0);
        }
    }
    p.chars = std::move(chars);
    p.widths = advancesOf(face, p.shaped);
    p.width = std::accumulate(p.widths.begin(), p.widths.end(), 0.0f);
    return p;
}

// The lines of `p` from its character `from` on, each [start, end) in logical order, no
// wider than `maxWidth` (see LineBreaks) as measured in logical order; `allowed` holds
// the places to break of the whole paragraph. Marks and letters taken into a ligature take
// no room, so they stay on their letter's line.
std::vector<std::pair<size_t, size_t>> breakIntoLines(const Paragraph& p, const juce::Font& face, float maxWidth,
                                                      const std::vector<bool>& allowed, size_t from)
{
    const auto own = ownAdvancesOf(face, p.shaped, p.widths);
    const auto tail = [from](const auto& all) {
        return std::decay_t<decltype(all)>(all.begin() + (std::ptrdiff_t) from, all.end());
    };
    std::vector<bool> blank(p.chars.size() - from);
    for (size_t i = from; i < p.chars.size(); ++i)
        blank[i - from] = IsBlank(p.chars[i]);
    auto places = tail(allowed);
    places[0] = false;
    auto lines = LineBreaks::Fill(places, tail(p.widths), tail(own), blank, maxWidth);
    for (auto& [start, end] : lines)
    {
        start += from;
        end += from;
    }
    return lines;
}

// Where the face's own positioning puts the marks [first + 1, end) of `shown` on the letter
// `first`, in the line's units from the letter's origin; nothing when the face cannot tell,
// or when what it shapes is not what the line draws (its letter's advance differs).
std::optional<AppFonts::MarkPlaces> marksOn(const juce::Font& face, const Chars& shown, const juce::Array<int>& glyphs,
                                            const juce::Array<float>& offsets, int first, int end)
{
    auto* typeface = face.getTypefacePtr().get();
    if (typeface == nullptr)
        return std::nullopt;
    std::vector<juce::juce_wchar> characters;
    std::vector<int> numbers;
    for (int i = first; i < end; ++i)
    {
        characters.push_back((juce::juce_wchar) shown[(size_t) i]);
        numbers.push_back(glyphs[i]);
    }
    auto places = AppFonts::PlaceMarks(*typeface, characters, numbers);
    if (!places)
        return std::nullopt;
    const float height = face.getHeight();
    const float across = height * face.getHorizontalScale();
    const float drawnAdvance = offsets[first + 1] - offsets[first];
    if (std::abs(places->letterAdvance * across - drawnAdvance)
        > 0.05f * height + std::abs(face.getExtraKerningFactor()) * height)
        return std::nullopt;
    for (auto& origin : places->origins)
        origin = { origin.x * across, origin.y * height };
    return places;
}

// `shown` (characters in visual order, none of them one that takes no room) drawn left to
// right with `face` from x = 0 on the baseline `baseline`. Each letter with the marks on it
// (they follow it in visual order): a mark stands where the face's own positioning puts it
// on its letter, or where that is not known, where the face puts it after its letter; it
// takes no room: what comes after it moves back by its advance. Gives the line's width, and
// its glyphs to `line` when it is given; nothing when the face does not give one glyph for
// each character.
float placeLine(const juce::Font& face, const Chars& shown, float baseline, juce::GlyphArrangement* line)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face.getGlyphPositions(toString(shown, 0, shown.size()), glyphs, offsets);
    if (glyphs.size() != (int) shown.size() || offsets.size() != glyphs.size() + 1)
        return 0.0f;

    float taken = 0.0f;
    for (int k = 0; k < glyphs.size();)
    {
        int end = k + 1;
        while (end < glyphs.size() && isMark(shown[(size_t) end]))
            ++end;
        const auto letter = shown[(size_t) k];
        const float letterX = offsets[k] - taken;
        if (line != nullptr)
            line->addGlyph(juce::PositionedGlyph(face, (juce::juce_wchar) letter, glyphs[k], letterX, baseline,
                                                 offsets[k + 1] - offsets[k], IsBlank(letter)));
        const auto places = line != nullptr && end > k + 1 ? marksOn(face, shown, glyphs, offsets, k, end)
                                                           : std::nullopt;
        for (int m = k + 1; m < end; ++m)
        {
            const auto c = shown[(size_t) m];
            const auto place = places ? places->origins[(size_t) (m - k)]
                                      : juce::Point<float>(offsets[m] - taken - letterX, 0.0f);
            if (line != nullptr)
                line->addGlyph(juce::PositionedGlyph(face, (juce::juce_wchar) c, glyphs[m], letterX + place.x,
                                                     baseline + place.y, 0.0f, IsBlank(c)));
            taken += offsets[m + 1] - offsets[m];
        }
        k = end;
    }
    return offsets.getLast() - taken;
}

// The line [start, end) of `p` put in visual order on its own (the bidirectional
// algorithm's rules L1 to L4) and placed from x = 0 on the baseline `baseline` (see
// placeLine). `map` is the paragraph's logical order, reordered line by line. The glyphs
// take `face`'s numbers and are drawn with it.
juce::GlyphArrangement visualLine(const juce::Font& face, Paragraph& p, size_t start, size_t end, float baseline)
{
    juce::GlyphArrangement line;
    if (end <= start)
        return line;
    std::vector<FriBidiStrIndex> map(p.chars.size());
    std::iota(map.begin(), map.end(), 0);
    if (fribidi_reorder_line(FRIBIDI_FLAG_REORDER_NSM, p.types.data(), (FriBidiStrIndex) (end - start),
                             (FriBidiStrIndex) start, p.direction, p.levels.data(), nullptr, map.data())
        == 0)
        std::iota(map.begin(), map.end(), 0);

    Chars shown;
    shown.reserve(end - start);
    for (size_t j = start; j < end; ++j)
    {
        const auto c = p.shaped[(size_t) map[j]];
        if (!TakesNoRoom(c))
            shown.push_back(c);
    }
    placeLine(face, shown, baseline, &line);
    return line;
}

// `font`'s face as it draws text given in visual order, at `font`'s size.
juce::Font faceBehind(const juce::Font& font)
{
    return juce::Font(TextDirection::FaceBehind(font.getTypefacePtr()))
        .withHeight(font.getHeight())
        .withHorizontalScale(font.getHorizontalScale())
        .withExtraKerningFactor(font.getExtraKerningFactor());
}

Chars toChars(const juce::String& text)
{
    Chars chars;
    chars.reserve((size_t) text.length());
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        chars.push_back((FriBidiChar) p.getAndAdvance());
    return chars;
}

// The paragraphs of `chars`, without their separators ("\r\n" is one); a separator at the
// very end starts no paragraph.
std::vector<Chars> paragraphsOf(const Chars& chars)
{
    std::vector<Chars> paragraphs(1);
    for (size_t i = 0; i < chars.size(); ++i)
    {
        if (!EndsParagraph(chars[i]))
        {
            paragraphs.back().push_back(chars[i]);
            continue;
        }
        if (chars[i] == '\r' && i + 1 < chars.size() && chars[i + 1] == '\n')
            ++i;
        if (i + 1 < chars.size())
            paragraphs.emplace_back();
    }
    return paragraphs;
}

// Where the glyphs [first, end) of a line end as they are drawn, spaces at the end left out
// unless `withSpaces`: at the right edge of the last glyph that takes room (a mark placed
// on its letter takes none), by that glyph's own advance in `face`. Its advance in the
// line holds its kerning with the glyph after it, which is not drawn beside it: a space
// after it draws nothing, and the glyph that starts the next line stands there. A glyph
// that does not kern with what follows keeps its own right edge to the last bit, as the
// framework's layout has it. `none` when no glyph takes room.
float drawnRight(juce::GlyphArrangement& glyphs, int first, int end, const juce::Font& face, bool withSpaces,
                 float none)
{
    for (int j = end; --j >= first;)
    {
        const auto& glyph = glyphs.getGlyph(j);
        const float inLine = glyph.getRight() - glyph.getLeft();
        if ((glyph.isWhitespace() && !withSpaces) || inLine <= 0.0f)
            continue;
        const float own = face.getStringWidthFloat(juce::String::charToString(glyph.getCharacter()));
        // Kerning moves a glyph by far more than the rounding of its advance.
        return std::abs(own - inLine) < 0.001f ? glyph.getRight() : glyph.getLeft() + own;
    }
    return none;
}

// The visual extent of a line's glyphs, drawn with `face`, without the spaces at its
// logical end, which the bidirectional algorithm puts at the paragraph's visual end:
// [left, right).
std::pair<float, float> extentOf(juce::GlyphArrangement& line, const juce::Font& face, bool rightToLeft)
{
    const int n = line.getNumGlyphs();
    if (n == 0)
        return { 0.0f, 0.0f };
    float left = line.getGlyph(0).getLeft();
    if (!rightToLeft)
        return { left, drawnRight(line, 0, n, face, false, left) };
    const float right = drawnRight(line, 0, n, face, true, line.getGlyph(n - 1).getRight());
    left = right;
    for (int i = 0; i < n; ++i)
        if (!line.getGlyph(i).isWhitespace())
        {
            left = line.getGlyph(i).getLeft();
            break;
        }
    return { left, right };
}

bool isRightToLeft(FriBidiParType direction)
{
    return direction == FRIBIDI_PAR_RTL || direction == FRIBIDI_PAR_WRTL;
}

// The lines of `p`, each no wider as drawn than `maxWidth` where a place to break allows.
// The filling measures a line in logical order, each character kerned with the one after
// it; drawn, a line of a paragraph with a right-to-left run stands in visual order, which
// sets other characters side by side (in a right-to-left paragraph a comma after a Latin
// word goes to the word's other end, and the word's last letter loses its kerning with
// it). Such a line, drawn wider than the width, ends earlier, and the lines after it are
// filled anew from there.
std::vector<std::pair<size_t, size_t>> linesAsDrawn(Paragraph& p, const juce::Font& face, float maxWidth)
{
    const auto allowed = LineBreaks::Allowed(p.chars);
    auto lines = breakIntoLines(p, face, maxWidth, allowed, 0);
    if (std::all_of(p.levels.begin(), p.levels.end(), [](FriBidiLevel level) { return level == 0; }))
        return lines;
    const bool rightToLeft = isRightToLeft(p.direction);
    // As LineBreaks::Fill: a line that reaches the width less a ten-thousandth passes it.
    const auto fits = [&](size_t start, size_t end) {
        auto line = visualLine(face, p, start, end, 0.0f);
        const auto [left, right] = extentOf(line, face, rightToLeft);
        return right - left - 0.0001f < maxWidth;
    };
    for (size_t k = 0; k < lines.size(); ++k)
    {
        const auto [start, end] = lines[k];
        if (end <= start + 1 || fits(start, end))
            continue;
        // Its last place to break that leaves it within the width; without one, as the filling
        // breaks a run wider than a line: before its last character (one that takes room)
        // that it holds within the width.
        size_t cut = end;
        for (size_t place = end - 1; place > start && cut == end; --place)
            if (allowed[place] && fits(start, place))
                cut = place;
        for (size_t place = end - 1; place > start && cut == end; --place)
            if (p.widths[place] > 0.0f && fits(start, place))
                cut = place;
        if (cut == end)
            continue;
        lines.resize(k);
        lines.emplace_back(start, cut);
        const auto rest = breakIntoLines(p, face, maxWidth, allowed, cut);
        lines.insert(lines.end(), rest.begin(), rest.end());
    }
    return lines;
}

// `p` cut to `maxWidth`: the longest start of it (whole letters with their marks, without
// the spaces it ends with) that fits with the ellipsis after it, in `p`'s direction. As
// many of the ellipsis' dots as fit when nothing else does.
Paragraph elided(const Paragraph& p, const juce::Font& face, float maxWidth)
{
    const Chars dots { '.', '.', '.' };
    size_t keep = 0;
    {
        const float dotsWidth = analyse(dots, face).width;
        float x = 0.0f;
        while (keep < p.chars.size() && x + p.widths[keep] + dotsWidth <= maxWidth)
            x += p.widths[keep++];
    }
    for (;;)
    {
        size_t end = keep;
        while (end > 0 && IsBlank(p.chars[end - 1]))
            --end;
        Chars cut(p.chars.begin(), p.chars.begin() + (std::ptrdiff_t) end);
        cut.insert(cut.end(), dots.begin(), dots.end());
        Paragraph shortened = analyse(std::move(cut), face, p.direction);
        // Joining at the new end can widen the last letter; one letter fewer then.
        if (shortened.width <= maxWidth || end == 0)
        {
            while (shortened.width > maxWidth && !shortened.chars.empty())
            {
                shortened.chars.pop_back();
                shortened = analyse(std::move(shortened.chars), face, p.direction);
            }
            return shortened;
        }
        keep = end - 1;
        while (keep > 0 && p.widths[keep] == 0.0f)
            --keep;
    }
}
// Where the separator that ends a paragraph at `end` of `chars` ends: where the next
// paragraph starts ("\r\n" is one separator).
size_t nextParagraph(const Chars& chars, size_t end)
{
    if (end >= chars.size())
        return chars.size();
    return chars[end] == '\r' && end + 1 < chars.size() && chars[end + 1] == '\n' ? end + 2 : end + 1;
}

// A paragraph of a text, `chars` from `start` on: the characters of the text that a line of
// it holds, given by its places as the paragraph is drawn, where a letter and the marks it
// composes with are one character.
class ParagraphInText
{
public:
    ParagraphInText(const Chars& chars, size_t start) : start(start)
    {
        TextDirection::ComposedForDisplay(chars, &shownAt);
    }

    // The line [first, end) of places; the paragraph's last line holds its separator, up to
    // `next`.
    juce::Range<int> line(size_t first, size_t end, size_t next) const
    {
        const auto at = [this](size_t place) {
            return start + (size_t) (std::lower_bound(shownAt.begin(), shownAt.end(), place) - shownAt.begin());
        };
        const size_t last = at(end) == start + shownAt.size() ? next : at(end);
        return { (int) at(first), (int) last };
    }

private:
    size_t start;
    std::vector<size_t> shownAt;
};

// The framework's glyphs of `text` (one per character, at its own positions and kerning)
// broken into lines where LineBreaks allows and placed as
// juce::GlyphArrangement::addJustifiedText places its lines. A justified line is set as a
// left one.
void addLinesOfFrameworkGlyphs(juce::GlyphArrangement& glyphs, const juce::Font& font, const juce::String& text,
                               float x, float y, float maxLineWidth, juce::Justification justification, float leading,
                               std::vector<juce::Range<int>>* lines)
{
    juce::GlyphArrangement all;
    all.addLineOfText(font, text, x, y);
    const int n = all.getNumGlyphs();
    const auto characterAt = [&all](int i) { return all.getGlyph(i).getCharacter(); };
    const auto separates = [](juce::juce_wchar c) { return c == '\r' || c == '\n'; };
    float baseline = y;
    for (int paragraph = 0; paragraph < n;)
    {
        int end = paragraph;
        while (end < n && !separates(characterAt(end)))
            ++end;
        // The separator ("\r\n" is one) stays at the end of the paragraph's last line.
        int next = end;
        if (next < n && characterAt(next++) == '\r' && next < n && characterAt(next) == '\n')
            ++next;

        Chars chars;
        std::vector<float> advances;
        std::vector<bool> blank;
        for (int i = paragraph; i < end; ++i)
        {
            const auto& glyph = all.getGlyph(i);
            chars.push_back((FriBidiChar) glyph.getCharacter());
            advances.push_back(glyph.getRight() - glyph.getLeft());
            blank.push_back(glyph.isWhitespace());
        }
        const auto ownAdvances = ownAdvancesOf(font, chars, advances);
        for (const auto& [start, stop] :
             LineBreaks::Fill(LineBreaks::Allowed(chars), advances, ownAdvances, blank, maxLineWidth))
        {
            const int first = paragraph + (int) start;
            const int last = (paragraph + (int) stop == end) ? next : paragraph + (int) stop;
            if (first >= n)
                break;
            // Glyph i is character i.
            if (lines != nullptr)
                lines->emplace_back(first, last);
            const float left = all.getGlyph(first).getLeft();
            const float right = drawnRight(all, first, last, font, false, left);
            float deltaX = 0.0f;
            if (justification.testFlags(juce::Justification::horizontallyCentred))
                deltaX = (maxLineWidth - (right - left)) * 0.5f;
            else if (justification.testFlags(juce::Justification::right))
                deltaX = maxLineWidth - (right - left);
            all.moveRangeOfGlyphs(first, last - first, x + deltaX - left, baseline - y);
            baseline += font.getHeight() + leading;
        }
        paragraph = next;
    }
    glyphs.addGlyphArrangement(all);
}

// The lines DrawText laid out last, as the framework keeps those of its own drawText: a
// list that scrolls repaints the same names again and again. It holds more lines than a
// pool shows at once, so a scroll through a few hundred names finds each of them here.
class LaidOutLines
{
public:
    // Draws the line `layOut` makes, kept under `key`.
    template <typename LayOut>
    void Draw(juce::Graphics& g, const juce::String& key, LayOut&& layOut)
    {
        // Painting is the message thread's; another thread that draws meanwhile lays out its
        // own line rather than wait.
        std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
        if (!lock.owns_lock())
        {
            layOut().draw(g);
            return;
        }
        auto found = lines.find(key);
        if (found == lines.end())
        {
            found = lines.emplace(key, Entry { layOut(), {} }).first;
            order.push_front(found);
        }
        else
        {
            order.splice(order.begin(), order, found->second.place);
        }
        found->second.place = order.begin();
        found->second.glyphs.draw(g);
        while (lines.size() > kKept)
        {
            lines.erase(order.back());
            order.pop_back();
        }
    }

private:
    static constexpr size_t kKept = 512;
    struct Entry;
    using Lines = std::map<juce::String, Entry>;
    struct Entry
    {
        juce::GlyphArrangement glyphs;
        std::list<Lines::iterator>::iterator place;
    };

    std::mutex mutex;
    Lines lines;
    std::list<Lines::iterator> order;
};

LaidOutLines& laidOutLines()
{
    static LaidOutLines kept;
    return kept;
}

// What decides a line's glyphs: the text, the font (family, style, size, scale, spacing)
// and the box.
juce::String lineKey(const juce::String& text, const juce::Font& font, juce::Rectangle<int> area,
                     juce::Justification justification, bool useEllipsis)
{
    juce::String key;
    key << font.getTypefaceName() << '\x1f' << font.getTypefaceStyle() << '\x1f' << font.getHeight() << '\x1f'
        << font.getHorizontalScale() << '\x1f' << font.getExtraKerningFactor() << '\x1f' << area.toString() << '\x1f'
        << justification.getFlags() << '\x1f' << (useEllipsis ? 1 : 0) << '\x1f' << text;
    return key;
}
} // namespace

namespace TextDirection
{
std::vector<FriBidiChar> ComposedForDisplay(const std::vector<FriBidiChar>& chars, std::vector<size_t>* shownAt)
{
    hb_unicode_funcs_t* const unicode = hb_unicode_funcs_get_default();
    Chars out;
    out.reserve(chars.size());
    if (shownAt != nullptr)
        shownAt->clear();
    size_t starter = 0;
    bool haveStarter = false;
    unsigned lastClass = 0;
    for (const auto c : chars)
    {
        const unsigned combiningClass = (unsigned) hb_unicode_combining_class(unicode, c);
        const bool adjacent = haveStarter && starter + 1 == out.size();
        hb_codepoint_t composed = 0;
        if (haveStarter && (adjacent || (lastClass != 0 && lastClass < combiningClass))
            && hb_unicode_compose(unicode, out[starter], c, &composed) != 0)
        {
            out[starter] = composed;
            if (shownAt != nullptr)
                shownAt->push_back(starter);
            continue;
        }
        if (combiningClass == 0)
        {
            starter = out.size();
            haveStarter = true;
        }
        lastClass = combiningClass;
        if (shownAt != nullptr)
            shownAt->push_back(out.size());
        out.push_back(c);
    }
    return out;
}

bool NeedsOwnLayout(const juce::String& text)
{
    if (TextDirection::NeedsReordering(text))
        return true;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Nothing before the combining diacritical marks is one.
        if (c >= 0x0300 && isMark((FriBidiChar) c))
            return true;
    }
    return false;
}

void AddJustifiedText(juce::GlyphArrangement& glyphs, const juce::Font& font, const juce::String& text, float x,
                      float y, float maxLineWidth, juce::Justification justification, float leading,
                      std::vector<juce::Range<int>>* lines)
{
    if (!NeedsOwnLayout(text))
    {
        addLinesOfFrameworkGlyphs(glyphs, font, text, x, y, maxLineWidth, justification, leading, lines);
        return;
    }
    const juce::Font face = faceBehind(font);
    float baseline = y;
    const Chars all = toChars(text);
    size_t paragraphStart = 0;
    for (auto& chars : paragraphsOf(all))
    {
        std::optional<ParagraphInText> inText;
        if (lines != nullptr)
            inText.emplace(chars, paragraphStart);
        paragraphStart = nextParagraph(all, paragraphStart + chars.size());
        Paragraph p = analyse(TextDirection::ComposedForDisplay(chars), face);
        for (const auto& [start, end] : linesAsDrawn(p, face, maxLineWidth))
        {
            juce::GlyphArrangement line = visualLine(face, p, start, end, baseline);
            if (inText)
                lines->push_back(inText->line(start, end, paragraphStart));
            const auto [left, right] = extentOf(line, face, isRightToLeft(p.direction));
            float deltaX = 0.0f;
            if (justification.testFlags(juce::Justification::horizontallyCentred))
                deltaX = (maxLineWidth - (right - left)) * 0.5f;
            else if (justification.testFlags(juce::Justification::right))
                deltaX = maxLineWidth - (right - left);
            line.moveRangeOfGlyphs(0, -1, x + deltaX - left, 0.0f);
            glyphs.addGlyphArrangement(line);
            baseline += font.getHeight() + leading;
        }
    }
}

void AddLineInArea(juce::GlyphArrangement& glyphs, const juce::Font& font, const juce::String& text,
                   juce::Rectangle<float> area, juce::Justification justification, bool useEllipsis)
{
    if (!NeedsOwnLayout(text))
    {
        juce::GlyphArrangement line;
        line.addCurtailedLineOfText(font, text, 0.0f, 0.0f, area.getWidth(), useEllipsis);
        line.justifyGlyphs(0, line.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                           justification);
        glyphs.addGlyphArrangement(line);
        return;
    }
    const juce::Font face = faceBehind(font);
    Chars chars = toChars(text);
    for (auto& c : chars)
        if (EndsParagraph(c))
            c = ' ';
    Paragraph p = analyse(TextDirection::ComposedForDisplay(chars), face);
    // The framework lets a line pass its width by a pixel before it cuts it.
    if (useEllipsis && p.width > area.getWidth() + 1.0f)
        p = elided(p, face, area.getWidth());
    juce::GlyphArrangement line = visualLine(face, p, 0, p.chars.size(), 0.0f);
    line.justifyGlyphs(0, line.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                       justification);
    glyphs.addGlyphArrangement(line);
}

namespace
{
// `visual`'s characters as AddVisualLine draws them: composed, without those that take no
// room.
Chars shownAsGiven(const juce::String& visual)
{
    Chars shown;
    for (const auto c : TextDirection::ComposedForDisplay(toChars(visual)))
        if (!TakesNoRoom(c))
            shown.push_back(c);
    return shown;
}
} // namespace

void AddVisualLine(juce::GlyphArrangement& glyphs, const juce::Font& font, const juce::String& visual, float x,
                   float baseline)
{
    juce::GlyphArrangement line;
    placeLine(faceBehind(font), shownAsGiven(visual), baseline, &line);
    line.moveRangeOfGlyphs(0, -1, x, 0.0f);
    glyphs.addGlyphArrangement(line);
}

float VisualLineWidth(const juce::Font& font, const juce::String& visual)
{
    return placeLine(faceBehind(font), shownAsGiven(visual), 0.0f, nullptr);
}

void DrawText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
              juce::Justification justification, bool useEllipsesIfTooBig)
{
    if (!NeedsOwnLayout(text))
    {
        g.drawText(text, area, justification, useEllipsesIfTooBig);
        return;
    }
    if (!g.clipRegionIntersects(area))
        return;
    const juce::Font font = g.getCurrentFont();
    laidOutLines().Draw(g, lineKey(text, font, area, justification, useEllipsesIfTooBig), [&] {
        juce::GlyphArrangement line;
        AddLineInArea(line, font, text, area.toFloat(), justification, useEllipsesIfTooBig);
        return line;
    });
}

void DrawFittedText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                    juce::Justification justification, int maximumLines, float minimumHorizontalScale)
{
    if (text.isEmpty() || area.isEmpty() || !g.clipRegionIntersects(area))
        return;
    const juce::Font font = g.getCurrentFont();
    const bool breaksLines = text.containsAnyOf("\r\n");
    const juce::String shown = breaksLines ? text : text.trim();
    if (!breaksLines)
    {
        const float squashed = minimumHorizontalScale > 0.0f ? minimumHorizontalScale
                                                             : juce::Font::getDefaultMinimumHorizontalScaleFactor();
        if (maximumLines <= 1 || font.getStringWidthFloat(shown) * squashed < (float) area.getWidth())
        {
            g.drawFittedText(text, area, justification, maximumLines, minimumHorizontalScale);
            return;
        }
    }
    const auto layOut = [&](float width) {
        juce::GlyphArrangement lines;
        const float x = (float) area.getX();
        AddJustifiedText(lines, font, shown, x, (float) area.getY(), width, justification);
        // Narrower lines stand in the area as `justification` says.
        float dx = 0.0f;
        if (justification.testFlags(juce::Justification::horizontallyCentred))
            dx = ((float) area.getWidth() - width) * 0.5f;
        else if (justification.testFlags(juce::Justification::right))
            dx = (float) area.getWidth() - width;
        lines.moveRangeOfGlyphs(0, -1, dx, 0.0f);
        return lines;
    };
    const auto countLines = [](juce::GlyphArrangement& lines) {
        std::set<float> baselines;
        for (int i = 0; i < lines.getNumGlyphs(); ++i)
            baselines.insert(lines.getGlyph(i).getBaselineY());
        return (int) baselines.size();
    };
    juce::GlyphArrangement lines = layOut((float) area.getWidth());
    if (!breaksLines)
    {
        const int count = countLines(lines);
        if (count > maximumLines)
        {
            g.drawFittedText(text, area, justification, maximumLines, minimumHorizontalScale);
            return;
        }
        // As the framework fits a text to lines: of even lengths, as narrow as they can be
        // while they stay as many.
        float narrow = (float) area.getWidth() / (float) (count + 1), wide = (float) area.getWidth();
        for (int round = 0; round < 8; ++round)
        {
            const float middle = (narrow + wide) * 0.5f;
            auto tried = layOut(middle);
            if (countLines(tried) <= count)
                wide = middle;
            else
                narrow = middle;
        }
        if (wide < (float) area.getWidth())
            lines = layOut(wide);
    }
    // Placed in the area as the framework places a text with line breaks.
    const auto box = lines.getBoundingBox(0, -1, false);
    float dy = (float) area.getY() - box.getY();
    if (justification.testFlags(juce::Justification::verticallyCentred))
        dy += ((float) area.getHeight() - box.getHeight()) * 0.5f;
    else if (justification.testFlags(juce::Justification::bottom))
        dy += (float) area.getHeight() - box.getHeight();
    lines.moveRangeOfGlyphs(0, -1, 0.0f, dy);
    lines.draw(g);
}
} // namespace TextDirection
