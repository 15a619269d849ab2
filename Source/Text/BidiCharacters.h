#pragma once

#include <juce_core/juce_core.h>

#include <fribidi/fribidi.h>
#include <hb.h>

// What the layouts of right-to-left text need to know of single characters.
namespace BidiCharacters
{
// A character the framework takes for a space: it draws no glyph it pairs with one, and
// breaks lines after it.
inline bool IsBlank(FriBidiChar c)
{
    return c == 0x00a0 || c == 0x2007 || c == 0x202f || c == 0x2060
           || juce::CharacterFunctions::isWhitespace((juce::juce_wchar) c);
}

// A character that takes no room in a visual line: a letter taken into a ligature (U+FEFF),
// the direction marks, embeddings and isolates, and the zero-width spaces and joiners. The
// faces have no glyph for most of them and would draw a box.
inline bool TakesNoRoom(FriBidiChar c)
{
    return c == 0xfeff || c == 0x061c || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e)
           || (c >= 0x2066 && c <= 0x2069);
}

// A combining mark of any kind, written after the letter it belongs to.
inline bool IsCombiningMark(FriBidiChar c)
{
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), (hb_codepoint_t) c))
    {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
        return true;
    default:
        return false;
    }
}

// A paragraph separator: a line feed, a carriage return, U+2029 and their kin.
inline bool EndsParagraph(FriBidiChar c)
{
    return fribidi_get_bidi_type(c) == FRIBIDI_TYPE_BS;
}
} // namespace BidiCharacters
