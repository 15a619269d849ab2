#include "Text/VisualCaretLine.h"

#include "Text/TextDirection.h"

#include <fribidi/fribidi.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
// Characters drawn with no width: a letter taken into a ligature (U+FEFF in the visual
// text), the direction marks, embeddings and isolates, the zero-width spaces and joiners.
bool takesNoRoom(juce::juce_wchar c)
{
    return c == 0xfeff || c == 0x061c || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e)
           || (c >= 0x2066 && c <= 0x2069);
}

// The lam-alef ligatures (see TextDirection::ToVisual).
bool isLamAlef(juce::juce_wchar c)
{
    return c >= 0xfef5 && c <= 0xfefc;
}

bool isParagraphSeparator(FriBidiChar c)
{
    return fribidi_get_bidi_type(c) == FRIBIDI_TYPE_BS;
}
} // namespace

VisualCaretLine::VisualCaretLine(const juce::String& text,
                                 const std::function<float(const juce::String& visual)>& measure)
{
    std::vector<FriBidiChar> chars;
    chars.reserve((size_t) text.length());
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        chars.push_back((FriBidiChar) p.getAndAdvance());
    const int n = (int) chars.size();

    visualOf.resize((size_t) n);
    levelOf.assign((size_t) n, 0);
    std::iota(visualOf.begin(), visualOf.end(), 0);

    // Each paragraph is ordered as TextDirection::ToVisual orders it: the separators stay in
    // place, everything between them is reordered on its own.
    int start = 0;
    for (int end = 0; end <= n; ++end)
    {
        if (end < n && !isParagraphSeparator(chars[(size_t) end]))
            continue;
        Paragraph paragraph { start, end, 0, 0.0f, 0.0f };
        const int length = end - start;
        if (length > 0)
        {
            const auto count = (size_t) length;
            std::vector<FriBidiCharType> types(count);
            std::vector<FriBidiBracketType> brackets(count);
            std::vector<FriBidiLevel> levels(count);
            std::vector<FriBidiStrIndex> map(count);
            std::iota(map.begin(), map.end(), 0);
            const FriBidiChar* first = chars.data() + start;
            fribidi_get_bidi_types(first, length, types.data());
            fribidi_get_bracket_types(first, length, types.data(), brackets.data());
            FriBidiParType direction = FRIBIDI_PAR_ON;
            if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction, levels.data())
                    != 0
                && fribidi_reorder_line(FRIBIDI_FLAG_REORDER_NSM, types.data(), length, 0, direction, levels.data(),
                                        nullptr, map.data())
                       != 0)
            {
                paragraph.level = FRIBIDI_IS_RTL(direction) ? 1 : 0;
                // The map comes back in visual order; the levels stay in the text's, the
                // line's trailing spaces given the paragraph's own.
                for (size_t j = 0; j < count; ++j)
                {
                    visualOf[(size_t) (start + map[j])] = start + (int) j;
                    levelOf[(size_t) start + j] = levels[j];
                }
            }
        }
        paragraphs.push_back(paragraph);
        start = end + 1;
    }

    // The width of the visual line up to each position, measured as drawn: the shaped,
    // mirrored characters, left to right.
    const juce::String visual = TextDirection::ToVisual(text);
    left.assign((size_t) n + 1, 0.0f);
    std::vector<juce::juce_wchar> drawnAt((size_t) n);
    juce::String shown;
    float width = 0.0f;
    auto p = visual.getCharPointer();
    for (int j = 0; j < n; ++j)
    {
        const auto c = p.isEmpty() ? juce::juce_wchar(' ') : p.getAndAdvance();
        drawnAt[(size_t) j] = c;
        if (!takesNoRoom(c))
        {
            shown += juce::String::charToString(c);
            width = std::max(width, measure(shown));
        }
        left[(size_t) j + 1] = width;
    }

    // A lam and an alef drawn as one ligature, in one of their places with the other empty
    // (and the marks on the alef, drawn with no width, between them), each get half of it,
    // as the desktop's layout shares a ligature among its letters: the caret between them
    // stands in its middle, and each half is the letter a click on it means.
    for (int i = 1; i < n; ++i)
    {
        const auto a = (size_t) visualOf[(size_t) i - 1];
        const auto b = (size_t) visualOf[(size_t) i];
        const auto from = std::min(a, b);
        const auto to = std::max(a, b);
        bool ligature = (drawnAt[a] == 0xfeff && isLamAlef(drawnAt[b])) || (drawnAt[b] == 0xfeff && isLamAlef(drawnAt[a]));
        for (size_t j = from + 1; ligature && j < to; ++j)
            ligature = left[j + 1] == left[j];
        if (!ligature)
            continue;
        const float middle = (left[from] + left[to + 1]) / 2.0f;
        for (size_t j = from + 1; j <= to; ++j)
            left[j] = middle;
    }

    for (auto& paragraph : paragraphs)
    {
        paragraph.leftX = left[(size_t) paragraph.start];
        paragraph.rightX = left[(size_t) paragraph.end];
    }

    // No caret between a letter and the marks on it.
    stop.assign((size_t) n + 1, true);
    for (int i = 1; i < n; ++i)
    {
        const auto type = fribidi_get_bidi_type(chars[(size_t) i]);
        stop[(size_t) i] = type != FRIBIDI_TYPE_NSM;
    }

    // The places left to right as drawn; places at one x in the text's order.
    for (int i = 0; i <= n; ++i)
        if (stop[(size_t) i])
            placesInOrder.push_back(i);
    std::stable_sort(placesInOrder.begin(), placesInOrder.end(),
                     [this](int a, int b) { return caretX(a) < caretX(b); });
    for (const int place : placesInOrder)
        placeX.push_back(caretX(place));
}

