#pragma once

#include <juce_core/juce_core.h>

// Every name that becomes a file or folder name passes through here: names of patches,
// IRs, clips and groups come from the user, the pedal, index files and downloads, and the
// framework reads a leading "~" as a home folder, so such a name could otherwise reach
// outside the folder it is meant for. The names themselves (shown, stored, sent to the
// pedal) are left as they are; only the file name is made safe.
namespace SafeFileName
{
// The longest name, in UTF-8 bytes, that Of gives: room is left for the suffixes, numbers
// and extension that callers add within the file system's 255 bytes.
constexpr int kMaxBytes = 200;

// A plain file name standing for `name`: "%", "/", "\" and control characters, a leading
// "~" or ".", and the spaces of a name of nothing but spaces are written as "%" and two hex
// digits; an empty name is "%"; a name too long keeps its start and ends in "%%" and a hash
// of the whole. Distinct names give distinct file names (save a hash collision of two long
// ones), and a name that needs none of this comes back unchanged.
juce::String Of(const juce::String& name);

// The child of `folder` named Of(name) + suffix + extension or, when that is taken, the
// framework's next free name (a number appended without brackets). Always a direct child of
// `folder`; an empty file when `folder` is none. `suffix` and `extension` are our own
// fixed texts (a time stamp, ".vptc").
juce::File FreeChild(const juce::File& folder, const juce::String& name, const juce::String& suffix = {},
                     const juce::String& extension = {});
} // namespace SafeFileName
