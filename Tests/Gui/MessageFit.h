#pragma once

// What a user sees of a message window that lists names: whether each line stands whole
// on its own line, whether a shown name is its name shortened in the middle, and whether
// any text is drawn where the OK button sits.

#include "Shell/MessageText.h"
#include "Shell/TWDialogComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace MessageFit
{
inline const juce::String& Ellipsis()
{
    static const juce::String ellipsis = juce::String::charToString(0x2026);
    return ellipsis;
}

// The paragraphs of a message, between its blank lines.
inline juce::StringArray Paragraphs(juce::String message)
{
    juce::StringArray paragraphs;
    for (int at = message.indexOf("\n\n"); at >= 0; at = message.indexOf("\n\n"))
    {
        paragraphs.add(message.substring(0, at));
        message = message.substring(at + 2);
    }
    paragraphs.add(message);
    return paragraphs;
}

// The number of lines the message window lays `text` out on.
inline int LinesOf(const juce::String& text)
{
    auto glyphs = MessageText::LayOut(text, TWDialogComponent::kMessageWidth);
    std::set<float> baselines;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        baselines.insert(glyphs.getGlyph(i).getBaselineY());
    return (int) baselines.size();
}

// The height the message window needs for `message`, uncapped.
inline int Needed(const juce::String& message)
{
    return (int) std::ceil(MessageText::LayOut(message, TWDialogComponent::kMessageWidth)
                               .getBoundingBox(0, -1, true)
                               .getBottom())
           + MessageText::kButtonRoom;
}

// The lines of `message` as the message window lays it out and draws it: the characters of
// the message that each holds, from the first line down.
inline std::vector<juce::Range<int>> LaidOutLines(const juce::String& message)
{
    std::vector<juce::Range<int>> lines;
    MessageText::LayOut(message, TWDialogComponent::kMessageWidth, &lines);
    return lines;
}

// Empty when the characters `chars` of `message` stand on one line of the message as the
// window lays it out; else the lines they stand on.
inline juce::String OnOneLine(const juce::String& message, juce::Range<int> chars)
{
    juce::StringArray spanned;
    for (const auto& line : LaidOutLines(message))
        if (line.intersects(chars) || (chars.isEmpty() && line.contains(chars.getStart())))
            spanned.add("\"" + message.substring(line.getStart(), line.getEnd()) + "\"");
    return spanned.size() == 1 ? juce::String() : "on the lines " + spanned.joinIntoString(" | ");
}

// An entry of a list in a message: a name as shown, or the count of the names left out.
struct Entry
{
    juce::String text;
    // Where it stands in the message, with the comma after it.
    juce::Range<int> place;
};

// The entries of the list that starts at character `from` of `message` and runs to the end
// of its paragraph: one a line, or one after another with a comma after each but the last
// (then a space or a line's end). No name in the tests holds a comma.
inline std::vector<Entry> EntriesOf(const juce::String& message, int from, bool oneALine)
{
    int end = message.indexOf(from, "\n\n");
    if (end < 0)
        end = message.length();
    std::vector<Entry> entries;
    for (int start = from; start < end;)
    {
        int stop = end;
        int next = end;
        if (oneALine)
        {
            const int lineEnd = message.indexOf(start, "\n");
            if (lineEnd >= 0 && lineEnd < end)
            {
                stop = lineEnd;
                next = lineEnd + 1;
            }
            entries.push_back({ message.substring(start, stop), { start, stop } });
        }
        else
        {
            const int comma = message.indexOf(start, ",");
            if (comma >= 0 && comma + 1 < end)
            {
                stop = comma;
                next = comma + 2;
            }
            entries.push_back({ message.substring(start, stop), { start, std::min(stop + 1, end) } });
        }
        start = next;
    }
    return entries;
}

// True when `line` shows `name`: the name whole, or its start and its end around one
// ellipsis, or those and pieces of its middle between them, in order, an ellipsis where
// characters are left out; `note` after it either way.
inline bool Shows(const juce::String& line, const juce::String& name, const juce::String& note = {})
{
    if (!line.endsWith(note))
        return false;
    const auto shown = line.dropLastCharacters(note.length());
    if (shown == name)
        return true;
    juce::StringArray pieces;
    pieces.addTokens(shown, Ellipsis(), "");
    if (pieces.size() < 2)
        return false;
    const auto& head = pieces[0];
    const auto& tail = pieces[pieces.size() - 1];
    const int tailStart = name.length() - tail.length();
    if (!name.startsWith(head) || !name.endsWith(tail) || head.length() >= tailStart)
        return false;
    // Each middle piece where the name holds it, after the one before, something left out
    // on either side of it.
    int from = head.length() + 1;
    for (int p = 1; p + 1 < pieces.size(); ++p)
    {
        const int at = pieces[p].isEmpty() ? -1 : name.indexOf(from, pieces[p]);
        if (at < 0 || at + pieces[p].length() >= tailStart)
            return false;
        from = at + pieces[p].length() + 1;
    }
    return true;
}

// Where the message window in `window`, showing `message`, draws anything under the top of
// its OK button beside the button, or lays text out there (where the window may cut it
// off); empty when it does neither. The window is rendered as it is painted on screen.
inline juce::String TextUnderTheButton(juce::DialogWindow& window, const juce::String& message)
{
    auto* content = window.getContentComponent();
    if (content == nullptr)
        return "no content";
    juce::TextButton* ok = nullptr;
    for (auto* child : content->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child); button != nullptr && button->isVisible())
            ok = button;
    if (ok == nullptr)
        return "no OK button";
    const auto bottom = MessageText::LayOut(message, content->getWidth()).getBoundingBox(0, -1, true).getBottom();
    if (bottom >= (float) ok->getY())
        return "the text ends at " + juce::String(bottom) + ", the OK button's top is at " + juce::String(ok->getY());
    juce::Image image(juce::Image::ARGB, content->getWidth(), content->getHeight(), true);
    {
        juce::Graphics g(image);
        content->paintEntireComponent(g, true);
    }
    const auto background = image.getPixelAt(1, image.getHeight() - 1);
    for (int y = ok->getY(); y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (!ok->getBounds().expanded(1).contains(x, y) && image.getPixelAt(x, y) != background)
                return "ink at " + juce::String(x) + ", " + juce::String(y) + " (the OK button's top is at "
                       + juce::String(ok->getY()) + ", the window " + juce::String(image.getHeight()) + " high)";
    return {};
}
} // namespace MessageFit
