#include "Shell/MessageText.h"

#include "Shell/TWDialogComponent.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Text/BidiCharacters.h"
#include "Text/ReadingOrderLayout.h"
#include "Text/TextDirection.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
const juce::String kEllipsis = juce::String::charToString(0x2026);
// A right-to-left name with a note after it is held in a left-to-right line, the note on
// its right, and laid out on its own in its own direction, as the pool shows it: the
// digits of the name would otherwise join the note's run.
const juce::String kLeftToRightMark = juce::String::charToString(0x200E);
const juce::String kFirstStrongIsolate = juce::String::charToString(0x2068);
const juce::String kPopIsolate = juce::String::charToString(0x2069);

// True when the window lays `line` out on one line. (Asked of the layout's lines, not of
// where its glyphs stand: a mark stacked on a letter sits above the line's baseline.)
bool onOneLine(const juce::String& line)
{
    std::vector<juce::Range<int>> lines;
    MessageText::LayOut(line, TWDialogComponent::kMessageWidth, &lines);
    return lines.size() <= 1;
}

bool isMark(const juce::String& name, int at)
{
    return at > 0 && at < name.length() && BidiCharacters::IsCombiningMark((FriBidiChar) name[at]);
}

// `name` keeping `kept` of its characters, its start and its end, with an ellipsis
// between them. A letter keeps its combining marks, or goes with them.
//
// `marks` are the places (character indices, ascending) where the name first differs from
// the other names of its list: a cut in the middle alone would show names that differ only
// there alike. Each that the cut would hide is kept in sight with a few characters around
// it, the pieces between the start and the end with an ellipsis between each two.
juce::String cutInMiddle(const juce::String& name, int kept, const std::vector<int>& marks = {})
{
    const int length = name.length();
    // The pieces that stay: [start, end) each, in order.
    std::vector<std::pair<int, int>> pieces;
    int head = (kept + 1) / 2;
    int tail = length - (kept - (kept + 1) / 2);
    // The places the start leaves out. One that the end shows is shown where the end starts,
    // and two names of different lengths can end alike there ("1a…" of "…1a…" and "…11a…"):
    // the end then reaches back before it, as a piece does. Pieces shorten the start and the
    // end, which may leave out more places: until none is left out.
    std::vector<int> hidden;
    for (int round = 0; round < 4; ++round)
    {
        bool more = false;
        for (int mark : marks)
        {
            // A difference in a letter's marks is a difference in that letter.
            while (isMark(name, mark))
                --mark;
            if (mark >= head && std::find(hidden.begin(), hidden.end(), mark) == hidden.end())
            {
                hidden.push_back(mark);
                more = true;
            }
        }
        if (!more)
            break;
        std::sort(hidden.begin(), hidden.end());
        // Around each place, a third of what is kept shared among the places (at least the
        // letter and the one after it); the start and the end share what is left.
        const int around = std::max(2, kept / 3 / (int) hidden.size());
        pieces.clear();
        int inPieces = 0;
        for (const int mark : hidden)
        {
            int from = std::max(0, mark - around / 3);
            const int to = std::min(length, std::max(from + around, mark + 1));
            if (!pieces.empty() && from <= pieces.back().second)
            {
                inPieces -= pieces.back().second - pieces.back().first;
                from = pieces.back().first;
                pieces.pop_back();
            }
            pieces.emplace_back(from, to);
            inPieces += to - from;
        }
        const int rest = kept - inPieces;
        head = std::max(1, (rest + 1) / 2);
        tail = length - std::max(1, rest - (rest + 1) / 2);
        // Pieces that reach the start or the end join them.
        while (!pieces.empty() && pieces.front().first <= head)
        {
            head = std::max(head, pieces.front().second);
            pieces.erase(pieces.begin());
        }
        while (!pieces.empty() && pieces.back().second >= tail)
        {
            tail = std::min(tail, pieces.back().first);
            pieces.pop_back();
        }
    }
    const auto cutBefore = [&name](int at) {
        // A cut never parts a letter from its marks: the letter goes with them.
        while (isMark(name, at))
            --at;
        return at;
    };
    const auto cutAfter = [&name, length](int at) {
        while (at < length && isMark(name, at))
            ++at;
        return at;
    };
    // What stays, with the cuts moved off the marks; pieces that meet are one, so that an
    // ellipsis always stands for something left out.
    std::vector<std::pair<int, int>> stays { { 0, cutBefore(head) } };
    for (const auto& [from, to] : pieces)
        stays.emplace_back(cutAfter(from), cutAfter(to));
    stays.emplace_back(cutAfter(tail), length);
    std::vector<std::pair<int, int>> joined;
    for (const auto& piece : stays)
    {
        if (!joined.empty() && piece.first <= joined.back().second)
            joined.back().second = std::max(joined.back().second, piece.second);
        else
            joined.push_back(piece);
    }
    juce::String shown;
    for (size_t i = 0; i < joined.size(); ++i)
        shown << (i > 0 ? kEllipsis : juce::String()) << name.substring(joined[i].first, joined[i].second);
    // Nothing left out (a name all pieces): still marked as shortened.
    return joined.size() > 1 ? shown : name.substring(0, cutBefore(head)) + kEllipsis + name.substring(cutAfter(tail));
}

