#include "Shell/MessageText.h"

#include "Shell/TWDialogComponent.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Text/BidiCharacters.h"
#include "Text/ReadingOrderLayout.h"
#include "Text/TextDirection.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::String kEllipsis = juce::String::charToString(0x2026);
// A right-to-left name with a note after it is held in a left-to-right line, the note on
// its right, and laid out on its own in its own direction, as the pool shows it: the
// digits of the name would otherwise join the note's run.
const juce::String kLeftToRightMark = juce::String::charToString(0x200E);
const juce::String kFirstStrongIsolate = juce::String::charToString(0x2068);
const juce::String kPopIsolate = juce::String::charToString(0x2069);

// True when the window lays `line` out on one line.
bool onOneLine(const juce::String& line)
{
    auto glyphs = MessageText::LayOut(line, TWDialogComponent::kMessageWidth);
    for (int i = 1; i < glyphs.getNumGlyphs(); ++i)
        if (glyphs.getGlyph(i).getBaselineY() != glyphs.getGlyph(0).getBaselineY())
            return false;
    return true;
}

// `name` keeping `kept` of its characters, its start and its end, with an ellipsis
// between them. A letter keeps its combining marks, or goes with them.
juce::String cutInMiddle(const juce::String& name, int kept)
{
    const int length = name.length();
    int head = (kept + 1) / 2;
    while (head > 0 && BidiCharacters::IsCombiningMark((FriBidiChar) name[head]))
        --head;
    int tail = length - (kept - (kept + 1) / 2);
    while (tail < length && BidiCharacters::IsCombiningMark((FriBidiChar) name[tail]))
        ++tail;
    return name.substring(0, head) + kEllipsis + name.substring(tail);
}

// A name of a list with what follows it on its line, its note and `separator`: the name
// shortened in its middle as far as the line needs.
juce::String lineOf(const juce::String& name, const juce::String& note, const juce::String& separator)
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
        if (onOneLine(lead + cutInMiddle(name, kept) + after))
            low = kept;
        else
            high = kept - 1;
    }
    return lead + cutInMiddle(name, low) + after;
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
    std::vector<int> shown(parts.size());
    const auto compose = [&] {
        juce::StringArray paragraphs;
        for (size_t i = 0; i < parts.size(); ++i)
        {
            const auto& part = parts[i];
            for (int n = lines[i].size(); n < shown[i]; ++n)
                lines[i].add(lineOf(part.names[n], part.notes[n], !part.oneALine && n + 1 < part.names.size() ? "," : ""));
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
