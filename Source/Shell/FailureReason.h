#pragma once

#include "Platform/FileFailure.h"
#include "Shell/MessageText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// How a message tells why the system refused a file of the application's libraries: the
// reason in the interface's language (the reasons a user can act on in words of our own,
// any other in the system's text) and the folder it concerns, its whole path from a line of
// its own, below what failed. Message thread only (the message is laid out for its window).
namespace FailureReason
{
// The reason's sentence, ending in a colon before the folder's path.
juce::String Sentence(int error);

// The paragraph that gives the reason and the folder; none when the reason is unknown.
std::vector<MessageText::NameList> Paragraph(const FileFailure& why);

// `parts` (what failed, and what it concerns) with the reason's paragraph after them, as
// the message window shows it whole.
juce::String Message(std::vector<MessageText::NameList> parts, const FileFailure& why);
// The same for a message of one sentence.
juce::String Message(const juce::String& what, const FileFailure& why);
} // namespace FailureReason
