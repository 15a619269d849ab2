#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The text of the program's message windows (TWDialogComponent): how it is laid out, and how
// a message that lists names is made to fit its window. Names come from users, files and
// the pedal and have any length; a window is as high as its text needs, up to what fits
// on a small screen, and its buttons sit under the text. So a message never lists names
// as they come: it is composed here, where the window's own layout measures it.
// Message thread only.
namespace MessageText
{
// The room the buttons take under the text, and the tallest message window.
constexpr int kButtonRoom = 54;
constexpr int kTallestMessage = 560;
// The height of the message's font, and so of each of its lines.
constexpr float kFontHeight = 15.0f;

// `message` as a message window `width` wide lays it out and draws it. `lines`, when given,
// gets the characters of `message` that each line holds, from the first line down.
juce::GlyphArrangement LayOut(const juce::String& message, int width, std::vector<juce::Range<int>>* lines = nullptr);

// A paragraph of a message and the names it lists under it.
struct NameList
{
    // The paragraph's text before the names; may be empty.
    juce::String text;
    juce::StringArray names;
    // When given, one for each name: said after the name on its line, never shortened.
    juce::StringArray notes;
    // The most names the list shows; fewer when the window would not hold them.
    int most = 10;
    // One name a line; otherwise the names follow one another, separated by commas, as many
    // to a line as the line holds whole.
    bool oneALine = true;
};

// The message of `parts`, a blank line between two, that a message window shows whole
// above its buttons: each name stands whole on one line of the window with what follows it
// there (its note, its comma), shortened in its middle when it is longer, and each list
// shows as many of its names as the window holds (the list that shows the most gives up a
// name first), then how many it leaves out.
juce::String Compose(const std::vector<NameList>& parts);

// How many names a list leaves out, as the list's last words say it.
juce::String LeftOut(int count);
} // namespace MessageText