// How many characters two texts share from their start.
int sharedStart(const juce::String& a, const juce::String& b)
{
    auto p = a.getCharPointer();
    auto q = b.getCharPointer();
    int shared = 0;
    while (!p.isEmpty() && p.getAndAdvance() == q.getAndAdvance())
        ++shared;
    return shared;
}

// For each of the first `count` names, the places where it first differs from each other of
// them (ascending): what must stay in sight for the list to tell it apart from each. Two
// names show the place where they differ both, at the same index.
//
// A drop can refuse hundreds of files, and comparing every name with every other took the
// message thread seconds. In the names' sorted order, two names share as long a start as the
// shortest shared by the neighbours between them, so each name's places are the steps down
// of that shortest start, walking away from it in both directions: one comparison of text
// per neighbour, then whole numbers only.
std::vector<std::vector<int>> whereEachDiffers(const juce::StringArray& names, int count)
{
    const auto n = static_cast<size_t>(std::max(0, count));
    std::vector<std::vector<int>> marks(n);
    std::vector<int> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = (int) i;
    // By character, as sharedStart compares them.
    std::sort(order.begin(), order.end(), [&names](int a, int b) { return names[a].compare(names[b]) < 0; });
    // shared[k]: the start that the k-th and (k+1)-th names in that order share.
    std::vector<int> shared(n > 0 ? n - 1 : 0);
    for (size_t k = 0; k + 1 < n; ++k)
        shared[k] = sharedStart(names[order[k]], names[order[k + 1]]);
    for (size_t k = 0; k < n; ++k)
    {
        const auto& name = names[order[k]];
        auto& places = marks[(size_t) order[k]];
        // A name that is the start of another ends there, which its cut shows; an equal
        // name looks alike anyway: neither is a place to keep.
        const auto note = [&](int at) {
            if (at < name.length() && (places.empty() || places.back() != at))
                places.push_back(at);
        };
        int least = name.length();
        for (size_t t = k; t > 0 && least > 0; --t)
            note(least = std::min(least, shared[t - 1]));
        least = name.length();
        for (size_t t = k; t + 1 < n && least > 0; ++t)
            note(least = std::min(least, shared[t]));
        std::sort(places.begin(), places.end());
        places.erase(std::unique(places.begin(), places.end()), places.end());
    }
    return marks;
}

// A name of a list with what follows it on its line, its note and `separator`: the name
// shortened in its middle as far as the line needs, its `marks` kept in sight (see cutInMiddle).
juce::String lineOf(const juce::String& name, const juce::String& note, const juce::String& separator,
                    const std::vector<int>& marks = {})
{
    const bool isolated = note.isNotEmpty() && TextDirection::NeedsReordering(name);
    const auto lead = isolated ? kLeftToRightMark + kFirstStrongIsolate : juce::String();
    const auto after = (isolated ? kPopIsolate + note : note) + separator;
    if (onOneLine(lead + name + after))
        return lead + name + after;
    // The most characters that still leave the line whole: fewer never make it longer.
    int low = 0;
    int high = name.length() - 1;
    while (low < high)
    {
        const int kept = (low + high + 1) / 2;
        if (onOneLine(lead + cutInMiddle(name, kept, marks) + after))
            low = kept;
        else
            high = kept - 1;
    }
    return lead + cutInMiddle(name, low, marks) + after;
}

// `items` one after another, as many to a line as the line holds whole: a line that would
// not hold the next item ends before it. No item is longer than a line.
juce::String oneAfterAnother(const juce::StringArray& items)
{
    juce::StringArray lines;
    juce::String line;
    for (const auto& item : items)
    {
        if (line.isEmpty())
            line = item;
        else if (onOneLine(line + " " + item))
            line << " " << item;
        else
        {
            lines.add(line);
            line = item;
        }
    }
    lines.add(line);
    return lines.joinIntoString("\n");
}

