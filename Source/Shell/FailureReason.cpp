#include "Shell/FailureReason.h"

#include <cerrno>

namespace FailureReason
{
juce::String Sentence(int error)
{
    switch (error)
    {
        case EACCES:
        case EPERM: return TRANS("The system denied permission in this folder:");
        case ENOSPC:
        case EDQUOT: return TRANS("No space is left on the disk of this folder:");
        case EROFS: return TRANS("This folder is on a read-only file system:");
        case ENOENT: return TRANS("This folder, or a file in it, is missing:");
        default: break;
    }
    return TRANS("The system reported \"%s\" in this folder:").replace("%s", FileFailures::SystemText(error));
}

std::vector<MessageText::NameList> Paragraph(const FileFailure& why)
{
    if (!why.known())
        return {};
    // The path whole, broken after its slashes where it is longer than a line: shortened,
    // it would hide the very folder the user has to look for.
    MessageText::NameList reason;
    reason.text = Sentence(why.error) + "\n" + why.folder.getFullPathName();
    return { reason };
}

juce::String Message(std::vector<MessageText::NameList> parts, const FileFailure& why)
{
    for (auto& part : Paragraph(why))
        parts.push_back(std::move(part));
    return MessageText::Compose(parts);
}

juce::String Message(const juce::String& what, const FileFailure& why)
{
    MessageText::NameList sentence;
    sentence.text = what;
    return Message({ sentence }, why);
}
} // namespace FailureReason