const VisualCaretLine::Paragraph& VisualCaretLine::paragraphOf(int index) const
{
    for (const auto& paragraph : paragraphs)
        if (index <= paragraph.end)
            return paragraph;
    return paragraphs.back();
}

bool VisualCaretLine::isRightToLeftAt(int index) const
{
    return paragraphOf(index).rightToLeft();
}

bool VisualCaretLine::drawnRightToLeft(int character) const
{
    return (levelOf[(size_t) character] & 1) != 0;
}

juce::Range<int> VisualCaretLine::clusterBefore(int index) const
{
    int from = index - 1;
    while (from > 0 && !stop[(size_t) from])
        --from;
    return { from, index };
}

juce::Range<int> VisualCaretLine::clusterAfter(int index) const
{
    int to = index + 1;
    while (to < length() && !stop[(size_t) to])
        ++to;
    return { index, to };
}

juce::Range<int> VisualCaretLine::clusterAround(int character) const
{
    int from = character;
    while (from > 0 && !stop[(size_t) from])
        --from;
    return clusterAfter(from);
}

juce::Range<float> VisualCaretLine::extentOf(juce::Range<int> cluster) const
{
    float from = left[(size_t) visualOf[(size_t) cluster.getStart()]];
    float to = left[(size_t) visualOf[(size_t) cluster.getStart()] + 1];
    for (int i = cluster.getStart() + 1; i < cluster.getEnd(); ++i)
    {
        from = std::min(from, left[(size_t) visualOf[(size_t) i]]);
        to = std::max(to, left[(size_t) visualOf[(size_t) i] + 1]);
    }
    return { from, to };
}

float VisualCaretLine::caretX(int index) const
{
    index = juce::jlimit(0, length(), index);
    const auto& paragraph = paragraphOf(index);
    const int base = paragraph.level;

    // The caret stands on the trailing edge of the letter before it or on the leading edge
    // of the letter after it, whichever is where a letter of the paragraph's direction typed
    // there appears. At the paragraph's start and end the paragraph itself stands in for
    // the missing letter, with its own level and its start and end edges.
    int levelBefore = base;
    float trailingBefore = paragraph.rightToLeft() ? paragraph.rightX : paragraph.leftX;
    if (index > paragraph.start)
    {
        levelBefore = levelOf[(size_t) index - 1];
        const auto extent = extentOf(clusterBefore(index));
        trailingBefore = drawnRightToLeft(index - 1) ? extent.getStart() : extent.getEnd();
    }
    int levelAfter = base;
    float leadingAfter = paragraph.rightToLeft() ? paragraph.leftX : paragraph.rightX;
    if (index < paragraph.end)
    {
        levelAfter = levelOf[(size_t) index];
        const auto extent = extentOf(clusterAfter(index));
        leadingAfter = drawnRightToLeft(index) ? extent.getEnd() : extent.getStart();
    }

    // The direction decides first, the levels only between letters of one direction: the
    // letter before holds the caret when it runs the paragraph's way and the next one does
    // not or is embedded deeper, or when the next one runs against the paragraph and the
    // one before does not or is embedded deeper than it. A number inside a right-to-left run
    // in a left-to-right name runs the name's way: the caret after it stands on its end.
    const bool beforeRightToLeft = (levelBefore & 1) != 0;
    const bool afterRightToLeft = (levelAfter & 1) != 0;
    const bool baseRightToLeft = (base & 1) != 0;
    const bool onTrailingEdge = (beforeRightToLeft == baseRightToLeft
                                 && (afterRightToLeft != beforeRightToLeft || levelBefore < levelAfter))
                                || (afterRightToLeft != baseRightToLeft
                                    && (beforeRightToLeft != afterRightToLeft || levelBefore > levelAfter));
    return onTrailingEdge ? trailingBefore : leadingAfter;
}

