#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Text-entry filters. A text editor passes every insertion through its filter, typed
// characters and pasted text alike, so what they refuse never reaches the text.

// Keeps the inserted text to a set of characters and a length. The length counts
// characters, or, with `limitConvertedBytes`, the bytes of the editor's whole text in the
// pedal's encoding (Shift-JIS), where an insertion that would pass the limit is refused
// whole. Characters that Shift-JIS cannot hold are dropped in that mode: the pedal could
// not store them.
class TWCharacterRestrictionFilter : public juce::TextEditor::InputFilter
{
public:
    // An empty `allowedCharacters` allows every character; a `maxLength` of 0 or less
    // means no limit.
    TWCharacterRestrictionFilter(const juce::String& allowedCharacters, int maxLength, bool limitConvertedBytes);

    juce::String filterNewText(juce::TextEditor&, const juce::String& newInput) override;

    // The length of `text` in Shift-JIS bytes. A character Shift-JIS cannot hold counts
    // with its UTF-8 length, so a text holding one never looks shorter than it is.
    static int ShiftJisLength(const juce::String& text);
    // `text` without the characters that Shift-JIS cannot hold.
    static juce::String KeepShiftJisCharacters(const juce::String& text);

private:
    juce::String allowedCharacters;
    int maxLength;
    bool limitConvertedBytes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TWCharacterRestrictionFilter)
};

// Removes the nine characters that file names may not hold: \ / : * ? " < > |
class BlockCharsEditorFilter : public juce::TextEditor::InputFilter
{
public:
    BlockCharsEditorFilter() = default;

    juce::String filterNewText(juce::TextEditor&, const juce::String& newInput) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BlockCharsEditorFilter)
};
