#include "Shell/TWTextFilters.h"

#include "Platform/TextEncoding.h"

#include <string>

namespace
{
// The Shift-JIS bytes of `text`, or -1 when it holds a character Shift-JIS cannot hold.
int convertedLength(const juce::String& text)
{
    std::string converted;
    const auto result = Platform::convertShiftJis(text.toRawUTF8(), text.getNumBytesAsUTF8(), false, converted);
    return result == Platform::ConversionResult::converted ? (int) converted.size() : -1;
}

// Splits `text` into pieces that convert and single characters that do not, in order.
// Halving keeps a long paste with a few bad characters to a few conversions.
template <typename OnPiece, typename OnBadCharacter>
void walkShiftJis(const juce::String& text, OnPiece&& onPiece, OnBadCharacter&& onBadCharacter)
{
    const int bytes = convertedLength(text);
    if (bytes >= 0)
    {
        onPiece(text, bytes);
        return;
    }
    const int length = text.length();
    if (length <= 1)
    {
        onBadCharacter(text);
        return;
    }
    walkShiftJis(text.substring(0, length / 2), onPiece, onBadCharacter);
    walkShiftJis(text.substring(length / 2), onPiece, onBadCharacter);
}
} // namespace

TWCharacterRestrictionFilter::TWCharacterRestrictionFilter(const juce::String& allowed, int limit, bool countBytes)
    : allowedCharacters(allowed)
    , maxLength(limit)
    , limitConvertedBytes(countBytes)
{
}

int TWCharacterRestrictionFilter::ShiftJisLength(const juce::String& text)
{
    int total = 0;
    walkShiftJis(
        text, [&](const juce::String&, int bytes) { total += bytes; },
        [&](const juce::String& character) { total += (int) character.getNumBytesAsUTF8(); });
    return total;
}

juce::String TWCharacterRestrictionFilter::KeepShiftJisCharacters(const juce::String& text)
{
    juce::String kept;
    walkShiftJis(
        text, [&](const juce::String& piece, int) { kept += piece; }, [](const juce::String&) {});
    return kept;
}

juce::String TWCharacterRestrictionFilter::filterNewText(juce::TextEditor& editor, const juce::String& newInput)
{
    juce::String text = allowedCharacters.isEmpty() ? newInput : newInput.retainCharacters(allowedCharacters);
    if (maxLength <= 0)
        return text;

    if (limitConvertedBytes)
    {
        // The selection that the insertion replaces is still counted: a full text refuses
        // even an insertion over a selection.
        text = KeepShiftJisCharacters(text);
        return ShiftJisLength(editor.getText() + text) > maxLength ? juce::String() : text;
    }

    const int room = maxLength - (editor.getTotalNumChars() - editor.getHighlightedRegion().getLength());
    return room > 0 ? text.substring(0, room) : juce::String();
}

juce::String BlockCharsEditorFilter::filterNewText(juce::TextEditor&, const juce::String& newInput)
{
    return newInput.removeCharacters("\\/:*?\"<>|");
}