int VisualCaretLine::step(int index, int direction) const
{
    index = juce::jlimit(0, length(), index);
    const auto count = (int) placesInOrder.size();
    // The places drawn where the caret stands: from the last of them going right, from the
    // first going left, on to the next place as drawn. So a caret passes over the places
    // that stand at one x (the end of a number and of the run around it) in one step, as
    // the desktop's text entries move theirs.
    const float from = caretX(index);
    int at = -1;
    for (int j = 0; j < count; ++j)
    {
        if (placeX[(size_t) j] == from)
        {
            at = j;
            if (direction < 0)
                break;
        }
    }
    if (at < 0)
    {
        // Not a place a caret stops at: the first place beyond it.
        at = 0;
        while (at < count && placeX[(size_t) at] < from)
            ++at;
        at = direction > 0 ? at - 1 : at;
    }
    at += direction > 0 ? 1 : -1;
    if (at >= 0 && at < count)
        return placesInOrder[(size_t) at];

    // Beyond the last place on that side: the end of the line drawn there.
    const auto& edge = direction > 0 ? paragraphs.back() : paragraphs.front();
    return (direction > 0) != edge.rightToLeft() ? edge.end : edge.start;
}

int VisualCaretLine::indexAt(float x) const
{
    // The paragraphs stand side by side in their order: the one drawn at `x`, the first
    // left of them all, the last right of them all.
    const Paragraph* paragraph = &paragraphs.front();
    for (const auto& p : paragraphs)
        if (x >= p.leftX)
            paragraph = &p;
    const bool base = paragraph->rightToLeft();
    if (x < paragraph->leftX)
        return base ? paragraph->end : paragraph->start;
    if (x >= paragraph->rightX)
        return base ? paragraph->start : paragraph->end;

    const int character = characterAt(x);
    if (character < paragraph->start || character >= paragraph->end)
        return base ? paragraph->start : paragraph->end;
    // The letter and its marks; its trailing half (the right one in a letter drawn left to
    // right) means the place after it.
    const auto cluster = clusterAround(character);
    const auto extent = extentOf(cluster);
    const float middle = (extent.getStart() + extent.getEnd()) / 2.0f;
    const bool trailing = drawnRightToLeft(cluster.getStart()) ? x < middle : x >= middle;
    return trailing ? cluster.getEnd() : cluster.getStart();
}

std::vector<juce::Range<float>> VisualCaretLine::spans(juce::Range<int> range) const
{
    range = range.getIntersectionWith({ 0, length() });
    std::vector<bool> covered((size_t) length(), false);
    for (int i = range.getStart(); i < range.getEnd(); ++i)
        covered[(size_t) visualOf[(size_t) i]] = true;

    std::vector<juce::Range<float>> result;
    for (int j = 0; j < length();)
    {
        if (!covered[(size_t) j])
        {
            ++j;
            continue;
        }
        const int from = j;
        while (j < length() && covered[(size_t) j])
            ++j;
        result.emplace_back(left[(size_t) from], left[(size_t) j]);
    }
    return result;
}

int VisualCaretLine::characterAt(float x) const
{
    std::vector<int> logicalAt((size_t) length());
    for (int i = 0; i < length(); ++i)
        logicalAt[(size_t) visualOf[(size_t) i]] = i;
    for (int j = 0; j < length(); ++j)
        if (left[(size_t) j] <= x && x < left[(size_t) j + 1])
            return logicalAt[(size_t) j];
    return -1;
}