bool fitsTheWindow(const juce::String& message)
{
    const auto text = MessageText::LayOut(message, TWDialogComponent::kMessageWidth);
    return (int) std::ceil(text.getBoundingBox(0, -1, true).getBottom()) + MessageText::kButtonRoom
           <= MessageText::kTallestMessage;
}
} // namespace

namespace MessageText
{
juce::GlyphArrangement LayOut(const juce::String& message, int width, std::vector<juce::Range<int>>* lines)
{
    juce::GlyphArrangement text;
    // Names in the message may run right to left: lines are broken before they are put in
    // reading order.
    TextDirection::AddJustifiedText(text, TonewrightLookAndFeel::GetAppFont(kFontHeight, juce::Font::bold), message,
                                    8.0f, 32.0f, (float) width - 16.0f, juce::Justification::horizontallyCentred, 0.0f,
                                    lines);
    return text;
}

juce::String LeftOut(int count)
{
    return TRANS("... and %n more").replace("%n", juce::String(count));
}

juce::String Compose(const std::vector<NameList>& parts)
{
    // The names of each list, each shortened once with what follows it on its line, when
    // the message first shows it: a list may hold hundreds of names, of which the window
    // holds a few. In a list whose names follow one another, a comma follows each name but
    // the last (the count of those left out follows it, too). A list gives up its last names
    // when the window would not hold them all.
    std::vector<juce::StringArray> lines(parts.size());
    std::vector<int> offered(parts.size());
    for (size_t i = 0; i < parts.size(); ++i)
        offered[i] = std::min(std::max(1, parts[i].most), parts[i].names.size());
    // Only names the window may show need to be told apart from one another.
    std::vector<std::vector<std::vector<int>>> marks(parts.size());
    for (size_t i = 0; i < parts.size(); ++i)
        marks[i] = whereEachDiffers(parts[i].names, offered[i]);
    std::vector<int> shown(parts.size());
    const auto compose = [&] {
        juce::StringArray paragraphs;
        for (size_t i = 0; i < parts.size(); ++i)
        {
            const auto& part = parts[i];
            const auto separator = [&part](int n) { return !part.oneALine && n + 1 < part.names.size() ? "," : ""; };
            for (int n = lines[i].size(); n < shown[i]; ++n)
                lines[i].add(lineOf(part.names[n], part.notes[n], separator(n), marks[i][(size_t) n]));
            juce::StringArray names;
            for (int n = 0; n < shown[i]; ++n)
                names.add(lines[i][n]);
            if (shown[i] < part.names.size())
                names.add(LeftOut(part.names.size() - shown[i]));
            juce::String paragraph = part.text;
            if (!names.isEmpty())
            {
                if (paragraph.isNotEmpty())
                    paragraph << "\n";
                paragraph << (part.oneALine ? names.joinIntoString("\n") : oneAfterAnother(names));
            }
            paragraphs.add(paragraph);
        }
        return paragraphs.joinIntoString("\n\n");
    };
    // The lists share the room: each shows as many names as the others, `share` at most
    // (all of its names when it has fewer), and keeps its first name.
    const auto showAtMost = [&](int share) {
        for (size_t i = 0; i < parts.size(); ++i)
            shown[i] = std::min(offered[i], share);
        return compose();
    };
    // The largest share the window holds, found by doubling it and then halving the step:
    // only the names the window may show are laid out, however many a list has. (A list
    // that shows one more name never makes the message shorter.)
    const int mostOffered = offered.empty() ? 0 : *std::max_element(offered.begin(), offered.end());
    int share = 1;
    auto message = showAtMost(share);
    if (fitsTheWindow(message))
    {
        int over = share + 1;
        while (over <= mostOffered && fitsTheWindow(showAtMost(over)))
        {
            share = over;
            over = std::min(2 * over, mostOffered + 1);
        }
        while (over - share > 1)
        {
            const int middle = share + (over - share) / 2;
            if (fitsTheWindow(showAtMost(middle)))
                share = middle;
            else
                over = middle;
        }
        message = showAtMost(share);
    }
    // Then a list may take one name more than the share, the earlier lists first, and a
    // list whose names take less than a line each may take more names that the window, as
    // it turns out, still holds. So a list leaves names out only when one more would not fit.
    const auto fitsOneMore = [&](size_t i) {
        ++shown[i];
        auto more = compose();
        if (!fitsTheWindow(more))
        {
            --shown[i];
            return false;
        }
        message = std::move(more);
        return true;
    };
    for (size_t i = 0; i < parts.size(); ++i)
        if (shown[i] < offered[i] && !fitsOneMore(i))
            break;
    for (size_t i = 0; i < parts.size(); ++i)
        while (shown[i] < offered[i] && fitsOneMore(i))
        {
        }
    return message;
}
} // namespace MessageText
